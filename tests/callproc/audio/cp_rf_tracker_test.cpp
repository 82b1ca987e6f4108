// The RF state tracker: inputs by radio mode, the hold before "free", the
// kind-3 minimum hold, overrides, the events to the "PERS task", listeners
// by order group and first-report hooks; the configuration loader, the
// level offsets and the current-channel hooks.
#include "callproc/audio/cp_rf_tracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/core/cp_radio_mode.h"
#include "system/os_timer.h"
#include "system/util_standin_log.h"
#include "tests/radio_hw/rf_support.h"

namespace cp_rf_tracker_test {

namespace {

using drvtest::RunCalls;

// States passed to Heard, in call order. A start itself publishes states, so a test that counts
// later reports clears this again after Start.
std::vector<uint32_t> g_heard;
std::string g_order;

// Reading the numbers also takes the messages out of the queue. Each call therefore returns what
// arrived since the previous one, and a call whose result is ignored simply discards old events,
// as Start does.
std::vector<uint16_t> PersEvents() {
    std::vector<uint16_t> numbers;
    // The SIBT detector's reset report (0x0C40) is SIBT's own.
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) {
        if (msg->number != 0x0C40) numbers.push_back(msg->number);
    });
    return numbers;
}

// The delay is rounded up to whole ticks so that a wait is never shorter than asked; without the
// rounding, a value below one tick would become no delay at all. The calls queued for the CP task
// run afterwards, so anything due there takes effect before the next check. WaitMs(0) does just
// that second part.
void WaitMs(uint32_t ms) {
    cyg_thread_delay((ms + OS_TICK_MS - 1) / OS_TICK_MS);
    RunCalls(OS_TASK_CP);
}

// Database 1 of the default configuration with the hold time and the
// network's kind code; the tracker initialised in radio mode `mode`.
void Prepare(uint32_t hold_ms, uint32_t mode = 1) {
    // Both databases are loaded and the tracker and radio mode reset before CP_InitRfTracker,
    // because the initialisation picks up the hold time. Loading 0x011402 later would leave the
    // run with the earlier hold.
    rftest::Db0(0).Load();
    rftest::Db0(1).Set(0x011402, {hold_ms}).Load();
    CP_RfTrackerResetForTest();
    CP_RadioModeResetForTest();
    CP_ModifyRadioModeRecord()->mode = mode;
    STANDIN_SetHook(nullptr);
    CP_InitRfTracker();
    g_heard.clear();
    g_order.clear();
}

void Heard(uint32_t state) { g_heard.push_back(state); }

// Starts a run of `kind` and lets its first step run.
void Start(uint32_t kind, CP_RfTrackerConfig config = {}) {
    // The kind, level setting and pulse flag given by the caller are overwritten here. Other
    // fields, such as the permanent override, pass through from `config`.
    config.kind = kind;
    config.level_setting = 1;
    config.pulse_output_flag = 1;
    CP_StartRfTrackerWith(&config, 0);
    CP_StartRfStateTracker();
    // The first step is a CP-task call, so it needs this turn. The events it may have posted are
    // then dropped, and a test sees just those caused by its own inputs.
    RunCalls(OS_TASK_CP);
    PersEvents();
}

void Input(uint32_t source, uint8_t on) { CP_RfTrackerInput(source, on); }

// Whether `code` was reported since the recent-report count was `from`.
bool ReportedSince(unsigned from, uint32_t code) {
    // `from` has to be read before the action under test. With a count of 4 before and 6 after,
    // entries 4 and 5 are searched.
    for (unsigned i = from; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

TEST(CpRfTracker, InputsByRadioMode) {
    struct Case {
        uint32_t mode;
        uint8_t rf, app;
        uint32_t state;
    };
    // Each row sets input 0 (`rf`) first and input 1 (`app`) second, then reads the state at once,
    // without a CP-task turn. Free can show immediately because the run has not been busy before,
    // so no hold applies.
    const Case cases[] = {
        {1, 0, 1, CP_RF_STATE_FREE},  // the application input alone does not make mode 1 busy
        {1, 1, 0, CP_RF_STATE_BUSY},
        {3, 0, 1, CP_RF_STATE_BUSY},  // either input in mode 3
        {3, 0, 0, CP_RF_STATE_FREE},
        {0, 1, 1, CP_RF_STATE_NONE},  // no radio mode yet: inputs are ignored
        {2, 1, 1, CP_RF_STATE_NONE},
    };
    const auto r = rftest::OnRf([&] {
        for (const Case& c : cases) {
            // Prepared anew for each row, since the radio mode is set there and the state of the
            // previous row must not carry over.
            Prepare(300, c.mode);
            Start(CP_RF_KIND_LEVEL);
            Input(0, c.rf);
            Input(1, c.app);
            EXPECT_EQ(CP_GetRfState(), c.state) << "mode " << c.mode << " rf " << int(c.rf) << " app " << int(c.app);
            CP_StopRfStateTracker(1);
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpRfTracker, FreeFollowsTheHoldTimeUnlessBusyReturns) {
    const auto r = rftest::OnRf([] {
        Prepare(300);
        CP_AddRfStateListener(Heard, 0);
        Start(CP_RF_KIND_LEVEL);
        // Drops what the start published to the listener.
        g_heard.clear();
        Input(0, 1);
        EXPECT_EQ(PersEvents(), std::vector<uint16_t>{CP_EVT_RF_BUSY});
        Input(0, 0);
        // 250 ms is inside the 300 ms hold, so the state must still be busy and no event may be
        // out. The further 100 ms below brings the total to 350 ms, past the end of the hold.
        WaitMs(250);
        EXPECT_EQ(CP_GetRfState(), CP_RF_STATE_BUSY);
        EXPECT_TRUE(PersEvents().empty());
        WaitMs(100);
        EXPECT_EQ(CP_GetRfState(), CP_RF_STATE_FREE);
        EXPECT_EQ(PersEvents(), std::vector<uint16_t>{CP_EVT_RF_FREE});

        // Busy again inside the hold: nothing is reported, then or later.
        Input(0, 1);
        PersEvents();
        g_heard.clear();
        Input(0, 0);
        // Busy returns 200 ms into the 300 ms hold. The 400 ms wait after it runs well past the
        // moment the first hold would have ended, so a hold that was not cancelled would show up
        // as a free report.
        WaitMs(200);
        Input(0, 1);
        WaitMs(400);
        EXPECT_TRUE(g_heard.empty());
        EXPECT_TRUE(PersEvents().empty());
        EXPECT_EQ(CP_GetRfState(), CP_RF_STATE_BUSY);
        CP_StopRfStateTracker(1);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpRfTracker, ZeroHoldReleasesAtOnceAndKind3HoldsAtLeastItsMinimum) {
    struct Case {
        uint32_t kind, hold_ms;
        uint32_t free_after_ms;  // 0: on the next CP-task turn
    };
    // For the minimum-hold kind the expected time is the larger of the configured hold and
    // CP_RF_KIND3_MIN_HOLD_MS: 0 and 20 both give the minimum, 300 stays 300. The plain level kind
    // has no such floor.
    const Case cases[] = {
        {CP_RF_KIND_LEVEL, 0, 0},
        {CP_RF_KIND_LEVEL_MIN_HOLD, 0, CP_RF_KIND3_MIN_HOLD_MS},
        {CP_RF_KIND_LEVEL_MIN_HOLD, 20, CP_RF_KIND3_MIN_HOLD_MS},
        {CP_RF_KIND_LEVEL_MIN_HOLD, 300, 300},  // a longer configured hold is kept
    };
    const auto r = rftest::OnRf([&] {
        for (const Case& c : cases) {
            Prepare(c.hold_ms);
            Start(c.kind);
            Input(0, 1);
            Input(0, 0);
            // Even a zero hold is checked after a CP-task turn, not directly after the input. For
            // the other rows this turn proves that the release does not come early.
            RunCalls(OS_TASK_CP);
            if (c.free_after_ms != 0) {
                EXPECT_EQ(CP_GetRfState(), CP_RF_STATE_BUSY) << c.kind << " " << c.hold_ms;
                // The end of the hold is bracketed: for 300 ms the state is checked at about 290
                // ms, still busy, and at about 310 ms, free. Ticks round both waits up, so the
                // margins must stay larger than the rounding.
                WaitMs(c.free_after_ms - 10);
                EXPECT_EQ(CP_GetRfState(), CP_RF_STATE_BUSY) << c.kind << " " << c.hold_ms;
                WaitMs(20);
            }
            EXPECT_EQ(CP_GetRfState(), CP_RF_STATE_FREE) << c.kind << " " << c.hold_ms;
            CP_StopRfStateTracker(1);
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpRfTracker, OverrideHoldsUntilTheNextReport) {
    const auto r = rftest::OnRf([] {
        Prepare(300);
        CP_AddRfStateListener(Heard, 1);
        Start(CP_RF_KIND_LEVEL);
        Input(0, 0);  // free at once from the unknown state
        g_heard.clear();
        PersEvents();
        CP_SetRfOverride(1);
        EXPECT_EQ(CP_GetRfState(), CP_RF_STATE_BUSY);
        EXPECT_EQ(CP_GetRfApplicationState(), CP_RF_STATE_BUSY);
        // The listener and the event are checked with no CP-task turn after the override, so both
        // must come out of CP_SetRfOverride itself.
        EXPECT_EQ(g_heard, std::vector<uint32_t>{CP_RF_STATE_BUSY});
        EXPECT_EQ(PersEvents(), std::vector<uint16_t>{CP_EVT_RF_BUSY});
        Input(0, 1);  // the real report clears the override
        WaitMs(0);
        Input(0, 0);
        WaitMs(350);
        EXPECT_EQ(CP_GetRfState(), CP_RF_STATE_FREE);
        EXPECT_EQ(g_heard.back(), CP_RF_STATE_FREE);

        // A permanent override (from the record) outlives reports and is
        // published by the first step.
        CP_RfTrackerConfig config{};
        config.permanent_override = 1;
        config.permanent_override_value = 1;
        g_heard.clear();
        Start(CP_RF_KIND_LEVEL, config);
        // The order matters: the start publishes "none" first and the first step then publishes
        // the override. Both land in g_heard because the list was cleared before Start and not
        // after it.
        EXPECT_EQ(g_heard, (std::vector<uint32_t>{CP_RF_STATE_NONE, CP_RF_STATE_BUSY}));
        Input(0, 0);
        EXPECT_EQ(CP_GetRfState(), CP_RF_STATE_BUSY);
        CP_StopRfStateTracker(1);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The initialisation leaves one free event pending, which lets a free report through although the
// last event was already free. The first run's stop does not use it up; the second run's free
// input does, so the third run stays silent.
TEST(CpRfTracker, FreeEventOnceAfterInitialisationWhenAlreadyFree) {
    const auto r = rftest::OnRf([] {
        Prepare(300);
        Start(CP_RF_KIND_LEVEL);
        CP_StopRfStateTracker(1);  // reports 0: the last event becomes free
        EXPECT_EQ(PersEvents(), std::vector<uint16_t>{CP_EVT_RF_FREE});
        Start(CP_RF_KIND_LEVEL);
        Input(0, 0);  // free, the channel already free: 0x0C34 still once
        EXPECT_EQ(PersEvents(), std::vector<uint16_t>{CP_EVT_RF_FREE});
        CP_StopRfStateTracker(1);
        Start(CP_RF_KIND_LEVEL);
        Input(0, 0);
        // The last event is free and the pending one is spent, so repeating the free input posts
        // nothing.
        EXPECT_TRUE(PersEvents().empty());
        CP_StopRfStateTracker(1);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// L0 to L3 append a letter each, so the call order can be read as a string. L4 to L7 do nothing
// and serve as further distinct addresses that fill the list.
void L0(uint32_t) { g_order += "a"; }
void L1(uint32_t) { g_order += "b"; }
void L2(uint32_t) { g_order += "c"; }
void L3(uint32_t) { g_order += "d"; }
void L4(uint32_t) {}
void L5(uint32_t) {}
void L6(uint32_t) {}
void L7(uint32_t) {}

TEST(CpRfTracker, ListenersByOrderGroupAndAFullList) {
    const auto r = rftest::OnRf([] {
        Prepare(300);
        // Registered as c (group 2), b (group 1), d (group 0), a (group 0). Calls go by rising
        // group and, within a group, by order of registration, which gives "dabc". Had the second
        // L0 been taken into group 2, an extra "a" would follow.
        CP_AddRfStateListener(L2, 2);
        CP_AddRfStateListener(L1, 1);
        CP_AddRfStateListener(L3, 0);
        CP_AddRfStateListener(L0, 0);
        CP_AddRfStateListener(L0, 2);  // already present: ignored
        Start(CP_RF_KIND_LEVEL);
        g_order.clear();
        Input(0, 1);
        EXPECT_EQ(g_order, "dabc");
        // Removing L3 leaves three listeners and the loop adds four, so seven are accepted. The
        // next one must stop the run, which is why the line after it reports a failure if it is
        // ever reached.
        CP_RemoveRfStateListener(L3);
        for (auto* fn : {L3, L4, L5, L6}) CP_AddRfStateListener(fn, 1);
        CP_AddRfStateListener(L7, 1);  // the eighth
        ADD_FAILURE() << "an eighth listener was taken";
    });
    EXPECT_TRUE(r.fatal);
}

// Hook0 returns 77 and Hook1 stores its argument, which shows that the hooks run in the order
// added and that each result is handed to the next hook.
uint32_t g_hook_arg = 0;
uint32_t Hook0(uint32_t) { return 77; }
uint32_t Hook1(uint32_t value) {
    g_hook_arg = value;
    return 0;
}
uint32_t Hook2(uint32_t) { return 0; }

TEST(CpRfTracker, FirstReportHooksOncePerStartAndAThirdIsFatal) {
    const auto r = rftest::OnRf([] {
        Prepare(300);
        CP_AddRfFirstReportHook(Hook0);
        CP_AddRfFirstReportHook(Hook1);
        Start(CP_RF_KIND_LEVEL);
        Input(0, 1);
        EXPECT_EQ(g_hook_arg, 77u);
        // Cleared so that a second call of Hook1 in the same run would leave 77 here again.
        g_hook_arg = 0;
        Input(0, 0);
        WaitMs(350);
        EXPECT_EQ(g_hook_arg, 0u);  // only the first report of the run
        // Hook0 and Hook1 already hold both places, so this call must end the run.
        CP_AddRfFirstReportHook(Hook2);
        ADD_FAILURE() << "a third first-report hook was taken";
    });
    EXPECT_TRUE(r.fatal);
}

// Detector results arrive from the DSP (message 5) on the receiver side and
// are posted to the "CP task"; stopping removes the subscription.
TEST(CpRfTracker, DetectorResultsReachTheTrackerUntilStopped) {
    const auto r = rftest::OnRf([] {
        Prepare(300);
        Start(CP_RF_KIND_DETECTOR_A);
        // A result passes through two tasks. The DSP message is sent and left to settle, then the
        // receiver side runs in OS_TASK_IO_HI and posts to the CP task. The caller runs the CP
        // task separately, so the state can be checked on either side of that hand-over.
        auto detector = [](uint8_t detected) {
            rftest::Dsp().SendMessage(5, {0, detected});
            dsptest::Settle();
            RunCalls(OS_TASK_IO_HI);
        };
        detector(1);
        EXPECT_EQ(CP_GetRfState(), CP_RF_STATE_NONE);  // not yet in the CP task
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(CP_GetRfState(), CP_RF_STATE_BUSY);
        detector(0);
        RunCalls(OS_TASK_CP);
        // Just past the 300 ms hold: detector results go through the same hold as the level
        // inputs.
        WaitMs(310);
        EXPECT_EQ(CP_GetRfState(), CP_RF_STATE_FREE);
        CP_StopRfStateTracker(1);
        detector(1);
        RunCalls(OS_TASK_CP);
        CP_RfTrackerState st{};
        CP_GetRfTrackerStateForTest(&st);
        EXPECT_EQ(st.inputs, 0u);  // no longer subscribed
        EXPECT_EQ(CP_GetRfState(), CP_RF_STATE_NONE);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpRfTracker, LoadConfigKindsAndKeep) {
    struct Case {
        uint32_t code;
        uint8_t keep, kind2, alternate;
        uint32_t kind, level;
        bool reported;
    };
    // Codes 0, 1 and 2 select detector A, level and level with minimum hold. An unknown code such
    // as 5 falls back to detector A and is reported. With keep set, the requests already in the
    // record win over code 0 and give detector B with no level.
    const Case cases[] = {
        {0, 0, 1, 1, CP_RF_KIND_DETECTOR_A, 1, false},  // without keep the scan's requests are cleared
        {1, 0, 0, 0, CP_RF_KIND_LEVEL, 1, false},
        {2, 0, 0, 0, CP_RF_KIND_LEVEL_MIN_HOLD, 1, false},
        {5, 0, 0, 0, CP_RF_KIND_DETECTOR_A, 1, true},
        {0, 1, 1, 1, CP_RF_KIND_DETECTOR_B, CP_RF_LEVEL_NONE, false},
    };
    const auto r = rftest::OnRf([&] {
        for (const Case& c : cases) {
            rftest::Db0(1).Set(0x011504, 0, {c.code}).Load();
            const unsigned from = SYSERR_RecentCount();
            CP_RfTrackerConfig rec{};
            rec.kind2_request = c.kind2;
            rec.alternate_level_flag = c.alternate;
            // Set beforehand so that the load has something to clear: it survives with keep 1 and
            // becomes 0 with keep 0, hence the comparison with c.keep below.
            rec.fixed_override = 1;
            CP_LoadRfTrackerConfig(0, 0, &rec, c.keep);
            EXPECT_EQ(rec.kind, c.kind) << c.code;
            EXPECT_EQ(rec.level_setting, c.level) << c.code;
            EXPECT_EQ(rec.fixed_override, c.keep) << c.code;
            EXPECT_EQ(rec.pulse_output_flag, 1);
            EXPECT_EQ(rec.level_report_flag, 1);
            EXPECT_EQ(ReportedSince(from, CP_ERR_RF_KIND_CODE), c.reported) << c.code;
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpRfTracker, DetectorConfigurationByKind) {
    const auto r = rftest::OnRf([] {
        Prepare(300);
        CP_RfTrackerConfig rec{};
        rec.kind = CP_RF_KIND_DETECTOR_A;
        rec.level_setting = 2;
        CP_StartRfTrackerWith(&rec, 1);
        // The seeds differ from all expected values, so a getter that wrote nothing would fail the
        // checks.
        uint32_t mode = 9, bandwidth = 9, value = 9;
        IOTXRX_GetSquelch(&mode, &bandwidth, &value);
        EXPECT_EQ(mode, 0u);
        EXPECT_EQ(bandwidth, 1u);
        EXPECT_EQ(value, 2u);
        // With the alternate flag the detector gets mode 1 and the alternate level 12; without it,
        // mode 0 and the level setting 2.
        rec.alternate_level_flag = 1;
        rec.alternate_level = 12;
        CP_StartRfTrackerWith(&rec, 0);
        IOTXRX_GetSquelch(&mode, &bandwidth, &value);
        EXPECT_EQ(mode, 1u);
        EXPECT_EQ(value, 12u);
        // Level setting "none" on a detector kind: no detector value.
        rec = CP_RfTrackerConfig{};
        rec.level_setting = CP_RF_LEVEL_NONE;
        CP_StartRfTrackerWith(&rec, 0);
        ADD_FAILURE() << "level setting 3 was configured";
    });
    EXPECT_TRUE(r.fatal);
}

TEST(CpRfTracker, LevelOffsets) {
    const auto r = rftest::OnRf([] {
        rftest::Db0(0).Load();
        // A zero in 0x011107 selects one offset shared by the three settings.
        rftest::Db0(1).Set(0x011107, {0}).Load();
        CP_RfTrackerResetForTest();
        EXPECT_TRUE(CP_IsSingleRfLevelOffset());
        for (uint32_t s = 0; s < 3; ++s) EXPECT_EQ(CP_GetRfLevelOffset(s), -1200);

        // -7 as a 16-bit two's complement value. The stored numbers are signed and multiplied by
        // ten, so 3 reads as 30 and 0xFFF9 as -70.
        const uint32_t minus7 = 0xFFF9;
        rftest::Db0(1).Set(0x011107, {1}).Set(0x011106, {3}).Set(0x011105, {minus7}).Set(0x011104, {0}).Load();
        CP_RfTrackerResetForTest();
        EXPECT_FALSE(CP_IsSingleRfLevelOffset());
        EXPECT_EQ(CP_GetRfLevelOffset(0), 30);
        EXPECT_EQ(CP_GetRfLevelOffset(1), -70);
        EXPECT_EQ(CP_GetRfLevelOffset(2), 0);
        const unsigned from = SYSERR_RecentCount();
        EXPECT_EQ(CP_GetRfLevelOffset(3), 30);  // the setting-0 value
        EXPECT_TRUE(ReportedSince(from, CP_ERR_RF_OFFSET_SETTING));
        EXPECT_EQ(CP_GetChannelRfLevelOffset(0), -70);  // channel 0's level setting is 1
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The CP task's start also runs on a radio without configuration: the
// tracker starts with no hold time instead of stopping the radio.
TEST(CpRfTracker, InitialisesWithoutConfiguration) {
    const auto r = rftest::OnRf([] {
        rftest::NoDatabases();
        CP_RfTrackerResetForTest();
        CP_InitRfTracker();
        CP_RfTrackerState st{};
        CP_GetRfTrackerStateForTest(&st);
        EXPECT_EQ(st.hold_ms, 0u);
        // Set even without a configuration; the first free report after the start depends on it.
        EXPECT_EQ(st.free_event_pending, 1);
    });
    EXPECT_FALSE(r.fatal);
}

bool g_query_answers = false;
// On false the output is left unwritten, so the caller must go by the return value before using
// the channel.
bool Query(uint16_t* channel) {
    if (!g_query_answers) return false;
    *channel = 5;
    return true;
}
uint16_t Getter() { return 9; }

TEST(CpChannelHooks, QueryThenGetterThenDefault) {
    CP_InitChannelHooks();
    CP_SetDefaultChannel(CP_CHANNEL_NONE);
    EXPECT_EQ(CP_GetCurrentChannel(), CP_CHANNEL_NONE);
    CP_SetDefaultChannel(3);
    EXPECT_EQ(CP_GetCurrentChannel(), 3);
    // Both sources are installed from here on. The query is asked first; when it declines, the
    // getter's 9 is used, and once the getter is removed the default 3 applies.
    CP_InstallChannelProvider(Query);
    CP_InstallChannelGetter(Getter);
    g_query_answers = false;
    EXPECT_EQ(CP_GetCurrentChannel(), 9);
    g_query_answers = true;
    EXPECT_EQ(CP_GetCurrentChannel(), 5);
    CP_RemoveChannelGetter();
    g_query_answers = false;
    EXPECT_EQ(CP_GetCurrentChannel(), 3);
    // The hooks are global, so they are put back for whichever test runs next.
    CP_InitChannelHooks();
    CP_SetDefaultChannel(CP_CHANNEL_NONE);
}

}  // namespace

}  // namespace cp_rf_tracker_test
