// The vote scan's diagnostic lines as a port receives them: the control
// message switches each kind and names the port, member lines round the
// level and name the member's state and type, SC lines come one rotation per
// period (every one with period 0), and the timing lines measure virtual
// time.
#include "callproc/scan/cp_vote_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callproc/scan/cp_vote_members.h"
#include "callproc/scan/cp_vote_mode.h"
#include "drivers/port.h"
#include "platform/board/dsp_model.h"
#include "system/os_ptr32.h"
#include "tests/callproc/transmit/tx_support.h"
#include "tests/radio_hw/rf_support.h"

namespace cp_vote_trace_test {

namespace {

using namespace txtest;

// Two capture ports: what each was given, as text.
std::string g_out[2];
uint32_t WriteA(PORT_Port*, const uint8_t* d, uint16_t n) {
    g_out[0].append(reinterpret_cast<const char*>(d), n);
    return n;
}
uint32_t WriteB(PORT_Port*, const uint8_t* d, uint16_t n) {
    g_out[1].append(reinterpret_cast<const char*>(d), n);
    return n;
}
PORT_Ops g_ops[2];
PORT_Port g_ports[2];

std::string Take(int port) {
    std::string s;
    s.swap(g_out[port]);
    return s;
}

void Control(uint32_t selector, uint8_t on, uint32_t period = 0, int port = 0) {
    struct {
        OS_Message header;
        uint32_t selector;
        uint8_t on, pad[3];
        uint32_t period;
        uint32_t port;
    } m{};
    m.header = OS_Message{sizeof m, 0x1855, OS_MSG_KIND_QUEUED};
    m.selector = selector;
    m.on = on;
    m.period = period;
    m.port = OS_PtrToU32(&g_ports[port]);
    CP_ScanTraceControl(&m.header);
}

void SetLevel(int16_t level, bool readable = true) {
    plat::Board().dsp.rf().level = static_cast<uint16_t>(level);
    plat::Board().dsp.rf().level_status = readable ? 0 : 1;
}

// The default configuration's list 0 as the vote list (eight members).
void Start() {
    StartTransmitSide();
    CP_ScanTraceResetForTest();
    CP_VoteModeResetForTest();
    CP_VoteBuildList();
    g_ops[0] = PORT_Ops{};
    g_ops[0].write = WriteA;
    g_ops[1] = PORT_Ops{};
    g_ops[1].write = WriteB;
    PORT_InitHeader(&g_ports[0], 1, &g_ops[0]);
    PORT_InitHeader(&g_ports[1], 2, &g_ops[1]);
    Take(0);
    Take(1);
    SetLevel(-900);
}

void Finish() {
    CP_ScanTraceResetForTest();
    CP_VoteFreeList();
}

TEST(VoteTrace, MemberLinesRoundTheLevelAndNameStateAndType) {
    const Result r = OnTx([] {
        Start();
        CP_ScanTraceStatus(3, -1075, 1);
        EXPECT_EQ(Take(0), "") << "VC lines are off";
        Control(1, 1);
        struct Case {
            const char* name;
            void (*line)();
            const char* text;
        };
        const Case cases[] = {
            {"half up", [] { CP_ScanTraceStatus(3, -1075, 1); }, "VC:03:V:108:A:N:01\r"},
            {"below half", [] { CP_ScanTraceStatus(3, -1074, 2); }, "VC:03:V:107:P:N:01\r"},
            {"no level", [] { CP_ScanTraceStatus(7, -2000, 3); }, "VC:07:V:200:S:N:01\r"},
            {"unqualified", [] { CP_ScanTraceStatusUnqualified(4, -1000); }, "VC:04:I:100:U:N:01\r"},
            {"no result", [] { CP_ScanTraceStatusNone(4, -1000); }, "VC:04:?:100:U:N:01\r"},
            {"receiver level", [] { CP_ScanTraceStatusNow(2, 9); }, "VC:02:V:090:U:N:01\r"},
        };
        for (const Case& c : cases) {
            c.line();
            EXPECT_EQ(Take(0), c.text) << c.name;
        }
        // A reference level shows as "I"; no readable level, no line.
        CP_VoteSetReference(2, -850);
        Take(0);
        CP_ScanTraceStatus(2, -850, 1);
        EXPECT_EQ(Take(0), "VC:02:V:085:A:I:01\r");
        SetLevel(-900, false);
        CP_ScanTraceStatusNoneNow(2);
        EXPECT_EQ(Take(0), "");
        Finish();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The members with a reference level, one digit each at column 3 + index;
// the ranking from the best member down.
TEST(VoteTrace, ReferenceAndRankingLines) {
    const Result r = OnTx([] {
        Start();
        Control(5, 1);
        Control(6, 1);
        CP_VoteSetReference(2, -850);
        EXPECT_EQ(Take(0), "IC:  2       \r");
        CP_VoteSetReference(0, -900);
        EXPECT_EQ(Take(0), "IC:0 2       \r");
        CP_VoteClearReference(2);
        EXPECT_EQ(Take(0), "IC:0         \r");
        CP_VoteClearReference(0);
        Take(0);
        CP_ScanMarkEntry(1, 1, -700);
        CP_ScanMarkEntry(4, 1, -600);
        CP_ScanMarkEntry(3, 1, -800);
        CP_VoteRank();
        EXPECT_EQ(Take(0), "CR:413       \r");
        Finish();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(VoteTrace, PeriodicLinesOneRotationPerPeriodOrAllWithoutPeriod) {
    const Result r = OnTx([] {
        Start();
        auto rotation = [] {
            for (uint16_t i : {0, 1, 2}) CP_ScanTracePeriodic(i, true, i == 1);
            return Take(0);
        };
        // Period 0: every line, every time.
        Control(3, 1, 0);
        const std::string all = "SC:00:I:090:U:N:01\rSC:01:V:090:U:N:01\rSC:02:I:090:U:N:01\r";
        EXPECT_EQ(rotation(), all);
        EXPECT_EQ(rotation(), all);
        // A period: the first rotation, then nothing until the period ends.
        Control(3, 1, 2);
        EXPECT_EQ(rotation(), all);
        EXPECT_EQ(rotation(), "");
        EXPECT_EQ(rotation(), "");
        Pass(2100);
        Pass(0);
        OS_Message period{sizeof(OS_Message), CP_EVT_TRACE_PERIOD, OS_MSG_KIND_QUEUED};
        bool posted = false;
        for (uint16_t n : g_cp) posted = posted || n == CP_EVT_TRACE_PERIOD;
        EXPECT_TRUE(posted) << "the period timer posts its event";
        CP_ScanTraceOnPeriod(&period);
        EXPECT_EQ(rotation(), all);
        // Switched off: no lines.
        Control(3, 0);
        EXPECT_EQ(rotation(), "");
        Finish();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(VoteTrace, ControlNamesThePortAndSwitchesOneKind) {
    const Result r = OnTx([] {
        Start();
        Control(1, 1, 0, 0);
        CP_ScanTraceCurrent(5);
        CP_ScanTraceStatus(1, -900, 1);
        EXPECT_EQ(Take(0), "VC:01:V:090:A:N:01\r");
        // Selector 8: only the port changes.
        Control(8, 1, 0, 1);
        CP_ScanTraceCurrent(5);
        CP_ScanTraceVoteTime(1);
        CP_ScanTraceVoteTime(0);
        CP_ScanTraceStatus(1, -900, 1);
        EXPECT_EQ(Take(0), "");
        EXPECT_EQ(Take(1), "VC:01:V:090:A:N:01\r");
        // Switching VS on writes the line at once.
        Control(7, 1, 0, 1);
        EXPECT_EQ(Take(1), "VS:Voting System Unknown\r");
        Finish();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(VoteTrace, TimingLinesMeasureVirtualTime) {
    const Result r = OnTx([] {
        Start();
        Control(2, 1);
        Control(0, 1);
        CP_ScanTraceVoteTime(1);
        Pass(250);
        CP_ScanTraceVoteTime(1);  // a start while one is pending is ignored
        Pass(100);
        CP_ScanTraceVoteTime(0);
        const std::string vt = Take(0);
        ASSERT_EQ(vt.size(), 8u);
        const int ms = std::stoi(vt.substr(3, 4));
        EXPECT_GE(ms, 340);
        EXPECT_LE(ms, 380);

        // Channel time: start, end mark, then the line at kind 2; the
        // release time counts from that end.
        CP_ScanTraceChannelTime(0);
        Pass(100);
        CP_ScanTraceChannelTime(1);
        Pass(200);
        CP_ScanTraceChannelTime(2);
        const std::string ct = Take(0);
        ASSERT_EQ(ct.size(), 8u);
        EXPECT_EQ(ct.substr(0, 3), "CT:");
        EXPECT_LE(std::stoi(ct.substr(3, 4)), 130);
        Pass(500);
        CP_ScanTraceReleaseTime();
        const std::string rt = Take(0);
        ASSERT_EQ(rt.size(), 10u);
        EXPECT_GE(std::stoi(rt.substr(3, 6)), 680);

        // The rate line: samples over more than a second.
        Control(4, 1);
        for (int i = 0; i < 21; ++i) {
            CP_ScanTraceRate();
            Pass(50);
        }
        CP_ScanTraceRate();
        const std::string sr = Take(0);
        ASSERT_EQ(sr.substr(0, 3), "SR:");
        EXPECT_NEAR(std::stoi(sr.substr(3, 2)), 20, 2);
        Finish();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace cp_vote_trace_test
