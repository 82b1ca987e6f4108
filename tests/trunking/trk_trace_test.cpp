// Trunking trace lines (format, gates, hunt events, state-machine, call-state
// and service lines, posted records) as the "MAP27 task" receives them, and
// the "DMR_MPT_TRUNK_QOS" journal record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "drivers/driver_support.h"
#include "location/gps/gps_driver.h"
#include "radio_hw/txrx_ctrl.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_time.h"
#include "system/smlog.h"
#include "system/syserr.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/map27/map27_task.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_level.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_trace.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_acq.h"
#include "trunking/hunting/trk_candidates.h"
#include "trunking/hunting/trk_hunt.h"

namespace trk_trace_test {

namespace {

using drvtest::OnBoard;

// The gates: trace switch word, option byte D, length limit.
void Gates(uint16_t switches, uint8_t option_d, uint16_t limit) {
    TRK_SetTraceSwitches(switches);
    TRK_ClearOptionBitsD(0xFF);
    TRK_SetOptionBitsD(option_d);
    TRK_SetTraceLengthLimit(limit);
}
void AllOpen() { Gates(0x0002, 0x04, 81); }

// Hands out the lines of the "MAP27 task" (Lines()).
trktest::TraceReader g_trace;

// A boot with the task queues the lines pass through ("CP task", "MAP27
// task"; no task threads) and every trace state as at start.
drvtest::Result OnTrace(std::function<void()> body) {
    return OnBoard([&body] {
        boardstart::InitTaskQueue(OS_TASK_MAP27);
        MAP27_ResetForTest();
        g_trace.Restart();
        TRK_TraceResetForTest();
        TRK_StateResetForTest();
        TRK_AcqResetForTest();
        TRK_HuntResetForTest();
        TRK_CandidatesResetForTest();
        Gates(0, 0, 0);
        SYSERR_ResetForTest();
        body();
    });
}

void Check(const drvtest::Result& r) {
    const SYSERR_CrashRecord& c = spine::Crash();
    EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info << std::hex << ", return addresses "
                          << c.back_trace[0] << " " << c.back_trace[1] << " " << c.back_trace[2];
}

// The lines the "MAP27 task" took since the last call (the tests run its
// messages themselves: no task threads).
std::vector<std::string> Lines() { return g_trace.Lines(); }

// "05 " and the time stamp of now.
std::string Head() {
    char b[TRK_TRACE_HEAD_BYTES];
    TRK_FormatTraceLine(b);
    return std::string(b, sizeof b);
}
// A whole line as written now.
std::string Line(const std::string& text) { return Head() + text + " \r"; }

std::string Text(char* begin, char* end) { return std::string(begin, end); }

TEST(TrkTraceFormat, DigitWritersPrefixTimeStampAndLineEnd) {
    char b[32];
    struct Hex {
        uint32_t value;
        const char* text;
    };
    for (const Hex& c : {Hex{0, "0000"}, Hex{0xBEEF, "beef"}, Hex{0x1234A, "234a"}, Hex{0x0A0, "00a0"}}) {
        EXPECT_EQ(Text(b, TRK_FormatHex4(b, c.value)), c.text) << c.value;
    }
    for (const Hex& c : {Hex{0, "0000"}, Hex{42, "0042"}, Hex{9999, "9999"}, Hex{10000, "0000"},
                         Hex{123456, "0000"}}) {
        EXPECT_EQ(Text(b, TRK_FormatDec4(b, c.value)), c.text) << c.value;
    }
    struct Stamp {
        uint64_t ms;
        const char* text;
    };
    for (const Stamp& c : {Stamp{0, "0000.000 "}, Stamp{7, "0000.007 "}, Stamp{42'070, "0042.070 "},
                           Stamp{9'999'999, "9999.999 "}, Stamp{10'000'000, "0000.000 "},
                           Stamp{123'456'789, "3456.789 "}}) {
        EXPECT_EQ(Text(b, TRK_FormatTimeStamp(b, c.ms)), c.text) << c.ms;
    }
    EXPECT_EQ(Text(b, TRK_FormatTracePrefix(b)), "05 ");
    EXPECT_EQ(Text(b, TRK_FormatTraceEndOfLine(b)), " \r");

    // A labelled number only when label and digits fit the budget.
    uint32_t budget = 11;
    char* p = TRK_FormatDec4Text(b, &budget, " PRI=", 7);
    EXPECT_EQ(Text(b, p), " PRI=0007");
    EXPECT_EQ(budget, 2u);
    EXPECT_EQ(TRK_FormatDec4Text(p, &budget, " X=", 1), p);
    EXPECT_EQ(budget, 2u);
}

// Every hunt event's line: type -> text after the time stamp.
TEST(TrkTraceLines, HuntEventsByTypeWithTheirFormatClasses) {
    const drvtest::Result r = OnTrace([] {
        AllOpen();
        struct Case {
            uint32_t type, a, b;
            const char* text;  // nullptr: no line
        };
        const Case cases[] = {
            {0, 105, 9, "SING CH HUNT CH=0105"},
            {1, 7, 0, "RESUMING HUNT CH=0007"},
            {2, 0x4000 | 17, 0, "IN CALL HUNT CH=10017"},
            {3, 0x8000 | 17, 0, "ADJ HUNT CH=20017"},
            {4, 0xC000 | 4095, 0, "PREF HUNT CH=34095"},
            {5, 12345, 0, "COMP HUNT CH=0000"},
            {6, 105, 85, "BH PRE-HUNT CH=0105 RSSI=-0085"},
            {7, 3, 120, "VN AVGD LEVEL CH=0003 RSSI=-0120"},
            {8, 0x4000 | 9, 70, "MOVE HUNT CH=10009 RSSI=-0070"},
            {9, 105, 1, "SITE HUNT CH=0105"},
            {10, 105, 1, "SITE HUNT END (FORCE REHUNT)"},
            {11, 0x1A2, 5, "REG ATTEMPT AREA=01a2"},
            {12, 200, 0, "GTC CH=0200"},
            {13, 1, 0, "VN BCAST CH=0001"},
            {14, 2, 0, "ADJ SITE BCAST CH=0002"},
            {15, 3, 0, "SYNTH OUT OF LOCK CH=0003"},
            {16, 4, 0, "SYNTH IN LOCK CH=0004"},
            {17, 1, 1, "SIGNAL ABOVE L0 THRESHOLD"},
            {18, 5, 99, "VN PRE-HUNT CH=0005 RSSI=-0099"},
            {19, 12, 10000, "DEBUG INF1=0012 INF2=0000"},
            {20, 6, 100, "BH SAMPLING CH=0006 RSSI=-0100"},
            {21, 105, 3, "CC uses offset timing CH=0105"},
            {22, 7, 91, "HUNT SELECTION CH=0007 RSSI=-0091"},
            {23, 2, 91, "VN THRESHOLD PRI=0002 RSSI=-0091"},
            {24, 3, 5, "VN ADVICE MARGIN PRI=0003 RSSI=-0005"},
            {25, 4, 12, "VN PRIORITIES CONF=0004 CAND=0012"},
            {26, 1, 1, nullptr},
            {0xFFFFFFFF, 1, 1, nullptr},
        };
        for (const Case& c : cases) {
            TRK_TraceHuntEvent(c.type, c.a, c.b);
            const std::vector<std::string> got = Lines();
            if (c.text == nullptr) {
                EXPECT_TRUE(got.empty()) << c.type;
            } else {
                ASSERT_EQ(got.size(), 1u) << c.type;
                EXPECT_EQ(got[0], Line(c.text)) << c.type;
            }
        }
        // The head is "05 " and the uptime's seconds (modulo 10000) and
        // milliseconds.
        cyg_thread_delay(1234);
        TRK_TraceHuntEvent(3, 1, 0);
        const uint64_t now = OS_GetTimeMs();
        ASSERT_GE(now, 12340u);
        char head[16];
        std::snprintf(head, sizeof head, "05 %04u.%03u ", static_cast<unsigned>(now / 1000 % 10000),
                      static_cast<unsigned>(now % 1000));
        EXPECT_EQ(Lines(), std::vector<std::string>{std::string(head) + "ADJ HUNT CH=0001 \r"});

        // Classes no event uses, through the line writer itself.
        TRK_TraceHuntLine("X", 1, 3, 0x1234, 850);
        TRK_TraceHuntLine("Y", 1, 5, 0x8000 | 12, 0xABCD);
        TRK_TraceHuntLine("Z", 1, 42, 1, 2);
        EXPECT_EQ(Lines(), (std::vector<std::string>{Line("X SYS=1234 RSSI=-0850"),
                                                     Line("Y CH=20012 SYS=abcd"), Line("Z")}));
    });
    Check(r);
}

TEST(TrkTraceLines, SignalLineOnlyWhenItsValuesChange) {
    const drvtest::Result r = OnTrace([] {
        AllOpen();
        TRK_TraceHuntEvent(17, 0, 2);
        TRK_TraceHuntEvent(17, 0, 2);
        std::vector<std::string> got = Lines();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], Line("SIGNAL BELOW L2 THRESHOLD"));
        EXPECT_EQ(got[0].substr(got[0].size() - 21), " BELOW L2 THRESHOLD \r");

        TRK_TraceHuntEvent(17, 1, 2);  // a changed
        TRK_TraceHuntEvent(17, 1, 1);  // b changed
        TRK_TraceHuntEvent(17, 1, 1);
        TRK_TraceHuntEvent(17, 0, 2);  // back to the first pair: a change again
        got = Lines();
        EXPECT_EQ(got, (std::vector<std::string>{Line("SIGNAL ABOVE L2 THRESHOLD"),
                                                 Line("SIGNAL ABOVE L0 THRESHOLD"),
                                                 Line("SIGNAL BELOW L2 THRESHOLD")}));
        // Other events in between do not disturb the remembered pair.
        TRK_TraceHuntEvent(3, 5, 0);
        TRK_TraceHuntEvent(17, 0, 2);
        EXPECT_EQ(Lines().size(), 1u);
    });
    Check(r);
}

// Each gate on its own closes every kind of line it governs.
TEST(TrkTraceLines, GatesSwitchBitOneConsoleTracingAndLengthLimit) {
    const drvtest::Result r = OnTrace([] {
        auto write_all = [] {
            TRK_TraceHuntEvent(3, 105, 0);
            TRK_TraceFsmLine("SA", "Svc_St", "", 0, 0);
            TRK_TraceCallState(1, 0);
            TRK_TraceServiceMode(1, 0);
            return Lines().size();
        };
        AllOpen();
        EXPECT_EQ(write_all(), 4u);
        Gates(0x0000, 0x04, 81);  // switch bit 1 off
        EXPECT_EQ(write_all(), 0u);
        Gates(0x0004, 0x04, 81);  // only the codeword switch: not enough for these lines
        EXPECT_EQ(write_all(), 0u);
        Gates(0x0002, 0x00, 81);  // console tracing off
        EXPECT_EQ(write_all(), 0u);
        Gates(0x0002, 0x0B, 81);  // every other bit of D
        EXPECT_EQ(write_all(), 0u);
        Gates(0x0002, 0x04, 0);   // the length limit as at start
        EXPECT_EQ(write_all(), 0u);

        // Limit 40: a 45-character line is dropped, a 40-character one written.
        Gates(0x0002, 0x04, 40);
        TRK_TraceHuntLine("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789A", 31, 0, 0, 0);  // 12 + 31 + 2 = 45
        EXPECT_TRUE(Lines().empty());
        TRK_TraceHuntLine("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 26, 0, 0, 0);  // 12 + 26 + 2 = 40
        const std::vector<std::string> got = Lines();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].size(), 40u);
        // The limit above 81 does not lift the 81-character cap.
        Gates(0x0002, 0x04, 0xFFFF);
        const std::string long_line(82, 'x');
        TRK_WriteTraceIfAllowed(long_line.data(), 82);
        TRK_WriteTraceLine(long_line.data(), 82);
        TRK_WriteTraceIfAllowed(long_line.data(), 81);
        EXPECT_EQ(Lines(), std::vector<std::string>{long_line.substr(0, 81)});
    });
    Check(r);
}

// The text part is counted down from 67: fields that do not fit are left
// out whole; a caller text too long for any line is reported, not written.
TEST(TrkTraceLines, TextBudgetAndOverlongLines) {
    const drvtest::Result r = OnTrace([] {
        AllOpen();
        const std::string t60(60, 'a');
        TRK_TraceHuntLine(t60.data(), 60, 4, 105, 85);  // 7 left: " CH=0105" (8) does not fit
        const std::string t59(59, 'b');
        TRK_TraceHuntLine(t59.data(), 59, 4, 105, 85);  // 8 left: the channel, not the level
        const std::string t52(52, 'c');
        TRK_TraceHuntLine(t52.data(), 52, 3, 0x12, 7);  // 15 left: " SYS=0012" (9), not the level (11)
        EXPECT_EQ(Lines(), (std::vector<std::string>{Line(t60), Line(t59 + " CH=0105"),
                                                     Line(t52 + " SYS=0012")}));
        EXPECT_EQ(SYSERR_RecentCount(), 0u);

        const std::string t68(68, 'd');
        TRK_TraceHuntLine(t68.data(), 68, 0, 0, 0);  // 82 characters
        EXPECT_TRUE(Lines().empty());
        EXPECT_TRUE(drvtest::Reported(TRK_ERR_HUNT_LINE_TOO_LONG));

        const std::string state(44, 's');
        TRK_TraceFsmLine("LABEL", state.c_str(), "CH=0105", 1, 2);  // 12 + 5 + 45 + 8 + 10 + 2 = 82
        EXPECT_TRUE(Lines().empty());
        EXPECT_TRUE(drvtest::Reported(TRK_ERR_FSM_LINE_TOO_LONG));
        SYSERR_ResetForTest();
        TRK_TraceFsmLine("LABEL", state.c_str(), "CH=0105", 1, 0);  // 77
        EXPECT_EQ(Lines().size(), 1u);
        TRK_TraceFsmLine("LABEL", std::string(200, 'z').c_str(), "", 0, 0);
        EXPECT_TRUE(Lines().empty());
        EXPECT_TRUE(drvtest::Reported(TRK_ERR_FSM_LINE_TOO_LONG));
    });
    Check(r);
}

TEST(TrkTraceLines, StateMachineCallStateAndServiceModeLines) {
    const drvtest::Result r = OnTrace([] {
        AllOpen();
        TRK_TraceFsmLine("SA", "Huntg_St", "CH=0105", 0x12, 0);
        TRK_TraceFsmLine("HuntOK", "ChSelected_St", "", 0, 0xBEEF);
        TRK_TraceFsmLine("DMR RA", "Do RA", nullptr, 0x10000, 3);  // a's low 16 bits are zero
        EXPECT_EQ(Lines(), (std::vector<std::string>{Line("SA Huntg_St CH=0105 0012"),
                                                     Line("HuntOK ChSelected_St beef"),
                                                     Line("DMR RA Do RA 0000 0003")}));

        TRK_TraceCallState(3, 1);
        TRK_TraceCallState(0, 5);
        TRK_TraceCallState(4, 2);
        TRK_TraceCallState(6, 0);
        TRK_TraceCallState(0, 6);
        EXPECT_EQ(Lines(), (std::vector<std::string>{Line("Outgoing -> Payload"),
                                                     Line("Stopped -> Inactive"),
                                                     Line("Incoming -> TxInterrupt")}));

        struct Mode {
            uint8_t in_service;
            uint32_t protocol;
            const char* text;
        };
        for (const Mode& m : {Mode{1, 0, "SVC MPT mode"}, Mode{1, 1, "SVC DMR mode"},
                              Mode{1, 2, "SVC mode unknown"}, Mode{1, 7, "SVC mode unknown"},
                              Mode{0, 0, "NO SVC MPT mode"}, Mode{0, 1, "NO SVC DMR mode"},
                              Mode{0, 2, "NO SVC mode unknown"}}) {
            TRK_TraceServiceMode(m.in_service, m.protocol);
            EXPECT_EQ(Lines(), std::vector<std::string>{Line(m.text)}) << m.text;
        }
    });
    Check(r);
}

// A posted record is written in the "CP task" as a "G " line; its gate is
// the codeword switch or switch bit 1.
TEST(TrkTraceLines, PostedTraceRecords) {
    const drvtest::Result r = OnTrace([] {
        auto record = [](const std::string& text, uint8_t length) {
            std::vector<uint8_t> rec(TRK_TRACE_RECORD_BYTES, 0);
            std::memcpy(rec.data(), text.data(), text.size() < 31 ? text.size() : 31);
            rec[TRK_TRACE_RECORD_BYTES - 1] = length;
            return rec;
        };
        Gates(0x0004, 0x04, 81);  // codeword switch alone
        TRK_PostTraceRecord(record("T3 CSBK sent", 12).data());
        EXPECT_TRUE(Lines().empty());  // nothing before the "CP task" runs it
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_CP), 1u);
        EXPECT_EQ(Lines(), std::vector<std::string>{Line("G T3 CSBK sent")});

        Gates(0x0002, 0x04, 81);  // switch bit 1 alone
        TRK_PostTraceRecord(record("abcdef", 3).data());
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(Lines(), std::vector<std::string>{Line("G abc")});

        // Lengths up to 65 are written, but never beyond the record's 31
        // text bytes; 66 and above write nothing.
        const std::string t31(31, 'r');
        for (uint8_t n : {31, 32, 65}) TRK_WriteTraceRecord(record(t31, n).data());
        EXPECT_EQ(Lines(), std::vector<std::string>(3, Line("G " + t31)));
        TRK_WriteTraceRecord(record("x", 66).data());
        TRK_WriteTraceRecord(record("x", 255).data());
        EXPECT_TRUE(Lines().empty());

        Gates(0x0000, 0x04, 81);
        TRK_PostTraceRecord(record("off", 3).data());
        drvtest::RunCalls(OS_TASK_CP);
        Gates(0x0006, 0x00, 81);
        TRK_PostTraceRecord(record("off", 3).data());
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_TRUE(Lines().empty());
    });
    Check(r);
}

// The "MAP27 task" releases every line's heap text (and the forwarder its
// message): nothing stays allocated after many lines.
TEST(TrkTraceLines, EveryLineTextIsReleased) {
    const drvtest::Result r = OnTrace([] {
        AllOpen();
        OS_HeapStats before;
        OS_HeapGetStats(&before);
        for (uint32_t i = 0; i < 40; ++i) {
            TRK_TraceHuntEvent(i % 26, i, i + 1);
            TRK_WriteTraceLine("x", 1);
            TRK_WriteTraceLine("", 0);
            if (i % 8 == 7) Lines();  // the queue drained as the task would
        }
        Lines();
        EXPECT_GT(MAP27_GetTraceLineCount(), 100u);
        OS_HeapStats after;
        OS_HeapGetStats(&after);
        EXPECT_EQ(after.live_count, before.live_count);
        EXPECT_EQ(after.live_bytes, before.live_bytes);
    });
    Check(r);
}

}  // namespace

namespace {

std::vector<std::vector<uint8_t>> g_qos;
void KeepQos(SMLOG_RecordBuffer* r) {
    g_qos.emplace_back(r->data + SMLOG_HEADER_BYTES, r->data + r->type->record_size);
    SMLOG_ReleaseRecord(r);
}

// What the record reads, set for the QoS tests: an MPT1327 site on
// channel 105 (variant A), system 0x1234, in service on a traffic channel.
void QosState(uint8_t attribute) {
    TRK_SetChannelAttr(attribute);
    TRK_SetControlChannel(0x4000 | 105, 1, 0, 0);
    TRK_SetSystemCode(0x1234);
    TRK_SetInServiceRaw(1);
    TRK_SetOnControlChannel(0);
    IOTXRX_SetRxFrequency(451'125'000);
    GPS_SetPositionForTest(nullptr);
    TRK_AcqResetForTest();
    TRK_HuntResetForTest();
    TRK_CandidatesResetForTest();
    // Level -850 on the control channel; 32 good frames; averaged 9687.
    TRK_LevelResetForTest();
    TRK_AddLevelSample(-850);
    TRK_StartQualityWindow();
    for (int i = 0; i < 32; ++i) TRK_RecordDecodeSample(1);
    TRK_RecordAveragedQuality(9687);
    TRK_RecordMeasurement(0x4000 | 105, -700, 1, 0x1234, 0, TRK_PROTOCOL_MPT1327, 0, 1);
    TRK_RecordMeasurement(17, -701, 2, 0x1235, 0, TRK_PROTOCOL_MPT1327, 0, 1);
}

// The MPT1327 network of the trunked configuration loaded: the record's
// own address is its prefix 1, ident 2001.
class TrkQosJournal : public trktest::TrunkedDbFixture {
protected:
    void TearDown() override {
        TRK_ForgetNetworkForTest();
        TrunkedDbFixture::TearDown();
    }
    static void Start() {
        // Nothing of an earlier boot's heap is kept.
        TRK_ForgetNetworkForTest();
        TRK_ChannelTableResetForTest();
        TRK_LoadNetworkRecord(trktest::kMptNetwork);
        SMLOG_StartForTest(TRK_QOS_LOG_TYPE, KeepQos);
        g_qos.clear();
    }
};

TEST_F(TrkQosJournal, OneRecordByteForByte) {
    Check(OnTrace([] {
        Start();
        cyg_thread_delay(50);
        QosState(1);
        TRK_JournalQosEvent(TRK_QOS_CONTROL_QUALITY);
        const auto now = static_cast<uint32_t>(OS_GetTimeMs());
        ASSERT_EQ(g_qos.size(), 1u);
        const std::vector<uint8_t> expected = {
            static_cast<uint8_t>(now >> 24), static_cast<uint8_t>(now >> 16), static_cast<uint8_t>(now >> 8),
            static_cast<uint8_t>(now),                         // time
            0x80, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00,  // position: no fix
            4, 0,                                            // kind, reserved
            0x00, 0x00, 0x27, 0xD1,                          // own address 1/2001
            0x12, 0x34,                                      // system code
            0xFC, 0xAE,                                      // level -850
            0x1A, 0xE3, 0x9F, 0x08,                          // 451125000 Hz
            0x00, 0x69,                                      // control channel 105
            1,                                               // variant A
            0x25, 0xD7,                                      // averaged quality 9687
            0x27, 0x10,                                      // decode quality 10000
            1, 1, 0,                                         // in service, traffic, not DMR
            0x12, 0x34, 0xFD, 0x44,                          // measurement 1: 0x1234 at -700
            0x12, 0x35, 0xFD, 0x43,                          // measurement 2: 0x1235 at -701
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // no more
        };
        ASSERT_EQ(expected.size(), TRK_QOS_DATA_BYTES);
        EXPECT_EQ(g_qos[0], expected);
        SMLOG_ResetForTest();
    }));
}

// Only on a trunking channel (attribute 1 or 2); DMR reads the layer-2
// frequency; no record without a free journal buffer.
TEST_F(TrkQosJournal, AttributeDmrAndNoFreeBuffer) {
    Check(OnTrace([] {
        Start();
        for (uint8_t attribute : {0, 3}) {
            QosState(attribute);
            TRK_JournalQosEvent(TRK_QOS_SERVICE_CHANGE);
        }
        EXPECT_TRUE(g_qos.empty());

        QosState(2);
        TRK_SetControlChannel(0x8000 | 7, 0, 0, 0);
        TRK_SetOnControlChannel(1);
        TRK_JournalQosEvent(TRK_QOS_HUNT_STARTED);
        ASSERT_EQ(g_qos.size(), 1u);
        const std::vector<uint8_t>& r = g_qos[0];
        EXPECT_EQ(r[12], TRK_QOS_HUNT_STARTED);
        EXPECT_EQ(be::Get32(&r[22]), 0u);  // the layer-2 frequency
        EXPECT_EQ(be::Get16(&r[26]), 7u);
        EXPECT_EQ(r[28], 2u);              // variant B
        EXPECT_EQ(r[34], 0u);              // on the control channel
        EXPECT_EQ(r[35], 1u);              // DMR

        SMLOG_ResetForTest();  // journal off: no buffer
        TRK_JournalQosEvent(TRK_QOS_HUNT_STARTED);
        EXPECT_EQ(g_qos.size(), 1u);
    }));
}

}  // namespace

}  // namespace trk_trace_test
