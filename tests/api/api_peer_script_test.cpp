// The scripted peer (sim::CoapEndpoint's server role with sim::CoapScript)
// answering the radio's own client requests through the peer table's
// operations: answers by method and path with golden payload bytes,
// Location-Path, no answer, a reset, delays, and notifications to an
// observation the radio holds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/api_bearers.h"
#include "sim/coap_script.h"
#include "tests/api/api_client_support.h"
#include "tests/mpt1327/mpt_task_threads.h"

namespace api_peer_script_test {

namespace {

using namespace apiclient;
using msgtest::OnApi;

constexpr const char* kScript = R"({
  "rules": [
    {"method": "GET", "path": "radio/v0", "code": "2.05", "payload": "0801 1002 1801 4050"},
    {"method": "POST", "path": "voice/v0/dialler", "code": "2.01", "location": "voice/v0/sessions/12"},
    {"method": "GET", "path": "voice/v0/sessions/*", "code": "2.05", "payload": "0801", "times": 1},
    {"method": "GET", "path": "voice/v0/sessions/*", "answer": "none"},
    {"method": "PUT", "path": "voice/v0/talk", "answer": "reset"},
    {"method": "DELETE", "path": "*", "code": "2.02", "delay_ms": 2000},
    {"method": "GET", "path": "network/v0", "code": "2.05", "payload": "0805"}
  ],
  "notifications": [
    {"path": "network/v0", "at_ms": 3000, "code": "2.05", "payload": "0803"}
  ]
})";

struct Result {
    uint32_t user, code;
    Bytes payload;
    std::string location;
};
std::vector<Result> g_results;
void OnResult(const uint8_t* payload, uint16_t length, const API_ResponseInfo* info, uint32_t user, uint32_t code) {
    g_results.push_back({user, code, payload != nullptr ? Bytes(payload, payload + length) : Bytes{},
                         info != nullptr ? info->location_path : ""});
}

// Client requests are made in the "PERS task".
bool AsPers(const std::function<bool()>& send) {
    bool ok = false;
    mpttest::RunAsTask(OS_TASK_PERS, [&] { ok = send(); }, 10);
    return ok;
}

API_PeerEndpoint Peer(const char* path) {
    API_PeerEndpoint e{};
    e.address = msgtest::kPeer;
    e.port = msgtest::kPeerPort;
    std::snprintf(e.path, sizeof e.path, "%s", path);
    return e;
}

TEST(ApiPeerScript, ScriptParsesAndRefuses) {
    sim::CoapScript s;
    std::string error;
    EXPECT_TRUE(s.Parse(kScript, &error)) << error;
    EXPECT_EQ(s.rules().size(), 7u);
    EXPECT_EQ(s.notifications().size(), 1u);
    const char* bad[] = {"", "{", "[]", R"({"rules": [{"code": "2.05"}]})", R"({"rules": [{"path": "a", "code": "x"}]})",
                         R"({"rules": [{"path": "a", "payload": "0g"}]})",
                         R"({"rules": [{"path": "a", "answer": "later"}]})"};
    for (const char* text : bad) EXPECT_FALSE(s.Parse(text, &error)) << text;
}

TEST(ApiPeerScript, PeerAnswersTheRadiosRequests) {
    OnApi([](Net& net, msgtest::Api&) {
        g_results.clear();
        Client c(net);
        sim::CoapScript script;
        std::string error;
        ASSERT_TRUE(script.Parse(kScript, &error)) << error;
        script.Attach(&c.ep);
        // Virtual time on, the peer's delayed answers and notifications sent.
        auto run = [&](uint32_t ms) {
            for (uint32_t done = 0; done < ms; done += 250) {
                c.Wait(250);
                c.ep.Poll(c.now);
                script.Poll(c.now);
                c.Deliver();
            }
        };

        const API_PeerEndpoint radio = Peer("radio/v0");
        ASSERT_TRUE(AsPers([&] { return API_PeerGet(&radio, 1, OnResult); }));
        API_PeerEndpoint dial = Peer("voice/v0/dialler");
        const API_Request post{dial.path, dial.address, dial.port, nullptr, 0, 2, 4, OnResult};
        ASSERT_TRUE(AsPers([&] { return API_SendPost(&post); }));
        const API_PeerEndpoint session = Peer("voice/v0/sessions/12");
        ASSERT_TRUE(AsPers([&] { return API_PeerGet(&session, 3, OnResult); }));
        c.Deliver();
        ASSERT_EQ(g_results.size(), 3u);
        EXPECT_EQ(g_results[0].code, k205);
        EXPECT_EQ(g_results[0].payload, (Bytes{0x08, 0x01, 0x10, 0x02, 0x18, 0x01, 0x40, 0x50}));
        EXPECT_EQ(g_results[1].code, k201);
        EXPECT_EQ(g_results[1].location, "voice/v0/sessions/12");
        EXPECT_EQ(g_results[2].payload, (Bytes{0x08, 0x01}));

        // An observation held by the radio gets the script's notification.
        uint64_t token = 0;
        const API_PeerEndpoint network = Peer("network/v0");
        ASSERT_TRUE(AsPers([&] { return API_PeerObserve(&network, 60, &token, 7, OnResult); }));
        c.Deliver();
        EXPECT_EQ(c.ep.observers("network/v0"), 1u);
        run(3000);
        ASSERT_EQ(g_results.size(), 5u);
        EXPECT_EQ(g_results[3].payload, Bytes({0x08, 0x05}));
        EXPECT_EQ(g_results[4].payload, Bytes({0x08, 0x03}));
        AsPers([&] {
            API_CancelRequest(token);
            return true;
        });
        net.Pump();

        // The rule used up: the next GET of the session gets no answer.
        ASSERT_TRUE(AsPers([&] { return API_PeerGet(&session, 4, OnResult); }));
        // A reset, and a DELETE answered 2 s later.
        const API_PeerEndpoint talk = Peer("voice/v0/talk");
        ASSERT_TRUE(AsPers([&] { return API_PeerPut(&talk, 5, OnResult); }));
        ASSERT_TRUE(AsPers([&] { return API_PeerDelete(&session, 6, OnResult); }));
        c.Deliver();
        EXPECT_EQ(g_results.size(), 5u);
        run(2500);
        ASSERT_GE(g_results.size(), 6u);
        bool deleted = false;
        for (const Result& r : g_results) deleted |= r.user == 6 && r.code == cw::Code(2, 2);
        EXPECT_TRUE(deleted);
        run(100000);  // the radio's retransmissions of the unanswered request run out
        uint32_t none = 0, talk_code = 0;
        for (const Result& r : g_results) {
            if (r.user == 4) none = r.code;
            if (r.user == 5) talk_code = r.code;
        }
        EXPECT_EQ(none, API_NO_RESPONSE);
        EXPECT_EQ(talk_code, API_NO_RESPONSE);

        net.Pump();
    });
}

}  // namespace

}  // namespace api_peer_script_test
