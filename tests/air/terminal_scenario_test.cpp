// A data terminal on the MAP27 link of the whole firmware, on the MPT1327
// site of the mpt-site configuration over the simulated air: the far end
// (sim/map27_peer.h) on the line of UART port index 1 speaks MAP27 with the
// "MAP27 task" and the data-terminal application protocol on top of it. In
// virtual time, one boot in a process of its own:
//   1. the link comes up; query 0 is answered with 0xB0: the own address
//      (prefix 1, ident 2001), the network identity, format 1;
//   2. a status send (0x80) to prefix 1, ident 300, status 5, is taken: the
//      protocol answers it (submitted or refused), never with a length or
//      content error;
//   3. the site's all-call at 6 s reaches the terminal as the calling
//      party's address (0xC5, prefix 1, ident 8191) and its end as the
//      address event 0x86 code 11;
//   4. a stun command: the next message (query 3) gets reason 3; the
//      revive lets query 3 through again (0xB2).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "plat/board.h"
#include "platform/board/board_devices.h"
#include "sim/air/air_world.h"
#include "sim/map27_peer.h"
#include "system/be_bytes.h"
#include "tests/air/mpt_ways.h"
#include "tests/air/terminal_far_end.h"
#include "tests/sim/screen_text.h"
#include "trunked_app/trkapp_posts.h"

namespace terminal_scenario_test {

namespace {

using namespace mptways;
using terminalfar::Bytes;
using terminalfar::Terminal;

void Stun(uint32_t command) {
    uint8_t record[TRKAPP_STUN_STATE_SIZE] = {};
    be::Put32(record, command);
    TRKAPP_PostStunState(record);
}

// The script, by air time once the link is up.
void Script(Terminal& t, uint64_t ms) {
    struct Step {
        uint64_t at_ms;
        void (*run)(Terminal&);
    };
    static const Step kSteps[] = {
        {5000, [](Terminal& x) { x.far.Send({0xB0, 0x00}); }},
        {5500, [](Terminal& x) { x.far.Send({0x80, 0x01, 0x01, 0x2C, 0x00, 0x05}); }},
        {12000, [](Terminal&) { Stun(0); }},
        {12500, [](Terminal& x) { x.far.Send({0xB0, 0x03}); }},
        {13500, [](Terminal&) { Stun(1); }},
        {14000, [](Terminal& x) { x.far.Send({0xB0, 0x03}); }},
    };
    while (t.step < std::size(kSteps) && ms >= kSteps[t.step].at_ms) kSteps[t.step++].run(t);
}

const Bytes* Find(const Terminal& t, uint8_t type, uint64_t from_ms = 0) {
    for (const auto& [ms, b] : t.rx) {
        if (ms >= from_ms && !b.empty() && b[0] == type) return &b;
    }
    return nullptr;
}

void Scenario() {
    Terminal terminal;
    terminal.script = &Script;
    BootLog record;
    const plat::RunEnd end = terminalfar::BootWithTerminal("terminal_scenario", terminal, SiteConfig(0),
                                                           Slurp(ExamplesDir() + "mpt-site.air"), 16, &record);
    EXPECT_EQ(end, plat::RunEnd::kTimeLimit) << "the boot runs to its time limit: " << plat::RunEndName(end);

    const std::string seen = terminalfar::Received(terminal);
    const Bytes* identity = Find(terminal, 0xB0);
    ASSERT_NE(identity, nullptr) << seen;
    ASSERT_EQ(identity->size(), 12u) << seen;
    EXPECT_EQ(Bytes(identity->begin(), identity->begin() + 4), (Bytes{0xB0, 0x01, 0x07, 0xD1})) << "prefix 1, 2001";
    EXPECT_EQ(Bytes(identity->begin() + 8, identity->end()), (Bytes{0xFE, 0x00, 0x00, 0xEF})) << "address format 1";

    for (const auto& [ms, b] : terminal.rx) {
        if (ms < 12000 && b.size() == 2 && b[0] == 0xB4) {
            EXPECT_EQ(b[1], 3) << "the status send is taken (submitted, or refused as not possible now): " << seen;
        }
    }

    const Bytes* caller = Find(terminal, 0xC5);
    ASSERT_NE(caller, nullptr) << seen;
    EXPECT_EQ(*caller, (Bytes{0xC5, 0x01, 0x1F, 0xFF, 0x00, 0x00})) << "the all-call's caller";
    const Bytes* ended = Find(terminal, 0x86);
    ASSERT_NE(ended, nullptr) << seen;
    EXPECT_EQ(*ended, (Bytes{0x86, 0x01, 0x07, 0xD1, 0x0B}));

    const Bytes* stunned = Find(terminal, 0xB4, 12000);
    ASSERT_NE(stunned, nullptr) << seen;
    EXPECT_EQ(*stunned, (Bytes{0xB4, 0x03})) << "stunned: not possible now";
    EXPECT_NE(Find(terminal, 0xB2, 13500), nullptr) << "revived: query 3 answered\n" << seen;
}

TEST(TerminalScenario, QueryStatusSendCallsAndStunOnTheMptSite) {
    if (std::getenv("RADIO_TERMINAL_SCENARIO") != nullptr) {
        Scenario();
        return;
    }
    RunAlone("RADIO_TERMINAL_SCENARIO=1");
}

// ---- the status requests' ends on the MPT1327 site

// The mpt-site station without its scripted all-call, acknowledging status
// messages to ident 300 only.
std::string StatusSiteAir() { return ExampleAirUntimed("mpt-site.air", "on RQQ") + "  on RQQ ident1=300 send ACK\n"; }

// The terminal's requests, by air time once the link is up (the radio
// registers at about 5 s).
constexpr uint64_t kStatusAt = 6000;       // status 5 to prefix 1, ident 300
constexpr uint64_t kShortStatusAt = 9000;  // short status of kind 2 to 0x0003EA
constexpr uint64_t kUnansweredAt = 12000;  // status 7 to ident 301, left unanswered

// The main display once the acknowledged status is over, before the short
// status (read off the panel model).
constexpr uint64_t kAfterStatusAt = 8500;
screentext::Dots g_after_status;

void StatusScript(Terminal& t, uint64_t ms) {
    static const std::pair<uint64_t, Bytes> kSteps[] = {
        {kStatusAt, {0x80, 0x01, 0x01, 0x2C, 0x00, 0x05}},
        {kShortStatusAt, {0x84, 0x00, 0x03, 0xEA, 0x00, 0x02}},
        {kUnansweredAt, {0x80, 0x01, 0x01, 0x2D, 0x00, 0x07}},
    };
    if (ms >= kAfterStatusAt && g_after_status.empty()) {
        plat::PanelModel::Frame frame;
        plat::Board().panel.Picture(&frame);
        g_after_status = screentext::DotsOf(frame);
    }
    while (t.step < std::size(kSteps) && ms >= kSteps[t.step].first) t.far.Send(kSteps[t.step++].second);
}

// The terminal's blocks of one type between two air times.
std::vector<Bytes> Between(const Terminal& t, uint8_t type, uint64_t from_ms, uint64_t to_ms) {
    std::vector<Bytes> out;
    for (const auto& [ms, b] : t.rx) {
        if (ms >= from_ms && ms < to_ms && !b.empty() && b[0] == type) out.push_back(b);
    }
    return out;
}

// The site's log lines with `what` between two air times (the lines carry
// "air SECONDS").
std::vector<std::string> SiteLines(const BootLog& record, const std::string& what, uint64_t from_ms,
                                   uint64_t to_ms) {
    std::vector<std::string> out;
    for (const std::string& l : record.log) {
        const size_t at = l.find(" air ");
        if (at == std::string::npos || l.find(what) == std::string::npos) continue;
        const uint64_t ms = static_cast<uint64_t>(std::stod(l.substr(at + 5)) * 1000);
        if (ms >= from_ms && ms < to_ms) out.push_back(l);
    }
    return out;
}

void StatusScenario() {
    Terminal terminal;
    terminal.script = &StatusScript;
    BootLog record;
    const plat::RunEnd end =
        terminalfar::BootWithTerminal("terminal_status_scenario", terminal, SiteConfig(0), StatusSiteAir(), 22, &record);
    EXPECT_EQ(end, plat::RunEnd::kTimeLimit) << "the boot runs to its time limit: " << plat::RunEndName(end);
    EXPECT_EQ(terminal.step, 3u) << "the link came up and every request went";

    const std::string seen = terminalfar::Received(terminal);
    const std::string site = LogText(record);
    const Bytes failed = {0xA6, 0x01, 0x07, 0xD1, 0x01};  // the own address (prefix 1, 2001), code 1

    // 1. The status goes to the site as RQQ with its number, once, and is
    // acknowledged; the acknowledgement reaches the application as the
    // request's outcome (status call type 8, outcome 0: ACK, from ident
    // 300). No MAP27 message answers a delivered status: the terminal hears
    // neither a refusal nor a failure.
    const std::vector<std::string> status = SiteLines(record, " read RQQ ", kStatusAt, kShortStatusAt);
    ASSERT_EQ(status.size(), 1u) << site;
    EXPECT_NE(status[0].find("read RQQ prefix=1 ident1=300 ident2=2001 status=5"), std::string::npos) << status[0];
    EXPECT_EQ(SiteLines(record, " answer ACK ", kStatusAt, kShortStatusAt).size(), 1u) << site;
    uint8_t ack[TRKAPP_POST_MAX_SIZE] = {};
    ASSERT_GE(TRKAPP_PostsOfKindForTest(TRKAPP_POST_ADDRESS_PAIRS, ack), 1u);
    EXPECT_EQ(be::Get16(ack), 8u) << "a status";
    EXPECT_EQ(be::Get32(ack + 4), 0u) << "ACK";
    EXPECT_TRUE(Between(terminal, 0xB4, kStatusAt, kShortStatusAt).empty()) << seen;
    EXPECT_TRUE(Between(terminal, 0xA6, kStatusAt, kShortStatusAt).empty()) << seen;
    // The main display showed the status as a call while it ran; its end
    // takes that picture away: the idle picture, not "Call" over 300.
    ASSERT_FALSE(g_after_status.empty());
    EXPECT_TRUE(screentext::Shows(g_after_status, "Trunked")) << site;
    EXPECT_FALSE(screentext::Shows(g_after_status, "Call"));
    EXPECT_FALSE(screentext::Shows(g_after_status, "300"));

    // 2. The MPT1327 layer offers no short status: the request is refused at
    // once, nothing goes on the air and the terminal is told the failure
    // with the own address.
    EXPECT_TRUE(SiteLines(record, " hear ", kShortStatusAt, kUnansweredAt).empty()) << site;
    EXPECT_EQ(Between(terminal, 0xA6, kShortStatusAt, kUnansweredAt), std::vector<Bytes>{failed}) << seen;

    // 3. A status nobody answers is sent until its attempt is spent; then
    // the terminal is told the failure.
    EXPECT_GE(SiteLines(record, " read RQQ prefix=1 ident1=301 ident2=2001 status=7", kUnansweredAt, 22000).size(),
              2u)
        << site;
    EXPECT_TRUE(SiteLines(record, " answer ACK ", kUnansweredAt, 22000).empty()) << site;
    EXPECT_EQ(Between(terminal, 0xA6, kUnansweredAt, 22000), std::vector<Bytes>{failed}) << seen;
    EXPECT_TRUE(Between(terminal, 0xB4, kShortStatusAt, 22000).empty()) << seen;
}

TEST(TerminalScenario, StatusRequestOutcomesOnTheMptSite) {
    if (std::getenv("RADIO_TERMINAL_STATUS_SCENARIO") != nullptr) {
        StatusScenario();
        return;
    }
    RunAlone("RADIO_TERMINAL_STATUS_SCENARIO=1");
}

}  // namespace

}  // namespace terminal_scenario_test
