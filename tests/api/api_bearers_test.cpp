// The bearer resources: registering network bearers by POST (names, URIs,
// the slot limit, the configuration switch), reading and deleting them,
// the local bearer of the trunked channel, the bearer list, and the
// preference forwarded as 0x1C5B and answered from 0x1D5F.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "api/api_bearers.h"
#include "callproc/audio/cp_channel_hooks.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "tests/api/api_client_support.h"
#include "tests/trunked_app/trkapp_config_support.h"

namespace api_bearers_test {

namespace {

using namespace apiclient;
using msgtest::OnApi;

// Exercises the bearer resources as a network client would and watches the messages the API
// exchanges with the rest of the radio. Request bodies are put together byte by byte and answers
// are taken apart by a small reader, so field numbers and presence are checked on the wire form
// itself. Messages posted by the API are collected with Posted, which also removes them, and
// indications from elsewhere are fed in with Offer. The fixture installs services and a channel
// getter that read two globals, so a test can change the radio's state in the middle of its run;
// SetUp puts the starting values back.
constexpr uint8_t k404 = cw::Code(4, 4);

// With 3 a network bearer can be registered; with 2 the POST is answered 503.
uint32_t g_cp_state = 3;
// The members are matched by position. The lambdas must not capture, since they are stored as
// plain function pointers, which is why the state lives in a global. The read service reports
// failure and the write service drops its data, so nothing is kept between tests.
const DB_AccessorServices kServices = {
    [] { return g_cp_state; }, [] { return true; }, [] {},
    [](uint32_t, uint8_t*, uint32_t) { return false; }, [](uint32_t, const uint8_t*, uint32_t) {},
};
// At 0xFFFE the local bearer indication creates a bearer in slot 0; at 7, a conventional channel,
// it creates none.
uint16_t g_channel = 0xFFFE;

// A protobuf message read field by field (length-delimited values as
// bytes, varints as numbers).
struct Fields {
    // A multimap, because a field may repeat, as field 1 does in the bearer list; entries with the
    // same key keep the order in which they arrived. For numbers the last value wins.
    std::multimap<uint32_t, Bytes> bytes;
    std::map<uint32_t, uint64_t> numbers;
    // Returns the first value of the field. The marker keeps an absent field apart from one that
    // is present but empty.
    std::string Text(uint32_t f) const {
        auto it = bytes.find(f);
        return it == bytes.end() ? std::string("<none>") : std::string(it->second.begin(), it->second.end());
    }
};
// Each field starts with a key of field number << 3 | wire type. Type 2 is read as a length and
// that many bytes, and everything else as a varint, so the reader fits only messages made of these
// two kinds. Nested messages stay as bytes and are passed to Read again.
Fields Read(const Bytes& b) {
    Fields out;
    size_t i = 0;
    // Seven bits per byte, lowest group first, until a byte has its top bit clear: 0xAC 0x02 gives
    // 0x2C + (2 << 7) = 300.
    auto varint = [&]() {
        uint64_t v = 0;
        for (int shift = 0; i < b.size(); shift += 7) {
            const uint8_t c = b[i++];
            v |= uint64_t{c & 0x7Fu} << shift;
            if ((c & 0x80) == 0) break;
        }
        return v;
    };
    while (i < b.size()) {
        const uint64_t key = varint();
        if ((key & 7) == 2) {
            const size_t n = static_cast<size_t>(varint());
            out.bytes.emplace(static_cast<uint32_t>(key >> 3), Bytes(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(i + n)));
            i += n;
        } else {
            out.numbers[static_cast<uint32_t>(key >> 3)] = varint();
        }
    }
    return out;
}

// The inverse of the varint reader. For 300 the cast keeps the low byte of 300 | 0x80, which is
// 0xAC, and the loop ends with 300 >> 7 = 2 as the last byte.
void Length(Bytes& out, size_t n) {
    for (; n >= 0x80; n >>= 7) out.push_back(static_cast<uint8_t>(n | 0x80));
    out.push_back(static_cast<uint8_t>(n));
}

// The key is written as a single byte, which holds for field numbers up to 15; 16 << 3 already
// needs a second byte.
void Put(Bytes& out, uint32_t field, const std::string& s) {
    out.push_back(static_cast<uint8_t>(field << 3 | 2));
    Length(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
}

// A Bearer body: the name and the services' URIs by field number.
Bytes BearerBody(const std::string& name, const std::map<uint32_t, std::string>& uris) {
    // The services are encoded on their own first because their total length has to stand before
    // them in the body.
    Bytes services;
    for (const auto& [f, uri] : uris) Put(services, f, uri);
    Bytes out;
    Put(out, 1, name);
    out.push_back(2 << 3 | 2);
    Length(out, services.size());
    out.insert(out.end(), services.begin(), services.end());
    return out;
}

// The five services by field number. Tests start from this full set and remove, replace or add
// one, so a refusal can be put down to that one change.
std::map<uint32_t, std::string> PeerUris(const std::string& host = "192.0.2.2:5683") {
    const std::string base = "coap://" + host + "/";
    return {{1, base + "radio/v0"},
            {2, base + "network/v0"},
            {3, base + "voice/v0"},
            {4, base + "bearer/v0/selection"},
            {5, base + "subscriptions/v0"}};
}

// The flag is field 2 as a varint, so its key is 2 << 3 with wire type 0. It is written even when
// false.
Bytes Preference(const std::string& name, bool is_explicit) {
    Bytes out;
    Put(out, 1, name);
    out.push_back(2 << 3);
    out.push_back(is_explicit ? 1 : 0);
    return out;
}

// Offsets count from the start of the whole message. The sub-address decides whose selection this
// is: with the API's own it answers a waiting request, with another it reports a choice made
// elsewhere.
Bytes BearerIndication(uint32_t event, uint32_t bearer, uint32_t kind, uint8_t sub) {
    Bytes m = msgtest::Indication(API_MSG_BEARER_INDICATION, API_BEARER_INDICATION_BYTES, sub);
    be::Put32(m.data() + 12, event);
    be::Put32(m.data() + 20, bearer);
    be::Put32(m.data() + 24, kind);
    return m;
}

// The names of the bearer list, in order.
std::vector<std::string> Listed(Client& c) {
    const cw::Message m = c.Call(cw::kGet, "bearer/v0");
    EXPECT_EQ(m.code, k205);
    std::vector<std::string> names;
    const Fields list = Read(m.payload);
    // Each entry of field 1 is a whole encoded Bearer, whose own field 1 is the name.
    for (auto it = list.bytes.lower_bound(1); it != list.bytes.upper_bound(1); ++it) names.push_back(Read(it->second).Text(1));
    return names;
}

// The base fixture is set up first and torn down last, because the database loaded here builds on
// it. The services and the getter are taken out again so that later tests don't reach these
// globals.
class ApiBearers : public trkapptest::TrunkedDbFixture {
protected:
    void SetUp() override {
        TrunkedDbFixture::SetUp();
        LoadTrunked("0x01821A[0..1] = 1\n");
        g_cp_state = 3;
        g_channel = 0xFFFE;
        DB_SetAccessorServices(&kServices);
        // The getter reads the global at each call, so a test can switch channels after it has
        // been installed.
        CP_InstallChannelGetter([] { return g_channel; });
    }
    void TearDown() override {
        CP_RemoveChannelGetter();
        DB_SetAccessorServices(nullptr);
        DB_ResetAccessors();  // the selection read through the services is cached
        TrunkedDbFixture::TearDown();
    }
};

TEST_F(ApiBearers, RegisteringTwiceUpdatesTheOneBearer) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        const cw::Message first = c.Call(cw::kPost, "bearer/v0", BearerBody("radio_2", PeerUris()));
        EXPECT_EQ(first.code, k201);
        EXPECT_EQ(LocationOf(first), "bearer/v0/radio_2");
        // Taking the announcements here also empties the list.
        const auto announced = net.Posted(API_MSG_BEARER_ANNOUNCE);
        ASSERT_EQ(announced.size(), 1u);
        EXPECT_EQ(be::Get32(announced[0].data() + 12), 1u);  // the first free network slot (0 is the radio's own)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(announced[0].data() + 16)), "radio_2");
        // Byte 67 tells the two announcements apart: 1 for a bearer added, 0 for one removed.
        EXPECT_EQ(announced[0][67], 1);

        // The same name with another host must replace the URIs in place: still one entry in the
        // list, and slot 1 now answers with the new endpoint.
        const cw::Message second = c.Call(cw::kPost, "bearer/v0", BearerBody("radio_2", PeerUris("192.0.2.9:6000")));
        EXPECT_EQ(second.code, k201);
        EXPECT_EQ(LocationOf(second), "bearer/v0/radio_2");
        EXPECT_EQ(Listed(c), std::vector<std::string>{"radio_2"});
        const cw::Message got = c.Call(cw::kGet, "bearer/v0/radio_2");
        ASSERT_EQ(got.code, k205);
        const Fields bearer = Read(got.payload);
        EXPECT_EQ(bearer.Text(1), "radio_2");
        const Fields services = Read(bearer.bytes.find(2)->second);
        EXPECT_EQ(services.Text(1), "coap://192.0.2.9:6000/radio/v0");
        EXPECT_EQ(services.Text(5), "coap://192.0.2.9:6000/subscriptions/v0");
        EXPECT_EQ(services.bytes.count(6), 0u);
        API_PeerEndpoint e{};
        ASSERT_TRUE(API_GetPeerVoiceService(1, &e));
        // The address is held as one number with its first part in the top byte; the low byte 0x09
        // comes from the second registration, where the first had 0x02.
        EXPECT_EQ(e.address, 0xC0000209u);
        EXPECT_EQ(e.port, 6000);
        // The path is stored without the leading slash of the URI.
        EXPECT_STREQ(e.path, "voice/v0");
    });
}

TEST_F(ApiBearers, RefusedRegistrations) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        auto without = [](uint32_t f) {
            auto u = PeerUris();
            u.erase(f);
            return u;
        };
        auto with = [](uint32_t f, const std::string& uri) {
            auto u = PeerUris();
            u[f] = uri;
            return u;
        };
        // A name may have 1 to 50 characters, and a blank or a dot is refused. A bad URI in
        // services 1 or 5, or a missing service 3, refuses the whole bearer, while a bad service 7
        // is merely left out. The "not a Bearer" body announces 64 bytes for field 1 and supplies
        // one.
        struct {
            const char* what;
            Bytes body;
            uint8_t code;
        } const cases[] = {
            {"blank in the name", BearerBody("radio 2", PeerUris()), k400},
            {"51 characters", BearerBody(std::string(51, 'r'), PeerUris()), k400},
            {"empty name", BearerBody("", PeerUris()), k400},
            {"dot in the name", BearerBody("radio.2", PeerUris()), k400},
            {"service 3 absent", BearerBody("radio_2", without(3)), k400},
            {"service 1 relative", BearerBody("radio_2", with(1, "/radio/v0")), k400},
            {"service 5 host name", BearerBody("radio_2", with(5, "coap://peer/s")), k400},
            {"not a Bearer", Bytes{0x0A, 0x40, 0x41}, k400},
            {"50 characters", BearerBody(std::string(50, 'r'), PeerUris()), k201},
            {"service 7 unparsable", BearerBody("radio_7", with(7, "coap://10.0.0/status")), k201},
        };
        // All cases share one running API. Only two of them are accepted, so the three network
        // slots are never used up and a 503 can't hide the expected code.
        for (const auto& t : cases) EXPECT_EQ(c.Call(cw::kPost, "bearer/v0", t.body).code, t.code) << t.what;
        // The unparsable service 7 is absent: field 7 is not listed.
        const Fields bearer = Read(c.Call(cw::kGet, "bearer/v0/radio_7").payload);
        const Fields services = Read(bearer.bytes.find(2)->second);
        EXPECT_EQ(services.bytes.count(7), 0u);
        EXPECT_EQ(services.bytes.count(3), 1u);
    });
}

TEST_F(ApiBearers, LocalBearerAndTheSlotLimit) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        // The local bearer is not registered by a client; this indication creates it in slot 0.
        net.Offer(msgtest::Indication(API_MSG_LOCAL_BEARER, 112));
        ASSERT_EQ(API_GetBearerKind(0), API_BEARER_KIND_LOCAL);
        char local[API_BEARER_NAME_CHARS + 1] = {};
        ASSERT_TRUE(API_GetBearerName(0, local, sizeof local));
        // Searching backwards from position 0 can only match at the start, so this tests the
        // prefix; the rest of the name is left open.
        EXPECT_EQ(std::string(local).rfind("local-", 0), 0u) << local;
        API_PeerEndpoint e{};
        ASSERT_TRUE(API_GetPeerNetworkService(0, &e));
        EXPECT_STREQ(e.path, "network/v0");
        EXPECT_EQ(e.port, 5683);
        EXPECT_FALSE(API_IsRemoteBearer(0));

        for (const char* name : {"radio_1", "radio_2", "radio_3"}) {
            EXPECT_EQ(c.Call(cw::kPost, "bearer/v0", BearerBody(name, PeerUris())).code, k201) << name;
        }
        // Slots 1 to 3 are taken and slot 0 is kept for the local bearer, so a fourth network
        // bearer finds no room.
        EXPECT_EQ(c.Call(cw::kPost, "bearer/v0", BearerBody("radio_4", PeerUris())).code, k503);
        EXPECT_EQ(Listed(c), (std::vector<std::string>{local, "radio_1", "radio_2", "radio_3"}));

        // The local bearer cannot be deleted; a network bearer can.
        EXPECT_EQ(c.Call(cw::kDelete, std::string("bearer/v0/") + local).code, k400);
        // Discards the announcements of the three registrations, so that the next call returns
        // just the one for the deletion.
        net.Posted(API_MSG_BEARER_ANNOUNCE);
        EXPECT_EQ(c.Call(cw::kDelete, "bearer/v0/radio_2").code, k202);
        const auto removed = net.Posted(API_MSG_BEARER_ANNOUNCE);
        ASSERT_EQ(removed.size(), 1u);
        // The slot number identifies the removed bearer: "radio_2" was registered second and held
        // slot 2.
        EXPECT_EQ(be::Get32(removed[0].data() + 12), 2u);
        EXPECT_EQ(removed[0][67], 0);
        EXPECT_EQ(c.Call(cw::kGet, "bearer/v0/radio_2").code, k404);
        // Its resource is gone with it: the CoAP layer answers the path.
        EXPECT_EQ(c.Call(cw::kDelete, "bearer/v0/radio_2").code, k404);
        // The freed slot can be used again: the name refused before is now accepted and lands in
        // slot 2, between two bearers that stayed.
        EXPECT_EQ(c.Call(cw::kPost, "bearer/v0", BearerBody("radio_4", PeerUris())).code, k201);
        EXPECT_EQ(API_GetBearerKind(2), API_BEARER_KIND_NETWORK);
    });
}

TEST_F(ApiBearers, NotAllowedOrNotTrunked) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        // The state is consulted at the time of the request, so changing it while the API runs is
        // enough to have the POST refused.
        g_cp_state = 2;
        EXPECT_EQ(c.Call(cw::kPost, "bearer/v0", BearerBody("radio_2", PeerUris())).code, k503);
        g_cp_state = 3;
        g_channel = 7;  // a conventional channel
        net.Offer(msgtest::Indication(API_MSG_LOCAL_BEARER, 112));
        // The same indication that creates a local bearer on the trunked channel has no effect
        // here, and slot 0 stays free.
        EXPECT_EQ(API_GetBearerKind(0), API_BEARER_KIND_FREE);
        EXPECT_TRUE(Listed(c).empty());
    });
}

// Without a loaded radio database nothing allows network bearers: the
// POST is refused and the radio runs on (the flag's read alone would stop it).
class ApiBearersWithoutDatabase : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        // The state is set to the value that would allow registration, so the refusal can come
        // only from the missing database.
        g_cp_state = 3;
        DB_SetAccessorServices(&kServices);
    }
    void TearDown() override {
        DB_SetAccessorServices(nullptr);
        DB_ResetAccessors();
        DbFixture::TearDown();
    }
};

TEST_F(ApiBearersWithoutDatabase, PostIsRefused) {
    // Guards the premise: with a database left loaded by something else, the test would not show
    // what it is meant to.
    ASSERT_FALSE(DB_IsLoaded(1));
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        EXPECT_EQ(c.Call(cw::kPost, "bearer/v0", BearerBody("radio_2", PeerUris())).code, k503);
        // A refused POST must leave no trace, neither an announcement to the other tasks nor an
        // entry in the list.
        EXPECT_TRUE(net.Posted(API_MSG_BEARER_ANNOUNCE).empty());
        EXPECT_TRUE(Listed(c).empty());
    });
}

TEST_F(ApiBearers, PreferenceIsForwardedAndAnswered) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        // Takes slot 1, the number by which the indications below refer to this bearer.
        ASSERT_EQ(c.Call(cw::kPost, "bearer/v0", BearerBody("radio_2", PeerUris())).code, k201);
        // No current bearer: an empty answer.
        const cw::Message none = c.Call(cw::kGet, "bearer/v0/preference");
        EXPECT_EQ(none.code, k205);
        EXPECT_TRUE(none.payload.empty());
        // An empty name is accepted only together with the explicit flag, and an unknown name is
        // refused even with it. Both are answered at once with 400.
        EXPECT_EQ(c.Call(cw::kPut, "bearer/v0/preference", Preference("", false)).code, k400);
        EXPECT_EQ(c.Call(cw::kPut, "bearer/v0/preference", Preference("radio_9", true)).code, k400);

        // Empty and explicit: the automatic choice, answered by event 3.
        const size_t automatic = c.Send(cw::kPut, "bearer/v0/preference", Preference("", true));
        // Send is used instead of Call because the PUT stays unanswered until the indication
        // arrives; code 0 below means that no response has come yet.
        auto requests = net.Posted(0x1C5B);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(be::Get32(requests[0].data() + 12), API_BEARER_REQUEST_EXPLICIT);
        EXPECT_EQ(requests[0][20], API_BEARER_AUTOMATIC);
        EXPECT_EQ(c.Code(automatic), 0);
        // Event 3 with the API's own sub-address confirms the request, and only then does the
        // client get its 204.
        net.Offer(BearerIndication(3, API_BEARER_AUTOMATIC, 1, API_BEARER_SUB_ADDRESS));
        c.Wait(1500);
        EXPECT_EQ(c.Code(automatic), k204);

        // A named bearer, refused by event 4.
        const size_t named = c.Send(cw::kPut, "bearer/v0/preference", Preference("radio_2", false));
        requests = net.Posted(0x1C5B);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(be::Get32(requests[0].data() + 12), API_BEARER_REQUEST_PLAIN);
        // Event 4 is the refusal, which turns the waiting PUT into a 503.
        net.Offer(BearerIndication(4, 0, 1, API_BEARER_SUB_ADDRESS));
        c.Wait(1500);
        EXPECT_EQ(c.Code(named), k503);

        // The selection made elsewhere (not our sub-address) becomes current.
        net.Offer(BearerIndication(3, 1, 1, 9));
        const cw::Message current = c.Call(cw::kGet, "bearer/v0/preference");
        EXPECT_EQ(current.code, k205);
        const Fields f = Read(current.payload);
        EXPECT_EQ(f.Text(1), "radio_2");
        EXPECT_EQ(f.numbers.at(2), 1u);
        API_BearerPreference p{};
        API_GetBearerPreference(&p);
        // A choice made elsewhere changes only the current bearer; no request of the API is left
        // open by it.
        EXPECT_EQ(p.requested, API_BEARER_NONE);
        EXPECT_EQ(p.current, 1u);
    });
}

}  // namespace

}  // namespace api_bearers_test
