// The receive-path control: opening on the receiver's reports only while the
// receiver is receiving, the 40 ms close delay, the busy/free decisions the
// scan is told (0x1013/0x1014) and their re-check, the slot-2 report and the
// step operations a channel run calls.
#include "callproc/core/cp_rx_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/core/cp_radio_mode.h"
#include "drivers/audio_paths.h"
#include "platform/board/fpga_model.h"
#include "radio_hw/rh_services.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "system/be_bytes.h"
#include "system/os_timer.h"
#include "system/util_standin_log.h"
#include "tests/radio_hw/rf_support.h"

namespace cp_rx_path_test {

namespace {

std::string g_trace;
void Record(const char* name, const OS_Message*) { g_trace += std::string(name) + " "; }

struct Decision {
    uint16_t number;
    uint32_t rf_state;
    bool operator==(const Decision&) const = default;
};
std::vector<Decision> g_decisions;
std::vector<uint8_t> g_hook;
void Hook(uint8_t open) { g_hook.push_back(open); }

// Runs the "CP task" queue as its router would for the receive path.
void RunCp() {
    while (drvtest::TakeMessages(OS_TASK_CP, [](OS_Message* msg) {
               const auto* body = reinterpret_cast<const uint8_t*>(msg + 1);
               if (msg->number == CP_EVT_RX_CLOSE_IF_IDLE) CP_RxPathCloseIfIdle();
               if (msg->number == CP_EVT_RX_RECHECK) CP_RxPathRecheck();
               if (msg->number == CP_MSG_RX_OPEN || msg->number == CP_MSG_RX_CLOSE) {
                   EXPECT_EQ(msg->length, 20);
                   g_decisions.push_back({msg->number, be::Get32(body)});
               }
           }) != 0) {
    }
}

void Wait(uint32_t ms) {
    cyg_thread_delay(ms / OS_TICK_MS);
    RunCp();
}

// The FPGA model's receiver state: 2 = receiving.
void SetReceiving(bool receiving) { plat::Fpga().ForceRxState(receiving ? 2 : 1); }

// A started receive path in radio mode `mode` with the set-up given; the RF
// tracker runs (no hold before "free").
void Prepare(CP_ScanRxSetup setup = {}, uint32_t mode = 1) {
    rftest::Db0(0).Load();
    rftest::Db0(1).Set(0x011402, {0}).Load();
    CP_RfTrackerResetForTest();
    CP_RadioModeResetForTest();
    CP_ModifyRadioModeRecord()->mode = mode;
    CP_InitRfTracker();
    CP_RfTrackerConfig config{};
    config.kind = CP_RF_KIND_LEVEL;
    config.level_setting = 1;
    CP_StartRfTrackerWith(&config, 0);
    CP_StartRfStateTracker();
    drvtest::RunCalls(OS_TASK_CP);
    drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});

    CP_RxPathResetForTest();
    RH_ServicesResetForTest();  // no RF block input raised
    SetReceiving(true);
    CP_RxPathSetScanBlock(&setup);
    CP_RxPathSetHook(Hook);
    CP_RxPathStart();
    RunCp();
    STANDIN_SetHook(Record);
    g_trace.clear();
    g_decisions.clear();
    g_hook.clear();
}

void Sample(uint8_t on) {
    CP_RxPathOnSample(&on);
    RunCp();
}
bool Open() { return CP_RxPathGetInfo().open != 0; }

TEST(CpRxPath, ClosesFortyMillisecondsAfterTheLastConditionClears) {
    const auto r = rftest::OnRf([] {
        Prepare();
        Sample(1);
        EXPECT_TRUE(Open());
        Sample(0);
        Wait(30);
        EXPECT_TRUE(Open()) << "not closed at once";
        // Event slot 0 within the delay keeps it open past the 40 ms.
        CP_RxPathOnEventSlot0(0, 0, 1);
        RunCp();
        Wait(30);
        EXPECT_TRUE(Open());
        CP_RxPathOnEventSlot0(0, 0, 0);
        RunCp();
        Wait(30);
        EXPECT_TRUE(Open());
        g_trace.clear();
        Wait(20);
        EXPECT_FALSE(Open());
        const CP_RxPathInfo info = CP_RxPathGetInfo();
        for (uint8_t c : info.condition) EXPECT_EQ(c, 0);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpRxPath, OpensOnlyWhileReceivingWithNoPrepareInput) {
    struct Case {
        bool receiving, prepare_input, sibt, opens;
    };
    const Case cases[] = {
        {true, false, false, true},
        {true, false, true, true},
        {false, false, false, false},
        {true, true, false, false},
    };
    const auto r = rftest::OnRf([&] {
        for (const Case& c : cases) {
            Prepare();
            SetReceiving(c.receiving);
            if (c.prepare_input) RF_Prepare(1);  // the transmitter's path is being prepared
            CP_RxPathOnEventSlot1(0, 0, 1);
            RunCp();
            EXPECT_EQ(Open(), c.opens) << c.receiving << c.prepare_input;
            // Later, while receiving and with the report still set, it opens.
            SetReceiving(true);
            RF_ReceiveReady(1);
            CP_RxPathOnEventSlot1(0, 0, 1);
            RunCp();
            EXPECT_TRUE(Open());
            CP_RxPathClose();
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpRxPath, RuleOneFollowsTheRfStateAndTheRecheckRepeatsAnUnchangedDecision) {
    const auto r = rftest::OnRf([] {
        CP_ScanRxSetup setup{};
        setup.rule = 1;
        Prepare(setup);
        CP_RfTrackerInput(0, 1);
        RunCp();
        EXPECT_EQ(g_decisions, (std::vector<Decision>{{CP_MSG_RX_OPEN, CP_RF_STATE_BUSY}}));
        EXPECT_EQ(g_hook, std::vector<uint8_t>{1});
        EXPECT_EQ(CP_RxPathGetInfo().mode, CP_RX_MODE_OPEN);
        g_decisions.clear();
        // The same decision again is not re-posted; the re-check repeats it.
        EXPECT_EQ(CP_RxPathDecideNow(), 0u);
        RunCp();
        EXPECT_TRUE(g_decisions.empty());
        OS_PostEvent(OS_TASK_CP, CP_EVT_RX_RECHECK, 0);
        RunCp();
        EXPECT_EQ(g_decisions, (std::vector<Decision>{{CP_MSG_RX_OPEN, CP_RF_STATE_BUSY}}));
        EXPECT_EQ(g_hook, (std::vector<uint8_t>{1, 1}));
        g_decisions.clear();
        // The first decision dropped the start's RF listener: the scan's
        // re-check finds the free channel.
        CP_RfTrackerInput(0, 0);
        RunCp();
        EXPECT_TRUE(g_decisions.empty());
        OS_PostEvent(OS_TASK_CP, CP_EVT_RX_RECHECK, 0);
        RunCp();
        EXPECT_EQ(g_decisions, (std::vector<Decision>{{CP_MSG_RX_CLOSE, CP_RF_STATE_FREE}}));
        g_decisions.clear();
        // Stopped: the re-check answers "free" without the hook.
        CP_RxPathStop();
        g_hook.clear();
        OS_PostEvent(OS_TASK_CP, CP_EVT_RX_RECHECK, 0);
        RunCp();
        EXPECT_EQ(g_decisions.size(), 1u);
        EXPECT_EQ(g_decisions[0].number, CP_MSG_RX_CLOSE);
        EXPECT_TRUE(g_hook.empty());
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Rule 2 by the radio mode. Mode 1: a busy channel opens unless the set-up
// asks to consult audio path A, the path is active and the unmute rule is 0
// or 1 (then the path's value decides: none yet, nothing); free closes.
// Another mode: busy opens with open-on-busy, free closes with close-on-free
// or when the radio mode's second word is 3.
TEST(CpRxPath, RuleTwoByRadioMode) {
    enum Expect { kNothing, kOpen, kClose };
    struct Case {
        uint32_t mode, mode2;
        uint8_t path_a_check, open_on_busy, close_on_free;
        uint32_t unmute;
        bool path_a;
        uint32_t rf;
        Expect expect;
    };
    const Case cases[] = {
        {1, 0, 1, 0, 0, 0, true, CP_RF_STATE_BUSY, kNothing},
        {1, 0, 1, 0, 0, 1, true, CP_RF_STATE_BUSY, kNothing},
        {1, 0, 1, 0, 0, 2, true, CP_RF_STATE_BUSY, kOpen},
        {1, 0, 1, 0, 0, 3, true, CP_RF_STATE_BUSY, kOpen},
        {1, 0, 0, 0, 0, 0, true, CP_RF_STATE_BUSY, kOpen},
        {1, 0, 1, 0, 0, 0, false, CP_RF_STATE_BUSY, kOpen},
        {1, 0, 1, 0, 0, 0, true, CP_RF_STATE_FREE, kClose},
        {2, 3, 0, 0, 0, 0, false, CP_RF_STATE_FREE, kClose},
        {2, 2, 0, 0, 0, 0, false, CP_RF_STATE_FREE, kNothing},
        {2, 0, 0, 0, 1, 0, false, CP_RF_STATE_FREE, kClose},
        {2, 0, 0, 1, 0, 0, false, CP_RF_STATE_BUSY, kOpen},
        {2, 0, 0, 0, 0, 0, false, CP_RF_STATE_BUSY, kNothing},
    };
    const auto r = rftest::OnRf([&] {
        for (const Case& c : cases) {
            SIG_SetUnmuteRule(c.unmute);
            CP_ScanRxSetup setup{};
            setup.rule = 2;
            setup.path_a_check = c.path_a_check;
            setup.open_on_busy = c.open_on_busy;
            setup.close_on_free = c.close_on_free;
            Prepare(setup, c.mode);
            CP_ModifyRadioModeRecord()->mode2 = c.mode2;
            uint8_t config[PERS_AUDIO_PATH_CONFIG_BYTES] = {0, 0, 0, static_cast<uint8_t>(c.path_a ? 1 : 0)};
            PERS_ConfigureAudioPathA(config);
            EXPECT_TRUE(g_decisions.empty());
            CP_SetRfOverride(c.rf);
            RunCp();
            std::vector<Decision> want;
            if (c.expect == kOpen) want.push_back({CP_MSG_RX_OPEN, c.rf});
            if (c.expect == kClose) want.push_back({CP_MSG_RX_CLOSE, c.rf});
            EXPECT_EQ(g_decisions, want) << "mode " << c.mode << " second word " << c.mode2 << " unmute " << c.unmute
                                         << " path A " << c.path_a << " rf " << c.rf;
            CP_RxPathStop();
        }
        SIG_SetUnmuteRule(0);
        PERS_AudioPathsReset();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The switchboard pushes its unmute rule to the path only while the path
// runs; a start takes the switchboard's rule of the moment.
TEST(CpRxPath, UnmuteRuleFollowsTheSwitchboardWhileRunning) {
    const auto r = rftest::OnRf([] {
        SIG_SetUnmuteRule(2);
        Prepare();
        EXPECT_EQ(CP_GetRxPathUnmuteRule(), 2u);
        SIG_SetUnmuteRule(3);
        EXPECT_EQ(CP_GetRxPathUnmuteRule(), 3u);
        CP_RxPathStop();
        SIG_SetUnmuteRule(1);
        EXPECT_EQ(CP_GetRxPathUnmuteRule(), 3u);  // not running: not pushed
        CP_RxPathStart();
        RunCp();
        EXPECT_EQ(CP_GetRxPathUnmuteRule(), 1u);
        CP_RxPathStop();
        SIG_SetUnmuteRule(0);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpRxPath, SlotTwoReportsActOnlyWhenTheSetupAsks) {
    const auto r = rftest::OnRf([] {
        CP_ScanRxSetup setup{};
        Prepare(setup);
        CP_RxPathOnEventSlot2(0, 0, 0);
        RunCp();
        EXPECT_TRUE(g_decisions.empty());
        setup.slot2_reports = 1;
        Prepare(setup);
        CP_RxPathOnEventSlot2(0, 0, 0);
        RunCp();
        ASSERT_EQ(g_decisions.size(), 1u);
        EXPECT_EQ(g_decisions[0].number, CP_MSG_RX_CLOSE);
        EXPECT_EQ(g_hook, std::vector<uint8_t>{0});
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpRxPath, StepOperations) {
    const auto r = rftest::OnRf([] {
        Prepare();
        Sample(1);
        CP_RxPathOps.op[6]();  // leave: route B is left and the path cleared
        EXPECT_FALSE(Open());
        EXPECT_EQ(CP_RxPathOps.op[2], nullptr);
        // Clear drops an open path without the close's calls; restart leaves
        // a running path alone and starts a stopped one.
        Prepare();
        Sample(1);
        g_trace.clear();
        CP_RxPathOps.op[0]();
        EXPECT_FALSE(Open());
        EXPECT_EQ(g_trace, "");
        CP_RxPathOps.op[1]();
        EXPECT_EQ(g_trace, "");
        CP_RxPathStop();
        EXPECT_EQ(CP_RxPathGetInfo().enabled, 0);
        CP_RxPathOps.op[1]();
        EXPECT_EQ(CP_RxPathGetInfo().enabled, 1);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace cp_rx_path_test
