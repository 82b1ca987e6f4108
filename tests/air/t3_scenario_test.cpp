// The DMR Tier III site access with the whole firmware: boots of the radio
// in virtual time, provisioned from tier3.cfg, with the simulated Tier III
// site of t3-site.air beside it on the air: hunt, sampling, the control
// channel acquired, the system identity, registration by random access with
// the site's challenge, service; the site's refusal of a wrong answer; and
// call set-up on the control channel: the site's text message and page to
// the radio answered up to the grant, and the radio's own talkgroup call
// queued by the site and granted.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_payload.h"
#include "dmr_tier3/procedures/t3_idle.h"
#include "dmr_tier3/procedures/t3_outgoing.h"
#include "dmr_tier3/procedures/t3_registration.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/procedures/t3_uplink.h"
#include "plat/kernel.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/util_standin_log.h"
#include "tests/air/mpt_ways.h"
#include "trunked_app/trkapp_events.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"

namespace t3_scenario_test {

namespace {

mptways::BootLog g_log;

// What the watch thread saw of the firmware, tick by tick.
struct Seen {
    bool callCase = false;                // the call cases' watch: acts and records
    uint64_t readyMs = 0;                 // when the radio was first registered, in service and idle
    uint64_t talkgroupAfterMs = 0;        // how long after that to ask for the talkgroup call (0: never)
    uint64_t askedMs = 0;                 // when the request was posted
    const char* dial = nullptr;           // a dial string to post to the trunked application instead (0x1C3C)
    std::vector<std::pair<uint64_t, uint32_t>> callStates;  // (ms, call state) at each change
    uint32_t grantsToPayload = 0;         // T3_OnGrantPayload calls
    uint32_t payloadTarget = 0;           // the last one's grant target
    std::vector<uint32_t> serviceEvents;  // service-event codes posted to the application, in order
    uint32_t serviceEventCount = 0;       // how many were posted
    std::vector<uint32_t> lossReasons;    // the value of each address event posted, in order
    uint32_t addressEventCount = 0;
    uint32_t dataMessages = 0;            // data messages posted to the application
    uint8_t lastDataMessage[TRKAPP_DATA_MESSAGE_SIZE] = {};
    uint32_t waitSecs = 0;                // the site's wait time, as the radio holds it
    uint32_t answerSecs = 0;              // the incoming call's answer time
};
Seen g_seen;

// The talkgroup the radio calls.
constexpr uint32_t kTalkgroup = 9;

// Run in the "CP task": what the request table's voice completion does
// with a talkgroup voice request.
void AskTalkgroupCall(void*) {
    T3_CallRequest request{};
    request.kind = T3_REQ_UNIT;
    request.address.unit.format = TRK_GetOwnAddress().format;
    request.address.unit.address = kTalkgroup;
    request.target = kTalkgroup;
    request.flags = T3_RF_TALKGROUP;
    T3_SetCallState(T3_CS_OUTGOING);
    T3_StartVoiceProcedure(&request);
}

// Run in the "PERS task": the dial request 0x1C3C as the application API
// posts it, with the class of the trunked application's call service on
// this system (the descriptor that places the call).
void PostDialRequest(void*) {
    TRKAPP_ServiceDescriptor record[2];
    TRKAPP_BuildCapabilities(record);
    constexpr uint16_t kBytes = 172;
    auto* m = static_cast<uint8_t*>(OS_Malloc(kBytes));
    std::memset(m, 0, kBytes);
    *reinterpret_cast<OS_Message*>(m) = OS_Message{kBytes, 0x1C3C, OS_MSG_KIND_HEAP_BUILT};
    m[8] = m[10] = OS_GetLocalNodeId();
    m[9] = m[11] = 2;
    be::Put32(m + 16, record[0].serviceClass);
    const size_t n = std::strlen(g_seen.dial);
    m[21] = static_cast<uint8_t>(n);
    std::memcpy(m + 31, g_seen.dial, n);
    OS_ForwardMessage(OS_TASK_PERS, 0x1C3C, reinterpret_cast<OS_Message*>(m));
}

void Record(uint64_t now) {
    Seen& s = g_seen;
    const uint32_t state = T3_GetCallState();
    if (s.callStates.empty() || s.callStates.back().second != state) s.callStates.emplace_back(now, state);
    // The last service event of a tick is read back; more than one in a
    // tick shows as a count above the codes read.
    uint8_t event[TRKAPP_SERVICE_EVENT_SIZE] = {};
    const uint32_t events = TRKAPP_PostsOfKindForTest(TRKAPP_POST_SERVICE_EVENT, event);
    if (events > s.serviceEventCount) {
        s.serviceEventCount = events;
        s.serviceEvents.push_back(be::Get32(event));
    }
    uint8_t address[TRKAPP_ADDRESS_EVENT_SIZE] = {};
    const uint32_t addresses = TRKAPP_PostsOfKindForTest(TRKAPP_POST_ADDRESS_EVENT, address);
    if (addresses > s.addressEventCount) {
        s.addressEventCount = addresses;
        s.lossReasons.push_back(be::Get32(address + 8));
    }
    s.dataMessages = TRKAPP_PostsOfKindForTest(TRKAPP_POST_DATA_MESSAGE, s.lastDataMessage);
    // The network's values are read once call control runs (the network
    // record is loaded by then).
    if (state != T3_CS_STOPPED && s.answerSecs == 0) {
        s.waitSecs = T3_GetWaitSecs();
        s.answerSecs = TRK_GetNetByte33TimerSecs();
    }
}

// The grants handed to the payload channel are counted as they happen,
// with the grant's target.
void HearPayload(const char* entry, uint32_t a, uint32_t) {
    if (std::strcmp(entry, "T3_OnGrantPayload") == 0) {
        ++g_seen.grantsToPayload;
        g_seen.payloadTarget = a;
    }
}

void Watch(cyg_addrword_t) {
    T3_SetPayloadWatchForTest(&HearPayload);
    for (;;) {
        if (g_seen.callCase) {
            const uint64_t now = OS_GetTimeMs();
            Record(now);
            if (g_seen.readyMs == 0 && T3_GetCallState() == T3_CS_INACTIVE && TRK_IsInService() != 0 &&
                T3_IsRegistered()) {
                g_seen.readyMs = now;
            }
            if (g_seen.talkgroupAfterMs != 0 && g_seen.askedMs == 0 && g_seen.readyMs != 0 &&
                now >= g_seen.readyMs + g_seen.talkgroupAfterMs && T3_GetCallState() == T3_CS_INACTIVE) {
                g_seen.askedMs = now;
                if (g_seen.dial != nullptr) {
                    OS_PostCall(OS_TASK_PERS, PostDialRequest);
                } else {
                    OS_PostCall(OS_TASK_CP, AskTalkgroupCall);
                }
            }
        }
        cyg_thread_delay(1);
    }
}
void StartWatch() { mptways::StartWatch(&Watch, "t3 watch"); }

std::string Tier3Config() { return mptways::Slurp(mptways::ExamplesDir() + "../../../tools/codeplug/tier3.cfg"); }

// One boot of `seconds` virtual seconds against the site of t3-site.air,
// its radio line replaced by `radio_line` when given, or against the site
// of `air_text` when that is given.
mptways::BootLog BootAgainstSite(const std::string& radio_line = "", uint64_t seconds = 4,
                                 const std::string& air_text = "") {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("t3-scenario-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::string air = air_text.empty() ? mptways::Slurp(mptways::ExamplesDir() + "t3-site.air") : air_text;
    if (!radio_line.empty()) {
        const std::string line = "  on radio 0x3E9 serial=12345678";
        const size_t at = air.find(line);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) air.replace(at, line.size(), radio_line);
    }
    g_log = {};
    const plat::RunEnd end = mptways::Boot(dir, Tier3Config(), air, seconds, &g_log, &StartWatch);
    std::filesystem::remove_all(dir);
    EXPECT_NE(end, plat::RunEnd::kResetEntry) << "the radio stopped";
    return g_log;
}

std::vector<std::string> StateNames(const mptways::BootLog& b) {
    std::vector<std::string> names;
    for (const auto& s : b.states) names.emplace_back(TRK_GetAcqStateName(s.second));
    return names;
}

// The site's lines (the air's tuning lines left out).
std::vector<std::string> SiteLines(const mptways::BootLog& b) {
    std::vector<std::string> lines;
    for (const std::string& l : b.log)
        if (l.find("t3site") != std::string::npos) lines.push_back(l);
    return lines;
}

// The index of the first site line holding `what` at or after `from`, or -1.
int Find(const std::vector<std::string>& lines, const std::string& what, int from = 0) {
    for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i)
        if (lines[static_cast<size_t>(i)].find(what) != std::string::npos) return i;
    return -1;
}

std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += x + "\n";
    return s;
}

// Each boot runs alone in this test program started again (a boot's
// modules start from a fresh process's RAM); the inner run has
// RADIO_T3_SCENARIO set.
bool Inner() { return std::getenv("RADIO_T3_SCENARIO") != nullptr; }

// Registered with the challenge answered right, in service; two runs give
// the same states and the very same site log (the inner run writes them to
// RADIO_T3_SCENARIO_OUT).
TEST(T3Scenario, RegistersWithTheChallengeCheckedAndRunsAlike) {
    if (!Inner()) {
        const std::string base =
            (std::filesystem::temp_directory_path() / ("t3-runs-" + std::to_string(getpid()))).string();
        std::string logs[2];
        for (int run = 0; run < 2; ++run) {
            const std::string out = base + "-" + std::to_string(run);
            mptways::RunAlone("RADIO_T3_SCENARIO=1 RADIO_T3_SCENARIO_OUT=" + out);
            logs[run] = mptways::Slurp(out);
            std::filesystem::remove(out);
        }
        EXPECT_NE(logs[0].find("C_ACKD reason 0x62"), std::string::npos) << logs[0];
        EXPECT_EQ(logs[1], logs[0]);
        return;
    }
    const mptways::BootLog b = BootAgainstSite();
    const std::vector<std::string> states = StateNames(b);
    const std::vector<std::string> path = {"Huntg_St", "ChSelected_St", "VSys_St", "Reg_St", "Svc_St"};
    ASSERT_GE(states.size(), path.size()) << Joined(states);
    EXPECT_EQ(std::vector<std::string>(states.begin(), states.begin() + static_cast<long>(path.size())), path)
        << Joined(states);

    const std::vector<std::string> site = SiteLines(b);
    const int rand = Find(site, "uplink C_RAND kind 14 ");
    const int ahoy = Find(site, "sent C_AHOY kind 14 ", rand);
    const int answer = Find(site, "uplink C_ACKU reason 0x48 ", ahoy);
    const int checked = Find(site, "response checked from 1001", answer);
    const int ackd = Find(site, "sent C_ACKD reason 0x62 ", checked);
    EXPECT_TRUE(rand >= 0 && ahoy > rand && answer > ahoy && checked >= answer && ackd > checked) << Joined(site);
    EXPECT_NE(Find(site, "source 0x0003E9", rand), -1) << Joined(site);
    EXPECT_EQ(Find(site, "0x2B"), -1) << Joined(site);
    if (const char* out = std::getenv("RADIO_T3_SCENARIO_OUT")) std::ofstream(out) << Joined(states) << Joined(site);
}

// A site that knows the radio by another serial number (so another key)
// finds the answer wrong and refuses the registration: no service.
TEST(T3Scenario, WrongKeyIsRefused) {
    if (!Inner()) {
        mptways::RunAlone("RADIO_T3_SCENARIO=1");
        return;
    }
    const mptways::BootLog b = BootAgainstSite("  on radio 0x3E9 serial=1");
    const std::vector<std::string> site = SiteLines(b);
    const int answer = Find(site, "uplink C_ACKU reason 0x48 ");
    EXPECT_NE(answer, -1) << Joined(site);
    EXPECT_NE(Find(site, "response wrong from 1001", answer), -1) << Joined(site);
    EXPECT_NE(Find(site, "sent C_ACKD reason 0x2B ", answer), -1) << Joined(site);
    EXPECT_EQ(Find(site, "reason 0x62"), -1) << Joined(site);
    const std::vector<std::string> states = StateNames(b);
    EXPECT_NE(std::find(states.begin(), states.end(), "Reg_St"), states.end()) << Joined(states);
    EXPECT_EQ(std::find(states.begin(), states.end(), "Svc_St"), states.end()) << Joined(states);
}

// ---- call set-up

// The site of t3-site.air (its identity, the radio's key, the payload
// carrier) with `rules` in place of its call rules and script.
std::string SiteWith(const std::string& rules) {
    std::istringstream in(mptways::Slurp(mptways::ExamplesDir() + "t3-site.air"));
    std::string air;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("t3site ", 0) == 0 || line.rfind("  on radio ", 0) == 0 || line.rfind("  on payload ", 0) == 0)
            air += line + "\n";
    }
    return air + rules;
}

// The air time of a site line ("t3site 5: time 3.540000 sent ..."), in ms.
double TimeMs(const std::string& line) {
    const size_t at = line.find(" time ");
    return at == std::string::npos ? -1 : std::stod(line.substr(at + 6)) * 1000.0;
}

std::string States() {
    std::string s = "service events:";
    for (uint32_t e : g_seen.serviceEvents) s += " " + std::to_string(e);
    s += "\naddress events:";
    for (uint32_t e : g_seen.lossReasons) s += " " + std::to_string(e);
    s += "\n";
    for (const auto& [ms, state] : g_seen.callStates) s += std::to_string(ms) + " ms: " + std::to_string(state) + "\n";
    return s;
}

// The page and text times of the first call case (s).
constexpr int kTextAt = 3;
constexpr int kPageAt = 4;

// The site sends the radio an 8-bit text, then pages it for an individual
// voice call. The text reaches the application and is acknowledged
// (C_ACKU 0x44); the page is offered, the offer listener accepts it, the
// radio acknowledges it within half a second and answers it (C_RAND kind 9)
// as its main display shows the call (the display's pause request answers a
// waiting call), not only when its answer time runs out; the site's grant of
// the call takes call control to "Payload" with the grant handed to the
// payload channel, where the radio camps (the run ends before the radio
// leaves the channel, which carries no voice).
TEST(T3Scenario, TextAndPageToTheRadioUpToTheGrant) {
    if (!Inner()) {
        mptways::RunAlone("RADIO_T3_SCENARIO=1");
        return;
    }
    g_seen = Seen{};
    g_seen.callCase = true;
    const std::string air = SiteWith("  on rand 9 grant=PV lpcn=2 ts=1 delay=100\n"
                                     "  at " + std::to_string(kTextAt) + " udt 0x3E9 from=0x3EA format=4 text=HELLO\n"
                                     "  at " + std::to_string(kPageAt) + " page 0x3E9 from=0x3EA kind=0\n");
    const mptways::BootLog b = BootAgainstSite("", 6, air);
    const std::vector<std::string> site = SiteLines(b);
    SCOPED_TRACE(Joined(site) + States());

    // The text.
    const int udt = Find(site, "sent C_UDTHD");
    ASSERT_NE(udt, -1);
    const int textAck = Find(site, "uplink C_ACKU reason 0x44 ", udt);
    ASSERT_NE(textAck, -1);
    EXPECT_NE(site[static_cast<size_t>(textAck)].find("target 0x0003EA source 0x0003E9"), std::string::npos);
    ASSERT_GE(g_seen.dataMessages, 1u) << "the text reached the application";
    EXPECT_EQ(be::Get32(g_seen.lastDataMessage + 56), T3_APPDATA_TEXT8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_seen.lastDataMessage) + 60, 5), "HELLO");

    // The page.
    const int page = Find(site, "sent C_AHOY kind 0 ", textAck);
    ASSERT_NE(page, -1);
    const int pageAck = Find(site, "uplink C_ACKU reason 0x44 ", page);
    ASSERT_NE(pageAck, -1);
    EXPECT_NE(site[static_cast<size_t>(pageAck)].find("target 0x0003EA source 0x0003E9"), std::string::npos);
    EXPECT_LE(TimeMs(site[static_cast<size_t>(pageAck)]) - TimeMs(site[static_cast<size_t>(page)]), 500.0);
    const int answer = Find(site, "uplink C_RAND kind 9 ", pageAck);
    ASSERT_NE(answer, -1);
    EXPECT_NE(site[static_cast<size_t>(answer)].find("target 0x0003EA source 0x0003E9"), std::string::npos);
    // Answered as the call is shown, well before the answer time (the air's
    // slots give or take).
    const double answeredAfter = TimeMs(site[static_cast<size_t>(answer)]) - TimeMs(site[static_cast<size_t>(pageAck)]);
    EXPECT_LE(answeredAfter, 500.0);
    EXPECT_LT(answeredAfter, g_seen.answerSecs * 1000.0 - 1000) << g_seen.answerSecs;
    const int grant = Find(site, "sent PV_GRANT lpcn 2 ts 1 target 0x0003E9 source 0x0003EA", answer);
    ASSERT_NE(grant, -1);

    // Call control went through "Incoming" to "Payload" and is still there
    // when the run ends (the site's idle bursts are still confirming the
    // channel), the grant handed over once.
    std::vector<uint32_t> states;
    for (const auto& [ms, state] : g_seen.callStates) states.push_back(state);
    const std::vector<uint32_t> path = {T3_CS_STOPPED, T3_CS_INACTIVE, T3_CS_INCOMING, T3_CS_PAYLOAD};
    EXPECT_EQ(states, path);
    EXPECT_EQ(g_seen.grantsToPayload, 1u);
    EXPECT_EQ(g_seen.payloadTarget, 0x3E9u);
    // The application heard of the accepted page, of the grant, and of the
    // radio camping on the channel: 7, an individual call the radio did not
    // start and no ambient listening.
    EXPECT_EQ(g_seen.serviceEventCount, 3u);
    EXPECT_EQ(g_seen.serviceEvents, (std::vector<uint32_t>{0, 4, 7}));
    EXPECT_TRUE(g_seen.lossReasons.empty());
}

// The site's answers after the radio's request: queued at once (which ends
// the random access), queued again later (the call is still waiting), and
// the grant after the radio's first wait (10 s on this site) would have run
// out, before the wait restarted by the second queue answer does.
constexpr int kQueueAfterMs = 100;
constexpr int kQueueAgainAfterMs = 5000;
constexpr int kGrantAfterMs = 11500;

// The radio asks for a talkgroup call (C_RAND kind 1); the site queues it
// (C_ACKD of class 0x80), and again later, each of which restarts the
// radio's wait: the grant that comes after the first wait would have run
// out still takes call control from "Outgoing" to "Payload". The radio
// camps on the channel but nobody talks: once the channel is confirmed, the
// site's further idle bursts say it is empty, and the call ends (loss
// reason 6) back to "Inactive".
TEST(T3Scenario, TalkgroupCallQueuedThenGranted) {
    if (!Inner()) {
        mptways::RunAlone("RADIO_T3_SCENARIO=1");
        return;
    }
    g_seen = Seen{};
    g_seen.callCase = true;
    g_seen.talkgroupAfterMs = 500;
    const std::string air = SiteWith("  on rand 1 ackd=0xA0 delay=" + std::to_string(kQueueAfterMs) + "\n" +
                                     "  on rand 1 ackd=0xA0 delay=" + std::to_string(kQueueAgainAfterMs) + "\n" +
                                     "  on rand 1 grant=TV lpcn=2 ts=1 delay=" + std::to_string(kGrantAfterMs) +
                                     "\n");
    const mptways::BootLog b = BootAgainstSite("", 18, air);
    const std::vector<std::string> site = SiteLines(b);
    SCOPED_TRACE(Joined(site) + States());
    ASSERT_NE(g_seen.askedMs, 0u) << "never registered and idle";
    EXPECT_EQ(g_seen.waitSecs * 1000u, 10000u) << "the delays above assume the site's 10 s wait";

    const int request = Find(site, "uplink C_RAND kind 1 ");
    ASSERT_NE(request, -1);
    EXPECT_NE(site[static_cast<size_t>(request)].find("target 0x000009 source 0x0003E9"), std::string::npos);
    const int queued = Find(site, "sent C_ACKD reason 0xA0 ", request);
    ASSERT_NE(queued, -1);
    EXPECT_NE(site[static_cast<size_t>(queued)].find("target 0x0003E9"), std::string::npos);
    const int again = Find(site, "sent C_ACKD reason 0xA0 ", queued + 1);
    ASSERT_NE(again, -1);
    const int grant = Find(site, "sent TV_GRANT lpcn 2 ts 1 target 0x000009 source 0x0003E9", again);
    ASSERT_NE(grant, -1);
    EXPECT_GT(TimeMs(site[static_cast<size_t>(grant)]) - TimeMs(site[static_cast<size_t>(request)]),
              g_seen.waitSecs * 1000.0);
    EXPECT_EQ(Find(site, "uplink C_RAND kind 1 ", request + 1), -1) << "asked once";

    std::vector<uint32_t> states;
    for (const auto& [ms, state] : g_seen.callStates) states.push_back(state);
    const std::vector<uint32_t> path = {T3_CS_STOPPED, T3_CS_INACTIVE, T3_CS_OUTGOING, T3_CS_PAYLOAD,
                                        T3_CS_INACTIVE};
    EXPECT_EQ(states, path);
    EXPECT_EQ(g_seen.grantsToPayload, 1u);
    EXPECT_EQ(g_seen.payloadTarget, kTalkgroup);
    // The application heard of each queue answer, of the grant, of the radio
    // camping on the channel (7: the radio is the call's source) and of the
    // release (14); the one loss reason is the empty channel's.
    EXPECT_EQ(g_seen.serviceEventCount, 5u);
    EXPECT_EQ(g_seen.serviceEvents, (std::vector<uint32_t>{2, 2, 4, 7, 14}));
    EXPECT_EQ(g_seen.lossReasons, (std::vector<uint32_t>{6}));
}

// Unit 1002 dialled by its number, "1002" (the network's numeric dialling
// plan), through the trunked application (the dial request with its call
// service's class): the application hands the Tier III layer its call
// block, and the C_RAND asks
// for an individual voice call (kind 0) to 1002, not the default gateway;
// the site's rules for it (those of t3-site.air: wait, then the grant) take
// the radio to the payload channel, and the site's clear there (addressed
// to the radio) brings it back to the control channel.
TEST(T3Scenario, DialledIndividualCallReachesTheUnit) {
    if (!Inner()) {
        mptways::RunAlone("RADIO_T3_SCENARIO=1");
        return;
    }
    g_seen = Seen{};
    g_seen.callCase = true;
    g_seen.talkgroupAfterMs = 500;
    g_seen.dial = "1002";
    // The example's own rules for individual voice requests.
    std::string rules;
    std::istringstream example(mptways::Slurp(mptways::ExamplesDir() + "t3-site.air"));
    for (std::string line; std::getline(example, line);) {
        if (line.rfind("  on rand 0 ", 0) == 0) rules += line + "\n";
    }
    ASSERT_NE(rules.find("grant=PV"), std::string::npos) << rules;
    const std::string air = SiteWith(rules + "  at 4.5 clear 2 0x3E9 from=0x3EA channel=1\n");
    const mptways::BootLog b = BootAgainstSite("", 12, air);
    const std::vector<std::string> site = SiteLines(b);
    SCOPED_TRACE(Joined(site) + States());
    ASSERT_NE(g_seen.askedMs, 0u) << "never registered and idle";

    const int registered = Find(site, "sent C_ACKD reason 0x62 ");
    ASSERT_NE(registered, -1);
    const int request = Find(site, "uplink C_RAND kind ", registered);
    ASSERT_NE(request, -1);
    EXPECT_NE(site[static_cast<size_t>(request)].find("uplink C_RAND kind 0 "), std::string::npos);
    EXPECT_NE(site[static_cast<size_t>(request)].find("target 0x0003EA source 0x0003E9"), std::string::npos);
    EXPECT_EQ(Find(site, "0xFFFEC7"), -1);
    const int waitAnswer = Find(site, "sent C_ACKD reason 0xC1 ", request);
    ASSERT_NE(waitAnswer, -1);
    const int grant = Find(site, "sent PV_GRANT lpcn 2 ", waitAnswer);
    ASSERT_NE(grant, -1);
    EXPECT_NE(site[static_cast<size_t>(grant)].find("target 0x0003EA source 0x0003E9"), std::string::npos);
    EXPECT_EQ(g_seen.grantsToPayload, 1u);
    EXPECT_EQ(g_seen.payloadTarget, 0x0003EAu);
    std::vector<uint32_t> states;
    for (const auto& [ms, state] : g_seen.callStates) states.push_back(state);
    const std::vector<uint32_t> path = {T3_CS_STOPPED, T3_CS_INACTIVE, T3_CS_OUTGOING, T3_CS_PAYLOAD,
                                        T3_CS_INACTIVE};
    EXPECT_EQ(states, path);
    // The site ends the call on its channel; the radio is back on the
    // control channel at once (it asks to register there), not when the
    // carrier goes off (the application heard the grant, the radio camping
    // on the channel as the call's source and the release).
    const int clear = Find(site, "sent P_CLEAR", grant);
    ASSERT_NE(clear, -1);
    const int back = Find(site, "uplink C_RAND kind 14 ", clear);
    const int off = Find(site, "payload carrier 2 off", clear);
    ASSERT_NE(back, -1);
    EXPECT_TRUE(off == -1 || back < off);
    EXPECT_EQ(g_seen.serviceEvents, (std::vector<uint32_t>{4, 7, 14}));
}

}  // namespace

}  // namespace t3_scenario_test
