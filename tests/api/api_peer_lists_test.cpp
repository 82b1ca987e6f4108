// The subscription and group lists: the radio's own list on
// "subscriptions/v0" with its settle time, a bearer's group list fetched by
// item number, a bearer's subscription list; and the observation pattern
// every client module shares (renewed every 55 s with its token, retried
// every 500 ms while it cannot be sent).
#include "api/api_peer_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "api/api_address.h"
#include "api/api_observe.h"
#include "net/ipsock.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "tests/api/api_peer_support.h"

namespace api_peer_lists_test {

namespace {

using namespace peertest;

constexpr uint16_t kClientPort = 40001;

struct GroupView {
    uint32_t bearer, item, count, overflow, selected;
    std::vector<std::pair<uint32_t, std::string>> entries;  // id, name
};
std::vector<GroupView> g_groups;
std::vector<std::vector<uint32_t>> g_subscriptions;

void OnGroup(uint8_t* record, uint32_t bearer) {
    GroupView v{bearer, be::Get32(record), record[900], record[901], record[902], {}};
    for (uint32_t i = 0; i < v.count; ++i) {
        const uint8_t* e = record + 4 + i * 56;
        v.entries.push_back({be::Get32(e + 4), std::string(reinterpret_cast<const char*>(e + 8))});
    }
    g_groups.push_back(v);
    OS_Free(record);
}
void OnSubscriptions(uint32_t count, const API_PeerIdentity* entries) {
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i) ids.push_back(entries[i].id);
    g_subscriptions.push_back(ids);
}

API_PeerIdentity* Own(std::initializer_list<uint32_t> ids) {
    auto* a = static_cast<API_PeerIdentity*>(OS_Malloc(static_cast<uint32_t>(ids.size() * sizeof(API_PeerIdentity))));
    uint32_t i = 0;
    for (uint32_t id : ids) a[i++] = API_PeerIdentity{API_ID_DMR_GROUP, id, {}};
    return a;
}

Bytes Entry(const std::string& address, const std::string& name = "") {
    return Len(1, Cat({Str(1, address), name.empty() ? Bytes{} : Str(2, name)}));
}

}  // namespace

// Two updates 1 s apart give one notification 2 s after the second; an
// entry with the previous entry's id is listed once.
TEST(ApiPeerLists, OwnSubscriptionsSettleBeforeNotifying) {
    OnPeer([](Peer& peer) {
        cw::Message observe = cw::Request(cw::kCon, cw::kGet, 0x4000, {0x51}, "subscriptions/v0");
        observe.options.push_back({cw::kObserve, {}});
        peer.net.wire.Inject(nettest::Udp(kPeer, kClientPort, kRadio, API_PORT, cw::Encode(observe)));
        peer.Pump();
        ASSERT_EQ(peer.to_client.size(), 1u);
        EXPECT_EQ(peer.to_client[0].code, k205);
        EXPECT_TRUE(peer.to_client[0].payload.empty());
        peer.to_client.clear();

        API_PostSubscriptions(2, Own({1, 2}));
        peer.Pump();
        peer.Wait(1000);
        API_PostSubscriptions(3, Own({5, 5, 6}));
        peer.Pump();
        peer.Wait(1750);
        EXPECT_TRUE(peer.to_client.empty());
        peer.Wait(500);
        std::set<uint16_t> ids;
        for (const auto& m : peer.to_client) ids.insert(m.id);
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_EQ(SubscriptionAddresses(peer.to_client[0].payload), (std::vector<std::string>{"dmr-group:5", "dmr-group:6"}));
    });
}

// The group list: a notice's item number fetched once; the same number or
// a new one during the fetch start nothing; 20 entries give 16 and the
// overflow flag; accept and decline.
TEST(ApiPeerLists, GroupListFetchedByItemNumber) {
    OnPeer([](Peer& peer) {
        g_groups.clear();
        API_PostGroupListReport(OnGroup, kBearer);
        peer.Pump();
        const cw::Message observe = peer.One();
        EXPECT_EQ(observe.Path(), "p/v0/s9");
        EXPECT_TRUE(observe.Has(cw::kObserve));
        peer.Answer(observe, k205, {}, "p/v0/s9/3");
        const cw::Message get = peer.One();
        EXPECT_EQ(get.code, cw::kGet);
        EXPECT_EQ(get.Path(), "p/v0/s9/3");
        peer.Notify(observe, 3, {}, k205, "4");  // during the fetch: ignored
        EXPECT_TRUE(peer.Take().empty());
        Bytes body;
        for (uint32_t i = 1; i <= 20; ++i) body = Cat({body, Entry("dmr-group:" + std::to_string(i), "G" + std::to_string(i))});
        body = Cat({body, Varint(2, 0x102)});
        peer.Answer(get, k205, body);
        ASSERT_EQ(g_groups.size(), 1u);
        const GroupView& v = g_groups[0];
        EXPECT_EQ(v.bearer, kBearer);
        EXPECT_EQ(v.item, 3u);
        EXPECT_EQ(v.count, 16u);
        EXPECT_EQ(v.overflow, 1u);
        EXPECT_EQ(v.selected, 2u);
        EXPECT_EQ(v.entries[15], (std::pair<uint32_t, std::string>{16, "G16"}));

        peer.Notify(observe, 4, {}, k205, "3");  // already fetched
        EXPECT_TRUE(peer.Take().empty());
        peer.Notify(observe, 5, {}, k205, "5");
        const cw::Message get5 = peer.One();
        EXPECT_EQ(get5.Path(), "p/v0/s9/5");
        peer.Answer(get5, k205);
        ASSERT_EQ(g_groups.size(), 2u);
        EXPECT_EQ(g_groups[1].item, 5u);
        EXPECT_EQ(g_groups[1].count, 0u);

        API_PostGroupListAnswer(kBearer, 5, true);
        API_PostGroupListAnswer(kBearer, 5, false);
        peer.Pump();
        const auto answers = peer.Take();
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(answers[0].code, cw::kPut);
        EXPECT_EQ(answers[1].code, cw::kDelete);
        EXPECT_EQ(answers[1].Path(), "p/v0/s9/5");
    });
}

// A bearer's subscription list: reported while enabled, at most 50 entries.
TEST(ApiPeerLists, PeerSubscriptionList) {
    OnPeer([](Peer& peer) {
        g_subscriptions.clear();
        API_PostSubscriptionListReport(OnSubscriptions);
        API_PostSubscriptionObservation(kBearer, true);
        peer.Pump();
        const cw::Message observe = peer.One();
        EXPECT_EQ(observe.Path(), "p/v0/s5");
        Bytes body;
        for (uint32_t i = 1; i <= 60; ++i) body = Cat({body, Entry("dmr-unit:" + std::to_string(i))});
        peer.Answer(observe, k205, body);
        ASSERT_EQ(g_subscriptions.size(), 1u);
        ASSERT_EQ(g_subscriptions[0].size(), 50u);
        EXPECT_EQ(g_subscriptions[0][49], 50u);
        API_PostSubscriptionObservation(kBearer, false);
        peer.Pump();
        peer.Notify(observe, 3, Entry("dmr-unit:1"));
        EXPECT_EQ(g_subscriptions.size(), 1u);
    });
}

// A silent peer: the observation is renewed every 55 s with the same token.
TEST(ApiPeerObservations, RenewedEvery55sWithTheSameToken) {
    OnPeer([](Peer& peer) {
        API_PostGroupListReport(OnGroup, kBearer);
        peer.Pump();
        peer.Wait(120000, 1000);
        std::set<uint16_t> ids;
        std::set<Bytes> tokens;
        for (const auto& m : peer.Take()) {
            EXPECT_EQ(m.Path(), "p/v0/s9");
            ids.insert(m.id);
            tokens.insert(m.token);
        }
        EXPECT_EQ(ids.size(), 3u);  // at 0, 55 and 110 s
        EXPECT_EQ(tokens.size(), 1u);
    });
}

// While the request cannot be sent (the API is down) the observation is
// tried every 500 ms; once sent, the next renewal is 55 s away.
TEST(ApiPeerObservations, RetriedEvery500msWhileSendsFail) {
    static unsigned tries;
    static API_Observation observation;
    tries = 0;
    observation = API_Observation{};
    OnPeer([](Peer& peer) {
        COAP_ResetForTest();
        API_ResetForTest();
        AddBearer();
        struct Renew {
            static void Again(uint32_t) {
                ++tries;
                const API_PeerEndpoint e = Endpoint("p/v0/watched");
                API_ObserveRenewing(&e, &observation, 0, API_IgnoreResult, Again, 0);
            }
        };
        // Each retry runs at the first 10 ms step after its 500 ms.
        PersThread::Run([] { Renew::Again(0); });
        peer.Wait(2100, 10);
        EXPECT_EQ(tries, 5u);  // the first and four retries
        EXPECT_TRUE(peer.Take().empty());

        IPSOCK_Init(0, 1);
        IPSOCK_InitSettings();
        peer.net.wire.Remove();
        peer.net.wire.Add(kRadio, nettest::Ip(255, 255, 255, 0), true);
        API_Start();
        peer.Pump();
        peer.Wait(500, 10);
        EXPECT_EQ(tries, 6u);
        const cw::Message sent = peer.One();
        EXPECT_EQ(sent.Path(), "p/v0/watched");
        peer.Answer(sent, k205);
        peer.Wait(50000, 1000);
        EXPECT_EQ(tries, 6u);
        peer.Wait(6000, 1000);
        EXPECT_EQ(tries, 7u);
        EXPECT_EQ(peer.One().token, sent.token);
        PersThread::Run([] { API_EndObservation(&observation); });
    });
}

}  // namespace api_peer_lists_test
