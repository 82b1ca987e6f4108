// The peer table as the API's client modules use it: finding bearers,
// service endpoints, tokens and flags, the bearer-selection waiter, the
// retry timers that restart an observation, the stored peer information
// with its reports, and the shared code maps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/api_bearers.h"
#include "system/os_heap.h"
#include "system/os_timer.h"
#include "tests/api/api_msg_support.h"

namespace api_peer_table_test {

namespace {

using msgtest::Net;
using msgtest::OnApi;

// The struct starts zeroed, and snprintf cuts a path that is too long for e.path and still ends it
// with a null, so later string compares on it are bounded.
API_PeerEndpoint Endpoint(uint32_t address, uint16_t port, const char* path) {
    API_PeerEndpoint e{};
    e.address = address;
    e.port = port;
    std::snprintf(e.path, sizeof e.path, "%s", path);
    return e;
}

// A network bearer in slot 2 with services 1, 2, 3 and 7.
void FillPeer() {
    // The index is the service number less one, so s[6] is service 7. The entries left zeroed have
    // an empty path, and the getters below must report those services as absent.
    API_PeerEndpoint s[API_PEER_SERVICES] = {};
    s[0] = Endpoint(0xC0000202, 5683, "radio/v0");
    s[1] = Endpoint(0xC0000202, 5683, "network/v0");
    s[2] = Endpoint(0xC0000202, 5683, "voice/v0");
    s[6] = Endpoint(0xC0000202, 5683, "status/v0");
    API_SetBearerForTest(2, API_BEARER_KIND_NETWORK, "radio_2", s);
}

TEST(ApiPeerTable, FindsBearersAndServices) {
    OnApi([](Net&, msgtest::Api&) {
        FillPeer();
        // The value 9 is there to be overwritten: a hit must set the slot to 2, and a miss must
        // set it to API_BEARER_NONE rather than leave the old answer in place.
        uint32_t slot = 9;
        EXPECT_TRUE(API_FindBearerById(2, &slot));
        EXPECT_EQ(slot, 2u);
        EXPECT_FALSE(API_FindBearerById(7, &slot));
        EXPECT_EQ(slot, API_BEARER_NONE);
        EXPECT_TRUE(API_FindBearerByName("radio_2", &slot));
        EXPECT_EQ(slot, 2u);
        EXPECT_FALSE(API_FindBearerByName("radio_3", &slot));
        EXPECT_FALSE(API_FindBearerByName("", &slot));  // free slots have empty names
        EXPECT_TRUE(API_IsRemoteBearer(2));
        // Slot 0 is not filled by this test, so it must not count as remote although it is a lower
        // number than the filled slot.
        EXPECT_FALSE(API_IsRemoteBearer(0));
        // "radio_2" is seven characters and its null makes eight, so the name fits this buffer
        // exactly and must come back uncut.
        char name[8] = {};
        EXPECT_TRUE(API_GetBearerName(2, name, sizeof name));
        EXPECT_STREQ(name, "radio_2");

        // One row for each getter, in service order, so rows 1, 2, 3 and 7 match the entries that
        // FillPeer gives a path. A service added to FillPeer needs its null here replaced by that
        // path.
        struct {
            bool (*get)(uint32_t, API_PeerEndpoint*);
            const char* path;  // null: absent
        } const services[] = {
            {API_GetPeerRadioService, "radio/v0"},   {API_GetPeerNetworkService, "network/v0"},
            {API_GetPeerVoiceService, "voice/v0"},   {API_GetPeerSelectionService, nullptr},
            {API_GetPeerSubscriptionService, nullptr}, {API_GetPeerLocationService, nullptr},
            {API_GetPeerStatusService, "status/v0"}, {API_GetPeerTextService, nullptr},
            {API_GetPeerGroupService, nullptr},      {API_GetPeerDataService, nullptr},
        };
        for (const auto& s : services) {
            API_PeerEndpoint e{};
            EXPECT_EQ(s.get(2, &e), s.path != nullptr) << (s.path ? s.path : "absent");
            if (s.path != nullptr) {
                EXPECT_STREQ(e.path, s.path);
                EXPECT_EQ(e.address, 0xC0000202u);
            }
            // Bearer 7 does not exist, so even the getters that just succeeded for bearer 2 must
            // fail.
            EXPECT_FALSE(s.get(7, &e));
        }
    });
}

TEST(ApiPeerTable, TokensAndFlagsPerService) {
    OnApi([](Net&, msgtest::Api&) {
        FillPeer();
        // Three different values, so that a setter writing into another service's token would show
        // up in the reads that follow.
        API_SetPeerNetworkToken(2, 0x1111);
        API_SetPeerRadioToken(2, 0x2222);
        API_SetPeerSubscriptionToken(2, 0x3333);
        API_SetPeerNetworkToken(7, 0x4444);  // no slot: ignored
        EXPECT_EQ(API_GetPeerNetworkToken(2), 0x1111u);
        EXPECT_EQ(API_GetPeerRadioToken(2), 0x2222u);
        EXPECT_EQ(API_GetPeerSubscriptionToken(2), 0x3333u);
        EXPECT_EQ(API_GetPeerNetworkToken(7), 0u);
        // The handle points at the value the radio setter stored. It is null for voice, and null
        // for a bearer that does not exist, so a caller must check it before reading through it.
        EXPECT_EQ(*API_PeerTokenHandle(2, API_SERVICE_RADIO), 0x2222u);
        EXPECT_EQ(API_PeerTokenHandle(2, API_SERVICE_VOICE), nullptr);
        EXPECT_EQ(API_PeerTokenHandle(7, API_SERVICE_RADIO), nullptr);

        // The radio flag is left alone on purpose: reading it as 0 between two flags set to 1
        // shows that the flags are kept separately for each service.
        API_SetPeerNetworkFlag(2, 1);
        API_SetPeerSubscriptionFlag(2, 1);
        EXPECT_EQ(API_GetPeerNetworkFlag(2), 1);
        EXPECT_EQ(API_GetPeerRadioFlag(2), 0);
        EXPECT_EQ(API_GetPeerSubscriptionFlag(2), 1);
        EXPECT_EQ(API_GetPeerNetworkFlag(7), 0);
    });
}

struct WaiterCall {
    uint32_t bearer, result, argument;
};
// Filled by Waiter and shared at namespace scope, so the test clears it before arming anything.
std::vector<WaiterCall> g_waits;
void Waiter(uint32_t bearer, uint32_t result, uint32_t argument) { g_waits.push_back({bearer, result, argument}); }

TEST(ApiPeerTable, WaiterFiresOnce) {
    OnApi([](Net&, msgtest::Api&) {
        g_waits.clear();
        FillPeer();
        // The 5 is the caller's own argument. It must come back unchanged as the third value of
        // the callback, next to the bearer and the result given to API_FirePeerWaiter.
        API_SetPeerWaiter(2, Waiter, 5);
        EXPECT_EQ(API_IsPeerWaiterArmed(2), 1);
        API_FirePeerWaiter(2, 1);
        API_FirePeerWaiter(2, 1);  // disarmed: nothing
        EXPECT_EQ(API_IsPeerWaiterArmed(2), 0);
        // An unknown bearer: called at once with result 0.
        API_SetPeerWaiter(7, Waiter, 9);
        // Two entries in all: one from the first fire and one from the unknown bearer. The second
        // fire on bearer 2 therefore added nothing.
        ASSERT_EQ(g_waits.size(), 2u);
        EXPECT_EQ(g_waits[0].bearer, 2u);
        EXPECT_EQ(g_waits[0].result, 1u);
        EXPECT_EQ(g_waits[0].argument, 5u);
        EXPECT_EQ(g_waits[1].bearer, 7u);
        EXPECT_EQ(g_waits[1].result, 0u);
        EXPECT_EQ(g_waits[1].argument, 9u);
        EXPECT_EQ(API_IsPeerWaiterArmed(7), 0);
    });
}

struct Start {
    uint32_t bearer, service;
    // The path is copied into a string, so a recorded start does not depend on how long the
    // endpoint passed to the callback stays valid.
    std::string path;
};
std::vector<Start> g_starts;
void ObserveStart(uint32_t bearer, uint32_t service, const API_PeerEndpoint* e) {
    g_starts.push_back({bearer, service, e->path});
}

TEST(ApiPeerTable, RetryTimerRestartsTheObservation) {
    OnApi([](Net& net, msgtest::Api&) {
        g_starts.clear();
        FillPeer();
        API_SetPeerObserveStart(ObserveStart);
        API_StartPeerTimer(2, API_SERVICE_NETWORK);
        // Without the restart the timer would expire at 3000 ms. At 4000 ms the list must still be
        // empty, because just 2000 ms have passed since the second start; the further 1100 ms make
        // 3100 and the observation starts once.
        OS_SleepMs(2000);
        API_StartPeerTimer(2, API_SERVICE_NETWORK);  // restarted: 3000 ms from now
        OS_SleepMs(2000);
        net.Pump();
        EXPECT_TRUE(g_starts.empty());
        OS_SleepMs(1100);
        net.Pump();
        ASSERT_EQ(g_starts.size(), 1u);
        EXPECT_EQ(g_starts[0].bearer, 2u);
        EXPECT_EQ(g_starts[0].service, API_SERVICE_NETWORK);
        EXPECT_EQ(g_starts[0].path, "network/v0");
        // Stopped before expiry: nothing.
        API_StartPeerTimer(2, API_SERVICE_RADIO);
        API_StopPeerTimer(2, API_SERVICE_RADIO);
        // The 4000 ms are longer than the 3000 ms period, so a timer that had not really been
        // stopped would have added a second start by now.
        OS_SleepMs(4000);
        net.Pump();
        EXPECT_EQ(g_starts.size(), 1u);
        // The hook is global, so it is taken out again before the test ends.
        API_SetPeerObserveStart(nullptr);
    });
}

struct NetworkReport {
    uint32_t bearer, valid, kind, value;
    std::string name;
};
std::vector<NetworkReport> g_network;
std::vector<std::string> g_radio_texts;
std::vector<std::vector<uint8_t>> g_voice;

TEST(ApiPeerTable, StoredInformationReachesTheInstalledReports) {
    OnApi([](Net& net, msgtest::Api&) {
        g_network.clear();
        g_radio_texts.clear();
        g_voice.clear();
        FillPeer();
        // Stored before a report is installed. The later count of one network report, with kind 5,
        // shows that installing a report does not replay what was stored earlier.
        API_PeerNetworkInfo info{1, 3, 2, "net-a"};
        API_StorePeerNetworkInfo(2, &info);  // no report installed yet: stored only
        API_SetNetworkInfoReport([](uint32_t b, uint32_t v, uint32_t k, uint32_t x, const char* n) {
            g_network.push_back({b, v, k, x, n});
        });
        API_SetRadioInfoReport([](uint32_t, uint32_t, int32_t, uint32_t, uint32_t, uint8_t, char* text) {
            // The report owns the text it is given: it copies the string first and then releases
            // the buffer with OS_Free. A report that skipped the release would leak one buffer for
            // each call.
            g_radio_texts.emplace_back(text);
            OS_Free(text);
        });
        // The record is raw bytes with no terminator, so the copy takes the fixed size
        // API_VOICE_RECORD_BYTES.
        API_SetVoiceResultReport([](uint32_t, const uint8_t* r) { g_voice.emplace_back(r, r + API_VOICE_RECORD_BYTES); });
        net.Pump();
        API_PeerNetworkInfo stored{};
        ASSERT_TRUE(API_GetPeerNetworkInfo(2, &stored));
        EXPECT_STREQ(stored.name, "net-a");
        info.kind = 5;
        API_StorePeerNetworkInfo(2, &info);
        API_PeerRadioInfo radio{};
        radio.valid = 1;
        std::strcpy(radio.text, "RSSI");
        API_StorePeerRadioInfo(2, &radio);
        uint8_t record[API_VOICE_RECORD_BYTES] = {};
        // Marks at index 0 and index 131 show that the record is passed on well beyond its first
        // bytes.
        record[0] = 12;
        record[131] = 7;
        API_ReportVoiceResult(2, record);
        ASSERT_EQ(g_network.size(), 1u);
        EXPECT_EQ(g_network[0].bearer, 2u);
        EXPECT_EQ(g_network[0].kind, 5u);
        EXPECT_EQ(g_network[0].name, "net-a");
        ASSERT_EQ(g_radio_texts.size(), 1u);
        EXPECT_EQ(g_radio_texts[0], "RSSI");
        ASSERT_EQ(g_voice.size(), 1u);
        EXPECT_EQ(g_voice[0][0], 12);
        EXPECT_EQ(g_voice[0][131], 7);
        API_SetNetworkInfoReport(nullptr);
        API_SetRadioInfoReport(nullptr);
        API_SetVoiceResultReport(nullptr);
        net.Pump();
    });
}

TEST(ApiPeerTable, CodeMaps) {
    // Both ends of the ranges are probed: 200 and 299 give 5, while 101, 199, 300 and 399 give 0.
    // Codes with no entry of their own, such as 402, 600 and 0, give 1.
    const std::pair<uint32_t, uint32_t> sip[] = {
        {100, 3}, {180, 4}, {182, 2}, {101, 0}, {199, 0}, {300, 0}, {399, 0}, {200, 5}, {299, 5}, {400, 12},
        {401, 13}, {403, 13}, {404, 8}, {408, 8}, {481, 21}, {487, 21}, {486, 6}, {488, 14}, {503, 15},
        {402, 1}, {600, 1}, {0, 1},
    };
    for (const auto& [code, event] : sip) EXPECT_EQ(API_SipToCallEvent(code), event) << code;
    // The index is the call state. States 0 to 6 have a SIP code, for example 2 gives 603, and 7
    // to 9 give 0. The membership answers of the voice client expect the same codes for states 0
    // to 5.
    const uint32_t states[] = {180, 200, 603, 486, 182, 408, 380, 0, 0, 0};
    for (uint32_t s = 0; s < 10; ++s) EXPECT_EQ(API_CallStateToSip(s), states[s]) << s;
    // In these three tables the index is the input code and the entry is the result. Map A turns 2
    // into 6, map B turns both 6 and 9 into 2, and map C turns 5 into 7. The last entry of each
    // table is an input that gives 0.
    const uint32_t a[] = {0, 1, 6, 3, 4, 5, 7, 8, 0, 1, 0};
    const uint32_t b[] = {0, 1, 2, 3, 4, 5, 2, 6, 7, 2, 8, 3, 0};
    const uint32_t c[] = {0, 1, 2, 3, 4, 7, 5, 6, 0};
    for (uint32_t i = 0; i < std::size(a); ++i) EXPECT_EQ(API_MapMessagingCodeA(i), a[i]) << i;
    for (uint32_t i = 0; i < std::size(b); ++i) EXPECT_EQ(API_MapMessagingCodeB(i), b[i]) << i;
    for (uint32_t i = 0; i < std::size(c); ++i) EXPECT_EQ(API_MapMessagingCodeC(i), c[i]) << i;
    // "radio/v0" is eight characters, so nine bytes hold it with its null.
    char path[9];
    API_GetRadioBasePath(path, sizeof path);
    EXPECT_STREQ(path, "radio/v0");
}

}  // namespace

}  // namespace api_peer_table_test
