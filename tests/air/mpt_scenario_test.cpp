// The MPT1327 scenario with the whole firmware: one boot of the radio in
// virtual time, provisioned from the mpt-site configuration, with a
// scripted control channel beside it, once on the simulated air (field
// 0x018C00 = 0) and once through the MAP27 codeword interface's peer
// (0x018C00 = 1; the start then switches console tracing on with the
// 108-byte limit). The station broadcasts its system on its control
// channel with ALOHA frames; the start begins trunking, the acquisition
// hunts, samples, selects and verifies the channel, registers (the RQR in
// a random-access slot, the ACK from the registration ident) and enters
// service with the area registered. Then the station offers a call (AHY):
// the radio alerts (ACKI), tells the application, the application answers
// (0x1035 with byte 1), the radio sends RQQ 0, the station acknowledges
// and assigns a traffic channel (GTC), which the radio enters (the entry
// is still a recording stand-in: the case checks that it was called).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "mpt1327/procedures/mpt_registration.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "mpt1327/stack/trk_address.h"
#include "plat/board.h"
#include "plat/hooks.h"
#include "plat/kernel.h"
#include "sim/air/air_world.h"
#include "sim/provision.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "trunked_app/map27/map27_task.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"
#include "tests/air/mpt_ways.h"
#include "tests/trunking/trk_fixture.h"

namespace mpt_scenario_test {

namespace {

using namespace mptways;

constexpr uint16_t kCaller = 300;     // who calls the radio (prefix 1)
constexpr uint16_t kTraffic = 105;    // the traffic channel the station assigns

// The station's script: the registration answer of mpt-site.air, the call
// offered at `offer_s` seconds of air time (bit 46: the radio alerts the
// user), the answer's acknowledgement and the traffic channel. As a system
// controller does, the station answers a request in a later slot (turn
// 110 ms) and its ALOHAs tell the radios to wait three slots for the
// answer before they repeat a request.
std::string Script(const char* kind, double offer_s) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "%s id=2 freq=424262500 uplink=414262500 sys=0x10C9 chan=101 sync=0xC4D7 level=-60 frame=2 wait=3 turn=110\n"
                  "  on RQR send ACK ident1=8185 ident2=2001\n"
                  "  at %.1f send AHY prefix=1 ident1=2001 ident2=%u b46=1\n"
                  "  on RQQ send ACK\n"
                  "  on RQQ send GTC chan=%u ident1=2001 ident2=%u\n",
                  kind, offer_s, kCaller, kTraffic, kCaller);
    return text;
}

// ---- what the boot showed

struct Seen : mptways::BootLog {
    uint64_t incoming_ms = 0;                           // the application told of the call
    uint64_t entered_ms = 0;                            // the traffic channel entered
    uint32_t entered = 0;
    bool in_payload = false;                            // the call state Payload at the last look
    bool registered = false;                            // the area in the registered list in service
    uint8_t incoming[TRKAPP_POST_MAX_SIZE] = {};
    std::vector<std::string> trace;                     // console trace lines (texts), in order
    uint32_t trace_read = 0;                            // lines of the "MAP27 task" read so far
    uint64_t registered_ms = 0;
    uint64_t stop_in_service_ms = 0;                    // ends the boot that long after registering (0 = no)
    bool trace_on = false;                              // console tracing, as in service
    uint16_t trace_limit = 0;
    uint32_t queued_link_down = 0;                      // most blocks the "MAP27 task" held, its link down
    uint64_t queued_link_down_us = 0;                   // air time it first held one
    uint64_t cut_from_us = 0, cut_until_us = 0;         // the MAP27 line's cut (air time)
    uint64_t registering_us = 0;                        // air time the acquisition entered Reg_St
};
// The MAP27 line is cut for this long (us; 0: never) from the moment the
// acquisition enters system verification, just before registering.
uint64_t g_cut_for_us = 0;
Seen g_seen;

// The traffic channel's entries: the call state turning to Payload.
void WatchCallState(uint64_t now) {
    const bool payload = MPT_GetCallState() == MPT_CALL_PAYLOAD;
    if (payload && !g_seen.in_payload && g_seen.entered++ == 0) g_seen.entered_ms = now;
    g_seen.in_payload = payload;
}

// The application's answer to the offered call: 0x1035 with byte 1.
void Answer() {
    struct {
        OS_Message header;
        uint8_t body[4];
    } m{{sizeof m, 0x1035, OS_MSG_KIND_QUEUED}, {1, 0, 0, 0}};
    OS_PostMessage(OS_TASK_MPT, &m.header);
}

// The console trace lines the "MAP27 task" took since the last read, their
// texts without time stamp and line end.
void ReadTrace() {
    const uint32_t count = MAP27_GetTraceLineCount();
    const uint32_t kept = count < MAP27_KEPT_LINES ? count : MAP27_KEPT_LINES;
    for (uint32_t i = 0; i < kept; ++i) {
        if (count - kept + i < g_seen.trace_read) continue;
        char text[MAP27_KEPT_LINE_BYTES + 1];
        const uint32_t n = MAP27_GetTraceLine(i, text, sizeof text);
        g_seen.trace.push_back(trktest::TraceText(std::string(text, n)));
    }
    g_seen.trace_read = count;
}

// Watches the radio every tick above every task: the registered area in
// service, the call offer (answered once), the traffic channel's entry
// (the boot then ends a second later). The acquisition's states come from
// the machine itself (OnAcqState): the channel check on a channel the
// receiver is already tuned to ends within a tick.
void Watch(cyg_addrword_t) {
    for (;;) {
        const uint64_t now = OS_GetTimeMs();
        const uint32_t state = TRK_GetAcqState();
        const uint16_t area = MPT_RegistrationStateForTest()->area & ~MPT_AREA_PENDING;
        if (state == Svc_St && MPT_IsRegisteredArea(area) != 0 && !g_seen.registered) {
            g_seen.registered = true;
            g_seen.registered_ms = now;
            g_seen.trace_on = TRK_IsTraceEnabled();
            g_seen.trace_limit = TRK_GetTraceLengthLimit();
        }
        if (g_seen.incoming_ms == 0 &&
            TRKAPP_PostsOfKindForTest(TRKAPP_POST_INCOMING_CALL, g_seen.incoming) != 0) {
            g_seen.incoming_ms = now;
            Answer();
        }
        ReadTrace();
        WatchCallState(now);
        MAP27_LinkView link{};
        MAP27_GetLinkView(&link);
        if (link.state != 2 && link.queued > g_seen.queued_link_down) {
            if (g_seen.queued_link_down == 0) g_seen.queued_link_down_us = mptways::g_world->clock().Now();
            g_seen.queued_link_down = link.queued;
        }
        if (state == Reg_St && g_seen.registering_us == 0) g_seen.registering_us = mptways::g_world->clock().Now();
        if (g_cut_for_us != 0 && g_seen.cut_from_us == 0 && state == VSys_St) {
            g_seen.cut_from_us = mptways::g_world->clock().Now();
            g_seen.cut_until_us = g_seen.cut_from_us + g_cut_for_us;
            mptways::g_world->map27_peer()->CutLine(g_seen.cut_from_us, g_seen.cut_until_us);
        }
        const bool entered = g_seen.entered_ms != 0 && now >= g_seen.entered_ms + 1000;
        const bool served = g_seen.stop_in_service_ms != 0 && g_seen.registered &&
                            now >= g_seen.registered_ms + g_seen.stop_in_service_ms;
        if (entered || served) {
            plat::RequestStop();
            return;
        }
        cyg_thread_delay(1);
    }
}

void StartWatch() { mptways::StartWatch(&Watch, "scenario watch"); }

// One boot (see mptways::Boot); the watcher ends it earlier (see Watch).
plat::RunEnd Boot(const std::filesystem::path& dir, const std::string& config_text, const std::string& air_text,
                  uint64_t limit_s, uint64_t stop_in_service_ms = 0) {
    g_seen = Seen{};
    g_seen.stop_in_service_ms = stop_in_service_ms;
    return mptways::Boot(dir, config_text, air_text, limit_s, &g_seen, &StartWatch);
}

class MptScenario : public testing::TestWithParam<Way> {};

// The acquisition's states in order of first entry.
std::vector<uint32_t> StatesEntered() {
    std::vector<uint32_t> out;
    for (const auto& s : g_seen.states) {
        if (std::find(out.begin(), out.end(), s.second) == out.end()) out.push_back(s.second);
    }
    return out;
}

// Whether the console trace has this line (text).
bool Traced(const std::string& text) {
    return std::find(g_seen.trace.begin(), g_seen.trace.end(), text) != g_seen.trace.end();
}

// The stations' log lines with this text.
std::vector<std::string> LogLines(const std::string& what) {
    std::vector<std::string> out;
    for (const std::string& l : g_seen.log) {
        if (l.find(what) != std::string::npos) out.push_back(l);
    }
    return out;
}

// The scenario's boot and checks.
void Scenario(const Way& way) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("mpt-scenario-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    const plat::RunEnd end = Boot(dir, SiteConfig(way.external), Script(way.station_kind, 8.0), 30);
    std::filesystem::remove_all(dir);
    EXPECT_NE(end, plat::RunEnd::kResetEntry) << "a fatal stop";

    // Hunt, sample and select the channel, verify the system, register.
    const std::vector<uint32_t> states = StatesEntered();
    const std::vector<uint32_t> path = {Huntg_St, ChSelected_St, VSys_St, Reg_St};
    auto at = states.begin();
    for (uint32_t want : path) {
        at = std::find(at, states.end(), want);
        EXPECT_NE(at, states.end()) << "never entered state " << want;
        if (at == states.end()) return;
    }
    // The request heard from the radio (prefix 1, ident 2001), answered by
    // the registration ident.
    const std::vector<std::string> rqr = LogLines(" hear RQR 81 3E 8C 54 ");
    EXPECT_FALSE(rqr.empty()) << "no registration request heard";
    if (rqr.empty()) return;
    if (way.external == 0) {
        EXPECT_NE(rqr[0].find(" in random-access slot "), std::string::npos) << rqr[0];
    }
    EXPECT_FALSE(LogLines(" answer ACK 81 FF CC 20 FA 20").empty()) << "ACK from 8185 to 2001";

    // Over the air the radio registers at its first request. Through the
    // codeword interface the MAP27 line (9600 bit/s, the radio's 40 ms
    // service tick) delays the request and the answer by some 100 ms each,
    // so the radio may repeat the request once before the answer arrives.
    EXPECT_GE(LogLines(" hear RQR ").size(), 1u);
    EXPECT_LE(LogLines(" hear RQR ").size(), way.external != 0 ? 2u : 1u) << "registered at the first request";
    EXPECT_TRUE(g_seen.registered) << "in service with the area registered";
    // The offered call: the radio alerts, the application is told and
    // answers, RQQ 0 goes out, the station acknowledges and assigns the
    // traffic channel, which the radio enters.
    EXPECT_FALSE(LogLines(" send AHY ").empty());
    EXPECT_FALSE(LogLines(" hear ACKI ").empty()) << "alerting";
    EXPECT_NE(g_seen.incoming_ms, 0u) << "the application was not told";
    // The incoming-call record: a speech call (d 0) from prefix 1 ident 300,
    // the user alerted.
    const uint8_t* r = g_seen.incoming;
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 0);
    const TRK_PackedAddress caller = TRK_PackAddress(TRK_AddressParts{TRK_ADDRESS_FORMAT_MPT1327, 1, kCaller});
    EXPECT_EQ(be::Get32(r + 8), caller.format);
    EXPECT_EQ(be::Get32(r + 12), caller.value);
    EXPECT_EQ(r[66], 1) << "alerted";
    const std::vector<std::string> rqq = LogLines(" hear RQQ ");
    EXPECT_EQ(rqq.size(), 1u) << "one answer, acknowledged";
    if (!rqq.empty()) {
        EXPECT_EQ(FieldOf(rqq[0], " hear RQQ ") & 0x1F, 0u) << "status 0 (answer): " << rqq[0];
    }
    EXPECT_EQ(LogLines(" answer ACK 81 FF F4 ").size(), 1u) << "the answer acknowledged";
    EXPECT_EQ(LogLines(" answer GTC ").size(), 1u);
    EXPECT_EQ(g_seen.entered, 1u) << "the traffic channel was not entered";
    EXPECT_EQ(end, plat::RunEnd::kStopped) << plat::RunEndName(end);
    // The codeword interface's start switches console tracing on (108-byte
    // lines); over the air it stays off.
    EXPECT_EQ(g_seen.trace_on, way.external != 0);
    if (way.external != 0) {
        EXPECT_EQ(g_seen.trace_limit, 108u);
        // The channel sampled and selected at its level, busy (carrier and
        // identity), the system verified, the registration accepted.
        EXPECT_TRUE(Traced("SIGNAL ABOVE L0 THRESHOLD"));
        EXPECT_TRUE(Traced("HuntOK Huntg_St CH=0101"));
        EXPECT_TRUE(Traced("ChBusy ChSelected_St"));
        EXPECT_TRUE(Traced("SysOK VSys_St"));
        EXPECT_TRUE(Traced("RegOK Reg_St"));
        EXPECT_TRUE(Traced("SA Svc_St"));
    }
    if (::testing::Test::HasFailure()) {
        for (const std::string& l : g_seen.log) std::printf("station: %s\n", l.c_str());
    }
}

TEST_P(MptScenario, RegistersThenAnswersAnOfferedCallOntoItsTrafficChannel) {
    const Way& way = GetParam();
    if (way.open_fault != nullptr) GTEST_SKIP() << way.open_fault;
    if (std::getenv("RADIO_MPT_SCENARIO") != nullptr) {
        Scenario(way);
        return;
    }
    RunAlone("RADIO_MPT_SCENARIO=1");
}

INSTANTIATE_TEST_SUITE_P(Ways, MptScenario, testing::ValuesIn(kWays), WayName);

}  // namespace

namespace {

// ---- site acquisition from nothing, with the MPT1327 stack against the
// scripted control channel (through the codeword interface's peer, console
// tracing on)

// The mpt-site configuration over the codeword interface with no MPT1327
// hunt candidate (the three configured ones belong to the other protocol)
// and the repeat-preferred switch off, so the radio knows no site.
std::string NoSiteKnownConfig() {
    std::string text = SiteConfig(1);
    const std::pair<const char*, const char*> edits[] = {
        {"\n0x016D02[0..2] = 1\n", "\n0x016D02[0..2] = 2\n"},
        {"\n0x016C01[0..1] = 0 ", "\n0x016C01[0] = 0\n0x016C01[1] = 1 "},
    };
    for (const auto& [from, to] : edits) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, std::strlen(from), to);
    }
    return text;
}

std::string SiteStation() {
    return "map27-peer id=2 freq=424262500 uplink=414262500 sys=0x10C9 chan=101 sync=0xC4D7 level=-60 frame=2 "
           "wait=3 turn=110\n"
           "  on RQR send ACK ident1=8185 ident2=2001\n";
}

// The hunt procedures in the order they first ran (the comprehensive hunt
// goes in parts, a preferred hunt between them).
std::vector<std::string> HuntLines() {
    std::vector<std::string> out;
    for (const std::string& l : g_seen.trace) {
        for (const char* h : {"SING CH HUNT", "ADJ HUNT", "PREF HUNT", "COMP HUNT"}) {
            if (l.rfind(h, 0) == 0 && std::find(out.begin(), out.end(), h) == out.end()) out.push_back(h);
        }
    }
    return out;
}


// A radio that knows no site hunts through the single-channel, adjacent-site
// and preferred hunts to the comprehensive hunt, which finds the station's
// channel; the channel is checked, the system verified, the radio registers
// and enters service, which stores the control channel as a candidate. The
// next start (the trunked start is a full one: the current pair cleared)
// finds it again as the stored candidate, in the preferred hunt. One boot
// per process (see RunAlone), the data folder kept between them.
TEST(MptSiteAcquisition, FromNothingToServiceThenTheStoredCandidateAtTheNextStart) {
    const char* phase = std::getenv("RADIO_MPT_SCENARIO");
    const char* folder = std::getenv("RADIO_MPT_SCENARIO_DIR");
    if (phase != nullptr && folder != nullptr) {
        const bool first = std::string(phase) == "1";
        const plat::RunEnd end = Boot(folder, first ? NoSiteKnownConfig() : "", SiteStation(), 60, 3000);
        EXPECT_EQ(end, plat::RunEnd::kStopped) << plat::RunEndName(end);
        if (first) {
            EXPECT_EQ(HuntLines(), (std::vector<std::string>{"SING CH HUNT", "ADJ HUNT", "PREF HUNT", "COMP HUNT"}));
            EXPECT_TRUE(Traced("PREF HUNT CH=0000")) << "no candidate";
        } else {
            // The stored candidate is hunted first; its stream reaches the
            // radio over the MAP27 line some 100 ms after the interface
            // starts, so the comprehensive hunt may come between.
            const std::vector<std::string> hunts = HuntLines();
            ASSERT_GE(hunts.size(), 3u);
            EXPECT_EQ(std::vector<std::string>(hunts.begin(), hunts.begin() + 3),
                      (std::vector<std::string>{"SING CH HUNT", "ADJ HUNT", "PREF HUNT"}));
            EXPECT_TRUE(Traced("PREF HUNT CH=0101")) << "the stored candidate";
            EXPECT_TRUE(Traced("HUNT SELECTION CH=0101 RSSI=-0060"));
        }
        EXPECT_TRUE(Traced("HuntOK Huntg_St CH=0101"));
        EXPECT_TRUE(Traced("SysOK VSys_St")) << "the system verified";
        EXPECT_TRUE(Traced("RegOK Reg_St"));
        EXPECT_TRUE(Traced("SA Svc_St"));
        EXPECT_TRUE(g_seen.registered) << "in service with the area registered";
        EXPECT_GE(LogLines(" hear RQR ").size(), 1u);
        EXPECT_LE(LogLines(" hear RQR ").size(), 2u) << "at most one repeat while the answer is on the line";
        if (HasFailure()) {
            for (const std::string& l : g_seen.trace) std::printf("trace: %s\n", l.c_str());
            for (const std::string& l : g_seen.log) std::printf("station: %s\n", l.c_str());
        }
        return;
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("mpt-site-acquisition-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    RunAlone("RADIO_MPT_SCENARIO=1 RADIO_MPT_SCENARIO_DIR=" + dir.string());
    RunAlone("RADIO_MPT_SCENARIO=2 RADIO_MPT_SCENARIO_DIR=" + dir.string());
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// ---- the codeword interface's MAP27 line cut while the radio registers

// The mpt-site scenario through the codeword interface with the MAP27 line
// cut for 1.5 s as the radio verifies the system: the far end's LR resets
// the radio's link as the line goes, and nothing passes until it comes
// back. The stream the radio already holds keeps it on the channel, so it
// begins registering meanwhile: its requests (0x6800 blocks) wait in the
// "MAP27 task" while the link is down and go out as LTs once it is
// connected again (behind the trace lines queued before them); the station
// hears them only then and answers, and the registration completes.
TEST(MptCodewordLink, RequestsWaitingWhileTheLinkResetsGoOutOnceConnected) {
    if (std::getenv("RADIO_MPT_SCENARIO") == nullptr) {
        RunAlone("RADIO_MPT_SCENARIO=1");
        return;
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("mpt-codeword-link-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    g_cut_for_us = 1500000;
    const plat::RunEnd end = Boot(dir, SiteConfig(1), SiteStation(), 20, 1000);
    g_cut_for_us = 0;
    std::filesystem::remove_all(dir);
    const uint64_t cut_from = g_seen.cut_from_us, cut_until = g_seen.cut_until_us;
    ASSERT_NE(cut_from, 0u) << "the system never verified";
    EXPECT_EQ(end, plat::RunEnd::kStopped) << plat::RunEndName(end);

    // The line's cut and the link's reset and return, in order.
    const auto index = [](const std::string& what) {
        const auto at = std::find_if(g_seen.log.begin(), g_seen.log.end(),
                                     [&](const std::string& l) { return l.find(what) != std::string::npos; });
        return at - g_seen.log.begin();
    };
    const auto end_of_log = static_cast<std::ptrdiff_t>(g_seen.log.size());
    const auto active = index(": codeword interface active"), cut = index(": line cut"),
               restored = index(": line restored");
    ASSERT_LT(restored, end_of_log);
    EXPECT_LT(active, cut);
    EXPECT_LT(cut, restored);
    const auto up_again = std::find(g_seen.log.begin() + restored, g_seen.log.end(), "map27-peer 2: link up");
    EXPECT_NE(up_again, g_seen.log.end()) << "the link came back";

    // The radio began registering while the line was cut, and its blocks
    // (trace lines and requests) waited in the "MAP27 task" with the link
    // down.
    EXPECT_GE(g_seen.registering_us, cut_from);
    EXPECT_LT(g_seen.registering_us, cut_until);
    EXPECT_GE(g_seen.queued_link_down, 1u);
    EXPECT_GE(g_seen.queued_link_down_us, cut_from);
    EXPECT_LT(g_seen.queued_link_down_us, cut_until);
    // None was heard before the line came back; they were, once connected,
    // and answered; the radio registered.
    const std::vector<std::string> rqr = LogLines(" hear RQR 81 3E 8C 54 ");
    ASSERT_FALSE(rqr.empty()) << "no registration request heard";
    for (const std::string& l : rqr) {
        unsigned long long s = 0, us = 0;
        ASSERT_EQ(std::sscanf(l.c_str(), "map27-peer %*u: air %llu.%llu", &s, &us), 2) << l;
        EXPECT_GE(s * 1000000 + us, cut_until) << l;
    }
    EXPECT_FALSE(LogLines(" answer ACK 81 FF CC 20 FA 20").empty()) << "ACK from 8185 to 2001";
    EXPECT_TRUE(g_seen.registered) << "in service with the area registered";
    EXPECT_TRUE(Traced("RegOK Reg_St"));
    if (HasFailure()) {
        for (const std::string& l : g_seen.log) std::printf("station: %s\n", l.c_str());
        for (const std::string& l : g_seen.trace) std::printf("trace: %s\n", l.c_str());
        for (const auto& [ms, state] : g_seen.states) {
            std::printf("state: %llu ms %u\n", static_cast<unsigned long long>(ms), state);
        }
    }
}

}  // namespace

}  // namespace mpt_scenario_test
