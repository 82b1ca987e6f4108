// The status, bearer-selection and information clients against a peer:
// status sends and their states, the received list and fetches, responses,
// the selection PUT with its waiter, and the observed network and radio
// information stored in the bearer table.
#include "api/api_peer_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "api/api_address.h"
#include "system/be_bytes.h"
#include "tests/api/api_peer_support.h"

namespace api_peer_info_test {

namespace {

using namespace peertest;

// The client takes plain functions without a context pointer, so the callbacks leave their results
// in these globals. Register empties the first four; the selection test clears g_selections
// itself.
std::vector<uint32_t> g_send_results;
std::vector<std::vector<uint32_t>> g_lists;
std::vector<Bytes> g_received;
std::vector<std::pair<uint32_t, uint32_t>> g_responses;
std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> g_selections;

void OnSend(uint32_t result, uint32_t peer) {
    EXPECT_EQ(peer, kBearer);
    g_send_results.push_back(result);
}
// The ids are copied out, so the record does not depend on the client's list after the callback.
void OnList(const API_IdListValue* list, uint32_t) { g_lists.emplace_back(list->ids, list->ids + list->count); }
// The record has a fixed size and is kept whole, which lets a test check single offsets later.
void OnReceived(const uint8_t* record, uint32_t) {
    g_received.emplace_back(record, record + API_PEER_STATUS_RECORD_BYTES);
}
void OnResponse(uint32_t id, uint32_t result, uint32_t) { g_responses.push_back({id, result}); }
void OnSelected(uint32_t peer, uint32_t result, uint32_t kind) { g_selections.push_back({peer, result, kind}); }

// Clears the results of the previous peer first. With a null list callback the client does not ask
// for the received list, so the send test finds its POST as the only request.
void Register(Peer& peer, bool with_list) {
    g_send_results.clear();
    g_lists.clear();
    g_received.clear();
    g_responses.clear();
    const API_PeerStatusCallbacks c{OnSend, with_list ? OnList : nullptr, OnReceived, OnResponse};
    API_PeerStatusStartRegister(&c, kBearer);
    peer.Pump();
}

// Both parties used below have kind 1, so unit and group differ only by the prefix of the address
// in field 3.
Bytes Party(const std::string& address, const std::string& display) {
    return Cat({Varint(1, 1), Str(2, display), Str(3, address)});
}
// Field 3 is the destination and field 4 the sender, the reverse of the order in the received
// record. The note has 22 characters, more than the record holds.
Bytes StatusMessage(uint32_t state, uint32_t reason = 0) {
    return Cat({Varint(1, state), Varint(2, 12), Len(3, Party("dmr-unit:5", "Five")),
                Len(4, Party("dmr-group:3", "Team")), Varint(5, reason), Varint(6, 1), Str(7, "a note of twenty chars"),
                Varint(8, 3)});
}

// Builds the request record by offset: the status at 0, the address type and number at 4 and 8
// (sent together as "dmr-unit:77"), the bearer at 60 and the text from 65. Unset bytes are zero,
// which also terminates the text.
void StartSend(Peer& peer) {
    uint8_t r[API_PEER_STATUS_REQUEST_BYTES] = {};
    r[0] = 12;
    be::Put32(r + 4, API_ID_DMR_UNIT);
    be::Put32(r + 8, 77);
    be::Put32(r + 60, kBearer);
    r[64] = 1;
    std::memcpy(r + 65, "hi", 2);
    be::Put32(r + 80, 9);  // sent as 0
    API_PeerStatusStartSend(r);
    peer.Pump();
}

}  // namespace

// A status send: golden bytes, its item observed, a second send refused at
// once, the peer's states mapped to results.
TEST(ApiPeerStatus, SendAndItsStates) {
    struct Row {
        uint32_t state, reason, result;  // result 99: none yet
    };
    // Only state 7 looks at the reason: 2 gives result 6, 9 gives 1 and 10 gives 0. State 2 is
    // still under way and reports nothing.
    const Row rows[] = {{2, 0, 99}, {4, 0, 0}, {5, 0, 1}, {7, 2, 6}, {7, 9, 1}, {7, 10, 0}, {8, 0, 0}};
    for (const Row& row : rows) {
        OnPeer([&](Peer& peer) {
            Register(peer, false);
            StartSend(peer);
            const cw::Message post = peer.One();
            EXPECT_EQ(post.Path(), "p/v0/s7/messages/send");
            EXPECT_EQ(post.payload, Cat({Str(1, "dmr-unit:77"), Varint(2, 12), Varint(3, 1), Str(4, "hi"), Varint(5, 0)}));
            // While one is active a second fails at once.
            StartSend(peer);
            // The refusal is local: no request reaches the peer, and the callback gets result 2
            // while the first send goes on.
            EXPECT_TRUE(peer.Take().empty());
            EXPECT_EQ(g_send_results, (std::vector<uint32_t>{2}));
            // Removes the refusal, so the check at the end sees only the result of the first send.
            g_send_results.clear();

            // The location in the 2.01 is what tells the client which item to observe for the
            // states that follow.
            peer.Answer(post, k201, {}, "p/v0/s7/messages/send/31");
            const cw::Message item = peer.One();
            EXPECT_EQ(item.Path(), "p/v0/s7/messages/send/31");
            EXPECT_TRUE(item.Has(cw::kObserve));
            peer.Answer(item, k205, StatusMessage(row.state, row.reason));
            if (row.result == 99) {
                EXPECT_TRUE(g_send_results.empty());
            } else {
                EXPECT_EQ(g_send_results, (std::vector<uint32_t>{row.result})) << row.state << "/" << row.reason;
            }
        });
    }
}

// The received list: a changed list reaches the callback, an equal one
// does not; a fetched status becomes the full record; a second response
// while one is pending fails at once.
TEST(ApiPeerStatus, ReceivedListFetchAndResponse) {
    OnPeer([](Peer& peer) {
        Register(peer, true);
        const cw::Message list = peer.One();
        EXPECT_EQ(list.Path(), "p/v0/s7/messages/received");
        peer.Answer(list, k205, Cat({Varint(1, 4), Varint(1, 8)}));
        // The same ids again under a new observe number: no callback.
        peer.Notify(list, 3, Cat({Varint(1, 4), Varint(1, 8)}));
        // The comparison respects order, so {8, 4} after {4, 8} counts as a change although the
        // ids are the same.
        peer.Notify(list, 4, Cat({Varint(1, 8), Varint(1, 4)}));
        EXPECT_EQ(g_lists, (std::vector<std::vector<uint32_t>>{{4, 8}, {8, 4}}));

        API_PeerStatusStartGet(kBearer, 8);
        peer.Pump();
        const cw::Message get = peer.One();
        EXPECT_EQ(get.Path(), "p/v0/s7/messages/received/8");
        peer.Answer(get, k205, StatusMessage(5));
        ASSERT_EQ(g_received.size(), 1u);
        const uint8_t* r = g_received[0].data();
        EXPECT_EQ(r[0], 12);
        // The id comes from the fetch and not from the payload, which does not carry it.
        EXPECT_EQ(be::Get32(r + 4), 8u);
        EXPECT_EQ(be::Get32(r + 12), 1u);
        EXPECT_EQ(be::Get32(r + 16), static_cast<uint32_t>(API_ID_DMR_GROUP));  // from
        EXPECT_EQ(be::Get32(r + 20), 3u);
        EXPECT_STREQ(reinterpret_cast<const char*>(r + 24), "Team");
        EXPECT_EQ(be::Get32(r + 72), static_cast<uint32_t>(API_ID_DMR_UNIT));  // to
        EXPECT_EQ(r[128], 1);
        // The 22 characters are cut to 14, in bytes 129 to 142, ahead of the word at 144.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 129)), "a note of twen");
        EXPECT_EQ(be::Get32(r + 144), 3u);

        // Both calls are made before Pump, so the first is still pending when the second arrives.
        API_PeerStatusStartRespond(kBearer, 8, 5, 7, true);
        API_PeerStatusStartRespond(kBearer, 4, 5, 1, false);
        peer.Pump();
        const cw::Message put = peer.One();
        EXPECT_EQ(put.code, cw::kPut);
        EXPECT_EQ(put.Path(), "p/v0/s7/messages/received/8/response");
        EXPECT_EQ(put.payload, Cat({Varint(1, 6), Varint(2, 5)}));
        // Id 4 has failed with result 2 although the peer has not answered anything yet; id 8 is
        // still open.
        EXPECT_EQ(g_responses, (std::vector<std::pair<uint32_t, uint32_t>>{{4, 2}}));
        peer.Answer(put, k204);
        // The 2.04 completes id 8 with result 1, behind the earlier failure.
        EXPECT_EQ(g_responses, (std::vector<std::pair<uint32_t, uint32_t>>{{4, 2}, {8, 1}}));
    });
}

// The bearer selection: PUT with the name, the waiter fired by the answer;
// a bearer without a name (or the radio's own) completes at once with 0.
TEST(ApiPeerSelection, PutAndCompletion) {
    OnPeer([](Peer& peer) {
        g_selections.clear();
        // The 2 passed here comes back as the last value of the callback, next to result 1 for the
        // accepted PUT.
        API_PeerSelectBearer(kBearer, 2, OnSelected);
        peer.Pump();
        const cw::Message put = peer.One();
        EXPECT_EQ(put.code, cw::kPut);
        EXPECT_EQ(put.Path(), "p/v0/s4");
        EXPECT_EQ(put.payload, Cat({Str(1, "radio_2"), Varint(2, 1)}));
        EXPECT_TRUE(g_selections.empty());
        peer.Answer(put, k204);
        EXPECT_EQ(g_selections, (std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{{kBearer, 1, 2}}));

        g_selections.clear();
        API_PeerSelectBearer(0, 1, OnSelected);
        // Sets the bearer up again with an empty name, so the PUT would have nothing to select by.
        AddBearer({}, "");
        API_PeerSelectBearer(kBearer, 1, OnSelected);
        peer.Pump();
        // Neither call may send a request; both callbacks report result 0 along with the kind they
        // were given.
        EXPECT_TRUE(peer.Take().empty());
        EXPECT_EQ(g_selections, (std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{{0, 0, 1}, {kBearer, 0, 1}}));
    });
}

// Network information: stored valid only with a name, kind and value
// mapped; observed again 3 s after each answer; off cancels.
TEST(ApiPeerInfo, NetworkInformationStored) {
    struct Row {
        Bytes payload;
        uint32_t valid, kind, value;
        const char* name;
    };
    // In the valid rows kind is field 3 plus 2 and value is field 4 minus 1, so 3 and 4 become 5
    // and 3; the 9 in the third row lies outside the mapping and gives 0. Without a name the other
    // fields are dropped as well. The last row announces a name of five bytes and ends there, so
    // it does not decode.
    const Row rows[] = {
        {Cat({Varint(3, 1), Varint(4, 2), Str(5, "net-a")}), 1, 3, 1, "net-a"},
        {Cat({Varint(3, 3), Varint(4, 4), Str(5, "b")}), 1, 5, 3, "b"},
        {Cat({Varint(3, 2), Varint(4, 9), Str(5, "c")}), 1, 4, 0, "c"},
        {Cat({Varint(3, 1), Varint(4, 2)}), 0, 0, 0, ""},
        {Bytes{0x2A, 0x05}, 0, 0, 0, ""},
    };
    for (const Row& row : rows) {
        OnPeer([&](Peer& peer) {
            API_PeerSetNetworkInfoWatch(kBearer, true);
            peer.Pump();
            const cw::Message get = peer.One();
            EXPECT_EQ(get.Path(), "p/v0/s2");
            EXPECT_TRUE(get.Has(cw::kObserve));
            peer.Answer(get, k205, row.payload);
            API_PeerNetworkInfo info{};
            // The call succeeds for the invalid rows too; only the valid member tells whether the
            // contents count.
            ASSERT_TRUE(API_GetPeerNetworkInfo(kBearer, &info));
            EXPECT_EQ(info.valid, row.valid);
            EXPECT_EQ(info.kind, row.kind);
            EXPECT_EQ(info.value, row.value);
            EXPECT_STREQ(info.name, row.name);
            // Just over the 3 s after which the client observes again.
            peer.Wait(3250);
            const cw::Message again = peer.One();
            EXPECT_EQ(again.Path(), "p/v0/s2");
            // The repeated GET renews the same observation, so it has to keep the token.
            EXPECT_EQ(again.token, get.token);
            API_PeerSetNetworkInfoWatch(kBearer, false);
            peer.Pump();
            // The answer to the last GET arrives after the watch was turned off and must not start
            // another 3 s round.
            peer.Answer(again, k205, row.payload);
            peer.Wait(6000);
            // Six seconds cover two such rounds. Only GETs are ruled out; other messages from the
            // client may be among those taken.
            for (const auto& m : peer.Take()) EXPECT_NE(m.code, cw::kGet) << m.Path();
        });
    }
}

// Radio information: the fields kept, the text cut to 10 characters.
TEST(ApiPeerInfo, RadioInformationStored) {
    OnPeer([](Peer& peer) {
        API_PeerSetRadioInfoWatch(kBearer, true);
        peer.Pump();
        const cw::Message get = peer.One();
        EXPECT_EQ(get.Path(), "p/v0/s1");
        // strength -90 as a 64-bit varint.
        peer.Answer(get, k205,
                    Cat({Varint(3, 1), Varint(4, static_cast<uint64_t>(int64_t{-90})), Varint(5, 70), Varint(8, 40),
                         Str(9, "twelve chars")}));
        // Protobuf extends a negative number to 64 bits, so -90 arrives as a ten-byte varint and
        // has to come out as -90 again, not as a large positive value.
        API_PeerRadioInfo info{};
        ASSERT_TRUE(API_GetPeerRadioInfo(kBearer, &info));
        EXPECT_EQ(info.valid, 1);
        EXPECT_EQ(info.strength, -90);
        EXPECT_EQ(info.quality, 70u);
        EXPECT_EQ(info.level, 40u);
        EXPECT_EQ(info.active, 1);
        // The text sent has 12 characters; the first 10 are kept and terminated.
        EXPECT_STREQ(info.text, "twelve cha");
    });
}

}  // namespace api_peer_info_test
