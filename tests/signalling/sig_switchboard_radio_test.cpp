// The analog signalling switchboard on the running radio, with the real scan
// machine, tone-pattern path and tone-sequence module behind it: the monitor
// switch and its refusals, a tone-sequence call holding a landed scan, the
// fixed sequence 0x180C, the tone-sequence prefix by the RF busy latch, the
// digit-limit request 0x1810 and the type-1 audio reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/core/cp_radio_mode.h"
#include "callproc/core/cp_tone_path.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/tones/toneseq.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_ptr32.h"
#include "tests/callproc/scan/scan_support.h"
#include "tests/signalling/toneseq_support.h"

namespace sig_switchboard_radio_test {

namespace {

using namespace scantest;

// The monitor's events to the "PERS task" since the last call.
std::vector<uint16_t> MonitorEvents() {
    std::vector<uint16_t> out;
    for (uint16_t n : g_pers) {
        if (n >= SIG_EVT_MONITOR_ON && n <= SIG_EVT_MONITOR_REFUSED) out.push_back(n);
    }
    g_pers.clear();
    g_pers_bytes.clear();
    return out;
}

// Channel entry 0 of kind 3 with its monitor flag 0x11500 set; entry 1 of
// another kind. List 0 scans members 0 and 1 and resumes after 1 s.
rftest::Db0 MonitorChannels() {
    rftest::Db0 db(1);
    db.Set(0x011526, 0, {3}).Set(0x011500, 0, {1}).Set(0x011526, 1, {2});
    db.Set(0x011202, 2, {1}).Set(0x011005, 0, {1000});
    return db;
}

TEST(SigSwitchboardRadio, MonitorSwitchesOnlyOnKindThreeAndWithoutAScan) {
    const Result r = OnTx([] {
        StartScanSide(MonitorChannels());
        SIG_SwitchboardResetForTest();
        SIG_SetCurrentEntry(1, 0);
        Wait(0);
        MonitorEvents();

        SIG_MonitorOn();
        SIG_MonitorOn();  // already on: nothing
        EXPECT_EQ(SIG_GetMonitorFlag(), 1);
        SIG_MonitorOff();
        SIG_MonitorOff();  // already off: nothing
        EXPECT_EQ(SIG_GetMonitorFlag(), 0);
        SIG_MonitorToggle();
        EXPECT_EQ(SIG_GetMonitorFlag(), 1);
        SIG_MonitorToggle();
        EXPECT_EQ(SIG_GetMonitorFlag(), 0);
        Wait(0);
        EXPECT_EQ(MonitorEvents(), (std::vector<uint16_t>{SIG_EVT_MONITOR_ON, SIG_EVT_MONITOR_OFF,
                                                          SIG_EVT_MONITOR_ON, SIG_EVT_MONITOR_OFF}));

        // An entry of another kind: both directions refused, the flag kept
        // (the forced switch-on needs no test).
        SIG_SetCurrentEntry(1, 1);
        SIG_MonitorOn();
        EXPECT_EQ(SIG_GetMonitorFlag(), 0);
        SIG_MonitorForceOn();
        SIG_MonitorOff();
        EXPECT_EQ(SIG_GetMonitorFlag(), 1);
        Wait(0);
        EXPECT_EQ(MonitorEvents(),
                  (std::vector<uint16_t>{SIG_EVT_MONITOR_REFUSED, SIG_EVT_MONITOR_ON, SIG_EVT_MONITOR_REFUSED}));

        // Kind 3 again, but a scan runs: refused until it stops.
        SIG_SetCurrentEntry(1, 0);
        Post(0x1822, {0, 0});
        Wait(50);
        ASSERT_TRUE(CP_ScanIsActive());
        SIG_SetCurrentEntry(1, 0);  // the scan's channel changes set the entry
        SIG_MonitorOff();
        EXPECT_EQ(SIG_GetMonitorFlag(), 1);
        Post(0x1824);
        Wait(50);
        ASSERT_FALSE(CP_ScanIsActive());
        SIG_SetCurrentEntry(1, 0);
        SIG_MonitorOff();
        EXPECT_EQ(SIG_GetMonitorFlag(), 0);
        Wait(0);
        EXPECT_EQ(MonitorEvents(), (std::vector<uint16_t>{SIG_EVT_MONITOR_REFUSED, SIG_EVT_MONITOR_OFF}));
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The switchboard's start step of a tone-sequence channel: the module opened
// with the switchboard's callbacks.
void StartToneSequences(uint16_t entry, const tonetest::BlockValues& values = {}) {
    SIG_SetCurrentEntry(1, entry);
    SIG_SetType(SIG_TYPE_TONE_SEQUENCE);
    SIG_StopPreviousModule();
    const std::vector<uint8_t> block = tonetest::Block(values);
    std::vector<uint8_t> record(SIG_PARAMS_BLOCK_OFFSET + block.size(), 0);
    const uint32_t type = SIG_TYPE_TONE_SEQUENCE;
    std::memcpy(record.data(), &type, sizeof type);
    std::memcpy(record.data() + SIG_PARAMS_BLOCK_OFFSET, block.data(), block.size());
    SIG_LoadParams(record.data());
    SIG_StartCurrentModule(0);
}

// A selective call starting on a landed channel holds the scan there past
// its resume time; when the decoder gives the call up the hold goes, and
// the quiet channel is left once the resume time has run again.
TEST(SigSwitchboardRadio, ToneSequenceCallHoldsALandedScan) {
    const Result r = OnTx([] {
        StartScanSide(MonitorChannels());
        SIG_SwitchboardResetForTest();
        TONESEQ_ResetForTest();
        Post(0x1822, {0, 0});
        Wait(50);
        Post(0x1013);  // activity on the member being checked
        Wait(20);
        ASSERT_EQ(View().state, CP_SCAN_ST_LANDED);
        const uint16_t landed = View().landed.member;
        ASSERT_EQ(CP_ScanResumeTimerState(), CP_SCAN_TIMER_RUNNING);
        ASSERT_LE(CP_ScanTimerRunningMs(0), 1000u);

        StartToneSequences(0);
        TONESEQ_OnDigit(1);  // the first digit of a call: the decoder asks for the hold
        EXPECT_EQ(CP_ScanResumeTimerState(), CP_SCAN_TIMER_STOPPED);
        Wait(1500);
        EXPECT_EQ(View().state, CP_SCAN_ST_LANDED);
        EXPECT_EQ(View().landed.member, landed);

        // A tone reported twice with two digits held: the call is given up.
        TONESEQ_OnDigit(2);
        TONESEQ_OnDigit(2);
        EXPECT_EQ(CP_ScanResumeTimerState(), CP_SCAN_TIMER_RUNNING);
        Wait(1200);
        EXPECT_NE(View().state, CP_SCAN_ST_LANDED);
        EXPECT_FALSE(CP_ScanHasLanded());
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Without a scan the decoder's hold and release leave the scan machine
// alone (no report, no start).
TEST(SigSwitchboardRadio, ToneSequenceCallWithoutAScanTouchesNoScan) {
    const Result r = OnTx([] {
        StartScanSide(MonitorChannels());
        SIG_SwitchboardResetForTest();
        TONESEQ_ResetForTest();
        g_reports.clear();
        StartToneSequences(0);
        TONESEQ_OnDigit(1);
        TONESEQ_OnDigit(2);
        TONESEQ_OnDigit(2);
        Wait(100);
        EXPECT_EQ(View().state, CP_SCAN_ST_IDLE);
        EXPECT_TRUE(g_reports.empty());
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// 0x180C: a text send of kind 6 with value 3 on slot 6, the text pointer
// from the request's word at 12.
TEST(SigSwitchboardRadio, FixedSequenceRequestSendsTheText) {
    const Result r = OnTx([] {
        StartRun();
        SIG_SwitchboardResetForTest();
        TONESEQ_ResetForTest();
        StartToneSequences(0);
        // The key operation answers later: the request stays the current one.
        IOTXRX_SetHooksForTest(OS_FnToU32(+[](const CP_TxKeyRequest*) -> uint32_t { return 9; }), IOTXRX_GetHookB());
        auto* text = static_cast<char*>(OS_Malloc(8));
        std::strcpy(text, "1223");
        uint8_t m[16] = {};
        *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, SIG_MSG_FIXED_SEQUENCE, OS_MSG_KIND_QUEUED};
        be::Put32(m + 12, OS_PtrToU32(text));
        SIG_SendFixedSequence(reinterpret_cast<OS_Message*>(m));
        EXPECT_TRUE(TONESEQ_HasPreparedList());
        CP_TxAccessState s{};
        CP_TxGetAccessStateForTest(&s);
        EXPECT_EQ(s.current.request_kind, 3u);
        EXPECT_EQ(s.current.slot, 6);
        EXPECT_EQ(s.current.activity_kind, 5u);
        OS_Free(text);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The tone codes of the encoder record last sent to the DSP (message 59).
std::vector<std::string> LastEncoderEntries() {
    std::vector<uint8_t> bytes;
    for (const auto& q : dsptest::Dsp().requests()) {
        if (q.id != 59) continue;
        bytes.clear();
        for (const auto& item : q.items) bytes.insert(bytes.end(), item.bytes.begin(), item.bytes.end());
    }
    if (bytes.size() < TONESEQ_ENCODER_RECORD_BYTES) return {};
    return tonetest::Entries(bytes.data());
}

// The tone-sequence sender asks the switchboard's busy latch whether the
// channel was busy when the transmitter was keyed: with the RF state
// tracker's latch set and the prefix option on, the prefix digits (1 2) of
// number 0's sequence are left out; with the latch clear they are sent.
TEST(SigSwitchboardRadio, ToneSequencePrefixFollowsTheRfBusyLatch) {
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy" : "free");
        const Result r = OnTx([&] {
            StartRun();
            rftest::Db0(1).Set(0x013102, 0, {1, 2}).Set(0x013104, 0, {3, 4}).Load();
            IOTXRX_SetHooksForTest(OS_FnToU32(+[](const CP_TxKeyRequest*) -> uint32_t { return 9; }),
                                   IOTXRX_GetHookB());
            CP_RfTrackerResetForTest();
            CP_ModifyRadioModeRecord()->mode = 1;
            CP_InitRfTracker();
            CP_RfTrackerConfig config{};
            config.kind = CP_RF_KIND_LEVEL;
            config.level_setting = 1;
            CP_StartRfTrackerWith(&config, 0);
            CP_StartRfStateTracker();
            Pass(0);
            CP_RfTrackerInput(0, busy ? 1 : 0);
            ASSERT_EQ(CP_GetRfState(), busy ? CP_RF_STATE_BUSY : CP_RF_STATE_FREE);
            CP_UpdateRfBusyLatch();

            SIG_SwitchboardResetForTest();
            TONESEQ_ResetForTest();
            tonetest::BlockValues v;
            v.prefix_option = true;
            StartToneSequences(0, v);

            uint8_t m[40] = {};
            *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, SIG_MSG_SEND, OS_MSG_KIND_QUEUED};
            be::Put32(m + 8, 8);
            be::Put32(m + 12, 1u << 22);  // key flag
            be::Put32(m + 16, 3);         // the sequence of a number
            be::Put32(m + 32, 1u << 14);  // no start delay
            SIG_SendRequest(reinterpret_cast<OS_Message*>(m));
            ASSERT_TRUE(TONESEQ_HasPreparedList());
            dsptest::Dsp().ClearLog();
            CP_TxKeyResult(0);
            Pass(300);
            // The digits sent, without the pauses (code 16) around them.
            std::vector<std::string> codes;
            for (const std::string& e : LastEncoderEntries()) {
                const std::string code = e.substr(0, e.find('/'));
                if (code != "16") codes.push_back(code);
            }
            if (busy) {
                EXPECT_EQ(codes, (std::vector<std::string>{"3", "4"}));
            } else {
                EXPECT_EQ(codes, (std::vector<std::string>{"1", "2", "3", "4"}));
            }
            CP_StopRfStateTracker(1);
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

void Hook(const SIG_DigitDelivery* d) {
    g_pers.push_back(0xD000);  // marks a delivery among the logged messages
    g_pers_bytes.emplace_back(d->digits, d->digits + d->count);
}

// 0x1810: the word at 16 is the collector's limit, the word at 12 the
// decoder's digit time and spacing, which pace the collector's timer on a
// tone-sequence channel: (limit - 1 + 2) x 100 + 4 ms after the first digit.
TEST(SigSwitchboardRadio, DigitLimitRequestSetsTheLimitAndTheDecoderTiming) {
    const Result r = OnTx([] {
        StartRun();
        SIG_SwitchboardResetForTest();
        TONESEQ_ResetForTest();
        StartToneSequences(0);
        uint8_t m[20] = {};
        *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, SIG_MSG_DIGIT_LIMIT, OS_MSG_KIND_QUEUED};
        be::Put32(m + 12, 100);
        be::Put32(m + 16, 2);
        SIG_OnDigitLimitRequest(reinterpret_cast<OS_Message*>(m));
        EXPECT_EQ(TONESEQ_DigitPeriod(), 100u);
        SIG_SetDigitHook(Hook);
        Pass(0);
        g_pers.clear();
        g_pers_bytes.clear();
        SIG_OnDecodedDigit(4);
        SIG_OnDecodedDigit(5);
        Pass(280);
        EXPECT_EQ(std::count(g_pers.begin(), g_pers.end(), 0xD000), 0);
        Pass(60);
        ASSERT_EQ(g_pers, std::vector<uint16_t>{0xD000});
        EXPECT_EQ(g_pers_bytes[0], (std::vector<uint8_t>{4, 5}));
        SIG_SetDigitLimit(0);
        SIG_SetDigitHook(nullptr);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The type-1 audio reset brings the DSP's tone path back to idle; the
// other types leave it as it is.
TEST(SigSwitchboardRadio, ToneSequenceAudioResetIdlesTheTonePath) {
    struct Case {
        uint32_t type;
        bool idled;
    };
    const Case cases[] = {{SIG_TYPE_TONE_SEQUENCE, true}, {SIG_TYPE_DTMF, false}, {SIG_TYPE_FFSK, false}};
    const Result r = OnTx([&] {
        StartRun();
        for (const Case& c : cases) {
            SIG_SwitchboardResetForTest();
            CP_ResetTonePath();
            ASSERT_TRUE(CP_MarkTonePathBusy(0));
            SIG_SetType(c.type);
            SIG_ResetAudio();
            EXPECT_EQ(CP_IsTonePathBusy(), !c.idled) << c.type;
            EXPECT_EQ(CP_GetTonePathMode(), c.idled ? 1u : 0u) << c.type;
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace sig_switchboard_radio_test
