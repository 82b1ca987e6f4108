// Panel capabilities, knobs, indicators, the backlight's light tracking,
// motion detection and the "HAL task" requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_support.h"
#include "drivers/hal_tasks.h"
#include "drivers/panel_caps.h"
#include "drivers/panel_ind.h"
#include "radio_hw/rf_paths.h"

namespace panel_test {

namespace {

using drvtest::Board;
using drvtest::OnBoard;
using drvtest::Reported;
using drvtest::RunCalls;

// ---- capabilities

std::vector<std::pair<uint32_t, uint32_t>> g_caps;  // index, absent
void CapsSeen(uint32_t index, uint32_t absent) { g_caps.emplace_back(index, absent); }
std::vector<std::string> g_order;
void HookSeen() { g_order.push_back("hook"); }
void CapsSeenOrdered(uint32_t index, uint32_t absent) {
    g_order.push_back(std::to_string(index) + (absent != 0 ? "-" : "+"));
}

TEST(PanelCaps, LineZeroFollowsThroughDebounceAndThePersUpdate) {
    const auto r = OnBoard([] {
        IO_PanelResetForTest();
        IO_PanelCapsInit();  // pin 2 high at power-on: line 0 reads 1
        EXPECT_EQ(IO_PanelTestCapability(26), 0u);
        EXPECT_EQ(IO_PanelTestCapability(27), 1u);
        Board().gpio.SetInput(2, false);
        IO_LineChangeHandler();
        cyg_thread_delay(5);  // past the 25 ms debounce
        EXPECT_EQ(IO_PanelTestCapability(26), 0u);  // not before the "PERS task" update
        EXPECT_EQ(IO_PanelTestCapabilityNow(26), 1u);
        EXPECT_EQ(RunCalls(OS_TASK_PERS), 1u);
        EXPECT_EQ(IO_PanelTestCapability(26), 1u);
        EXPECT_EQ(IO_PanelTestCapability(27), 0u);
        Board().gpio.SetInput(2, true);
        IO_LineChangeHandler();
        cyg_thread_delay(5);
        RunCalls(OS_TASK_PERS);
        EXPECT_EQ(IO_PanelTestCapability(26), 0u);
        EXPECT_EQ(IO_PanelTestCapability(27), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(PanelCaps, TestAnswersAndCallbackOrder) {
    g_caps.clear();
    g_order.clear();
    const auto r = OnBoard([] {
        IO_PanelResetForTest();
        EXPECT_EQ(IO_PanelTestCapability(0), 4u);  // before initialisation: reported, still answered
        EXPECT_TRUE(Reported(263));
        IO_PanelCapsInit();
        IO_PanelCapsInit();
        EXPECT_TRUE(Reported(345));
        EXPECT_EQ(IO_PanelTestCapability(1), 1u);
        IO_PanelCapsUpdate(0x20, 0x20);
        EXPECT_EQ(IO_PanelTestCapability(1), 0u);  // 0 while the bit is set
        EXPECT_EQ(IO_PanelTestCapability(24), 4u);
        // Index order; only indices whose whole mask changed.
        EXPECT_EQ(IO_PanelSetCapsCallback(&CapsSeen), nullptr);
        IO_PanelCapsUpdate(0x40000000 | 0x20 | 0x2, 0x40000000 | 0x2);
        IO_PanelCapsUpdate(0x20, 0x20);  // the same again after this one: no change
        IO_PanelCapsUpdate(0x20, 0x20);
        // Capability 23 going absent calls the hook first.
        IO_PanelSetCapsCallback(&CapsSeenOrdered);
        IO_PanelSetCapsHook(&HookSeen);
        IO_PanelCapsUpdate(0x1, 0x1);
        IO_PanelCapsUpdate(0x1, 0x0);
    });
    EXPECT_FALSE(r.fatal);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{1, 1}, {17, 0}, {22, 0}, {1, 0}};
    EXPECT_EQ(g_caps, expected);
    EXPECT_EQ(g_order, (std::vector<std::string>{"23+", "hook", "23-"}));
}

TEST(PanelCaps, OptionWordAndAccessoriesReachTheMask) {
    const auto r = OnBoard([] {
        IO_PanelResetForTest();
        IO_PanelCapsInit();
        Board().option_board.Post(0x80000044);  // bit 31 lies outside the capability field
        IO_OptionBoardStatusHandler();
        RunCalls(OS_TASK_PERS);
        EXPECT_EQ(IO_PanelTestCapability(2), 0u);   // 0x40
        EXPECT_EQ(IO_PanelTestCapability(18), 0u);  // 0x4
        EXPECT_EQ(IO_PanelTestCapability(3), 1u);
        EXPECT_EQ(IO_PanelGetCapsMask() & 0x80000000u, 0u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(PanelCaps, IndexBeyondTheTableStops) {
    const auto r = OnBoard([] {
        IO_PanelResetForTest();
        IO_PanelCapsInit();
        IO_PanelTestCapability(30);
    });
    EXPECT_TRUE(r.fatal);
}

// ---- knobs

struct KnobReport {
    uint32_t knob;
    uint8_t position, direction, steps;
    bool operator==(const KnobReport&) const = default;
};
std::vector<KnobReport> g_knob;
void KnobSeen(uint32_t knob, uint8_t position, uint8_t direction, uint8_t steps) {
    g_knob.push_back({knob, position, direction, steps});
}

// Knob 0's status word: position p (1..16) and the wrap bits.
uint32_t Knob0Word(uint32_t position, bool up = false, bool down = false) {
    return ((position - 1) << 24) | (up ? 0x80000000u : 0) | (down ? 0x8000u : 0);
}

TEST(Knobs, TurnsAcrossTheWrapWithinTheSettleTime) {
    g_knob.clear();
    const auto r = OnBoard([] {
        IO_PanelResetForTest();
        IO_KnobInit();
        IO_KnobSetCallback(&KnobSeen);  // knob 1 then knob 0 at once
        auto post = [](uint32_t word) {
            Board().option_board.Post(word);
            IO_OptionBoardStatusHandler();
            RunCalls(OS_TASK_IO_HI);
        };
        post(Knob0Word(14));
        cyg_thread_delay(30);  // settles at 14
        RunCalls(OS_TASK_IO_HI);
        post(Knob0Word(16));
        cyg_thread_delay(10);
        post(Knob0Word(2, true));  // wrapped upward
        EXPECT_EQ(IO_KnobGetPosition(0), 14u);  // still the reported one
        cyg_thread_delay(30);
        RunCalls(OS_TASK_IO_HI);
        EXPECT_EQ(IO_KnobGetPosition(0), 2u);
        post(Knob0Word(1, false, true));  // down over the wrap: 2 -> 16 -> 1 is 17 steps down
        cyg_thread_delay(30);
        RunCalls(OS_TASK_IO_HI);
        IO_KnobForceReport(3);
        EXPECT_TRUE(Reported(320));
    });
    EXPECT_FALSE(r.fatal);
    const std::vector<KnobReport> expected = {
        {1, 1, 0, 0}, {0, 1, 0, 0}, {0, 14, 1, 13}, {0, 2, 1, 4}, {0, 1, 2, 17},
    };
    EXPECT_EQ(g_knob, expected);
}

TEST(Knobs, ConfigWithoutIdentityDatabase) {
    const auto r = OnBoard([] {
        IO_KnobConfiguration c{9, 9};
        IO_KnobConfig(0, &c);
        EXPECT_EQ(c.positions, 16u);
        EXPECT_EQ(c.flag, 1u);  // database 3 not loaded
        IO_KnobConfig(1, &c);
        EXPECT_EQ(c.positions, 0u);
        IO_KnobConfig(2, &c);
        EXPECT_EQ(c.positions, 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// ---- indicators

// Output of indicator 7 (latch register 0, bit 0x4) sampled after each tick.
std::string Blink(unsigned ticks) {
    std::string s;
    for (unsigned i = 0; i < ticks; ++i) {
        IND_Tick();
        s += (Board().latch.reg(0) & 0x4) != 0 ? '1' : '0';
    }
    return s;
}

TEST(Indicators, PatternsOnTheLatch) {
    std::string blink, timed, steady;
    const auto r = OnBoard([&] {
        IND_ResetForTest();
        LATCH_Init();
        IND_Init();
        IND_SetPattern(7, 1, 100, 100, 0);
        blink = Blink(9);
        IND_SetPattern(7, 1, 100, 100, 1000);
        timed = Blink(22);
        IND_SetPattern(7, 1, 30, 0, 0);  // off time 0: steady
        steady = Blink(6);
        IND_SetPattern(3, 1, 50, 50, 0);  // an id without a row is ignored
        EXPECT_EQ(IND_IsOn(3), 0u);
        uint32_t ids[4] = {}, a = 0, b = 0;
        EXPECT_EQ(IND_List(&a, 4, ids, &b), 2u);
        EXPECT_EQ(ids[0], 7u);
        EXPECT_EQ(ids[1], 8u);
        EXPECT_EQ(a, 1u);
        EXPECT_EQ(b, 4u);
        EXPECT_EQ(IND_List(&a, 1, ids, &b), 1u);
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(blink, "110011001");
    // The start tick, then 20 ticks of pattern; off at the 20th.
    EXPECT_EQ(timed, "1100110011001100110000");
    EXPECT_EQ(steady, "111111");
}

TEST(Indicators, TestCycleStepsEverySecondAndStops) {
    std::vector<uint32_t> on;
    const auto r = OnBoard([&] {
        IND_ResetForTest();
        LATCH_Init();
        IND_StartTestCycle();
        for (unsigned pass = 0; pass < 20 * 12; ++pass) {
            IND_TestCycleStep();
            if ((pass + 1) % 20 == 0) on.push_back(IND_IsOn(7) * 7 + IND_IsOn(8) * 8);
        }
        IND_StopTestCycle();
        IND_TestCycleStep();
        on.push_back(IND_IsOn(7) * 7 + IND_IsOn(8) * 8);
    });
    EXPECT_FALSE(r.fatal);
    // Ids 3, 6, 7, 8, 0, 3, ...: only 7 and 8 have outputs here; the stop
    // switches the current one off.
    EXPECT_EQ(on, (std::vector<uint32_t>{0, 0, 7, 8, 0, 0, 0, 7, 8, 0, 0, 0, 0}));
}

// ---- light and backlight

uint8_t g_lux;
bool LightReader(uint8_t* level) {
    *level = g_lux;
    return true;
}
std::vector<uint32_t> g_light_calls;
void LightSeen(uint8_t level) { g_light_calls.push_back(level); }
std::vector<std::pair<uint32_t, uint32_t>> g_levels;
void LevelSeen(uint8_t level, uint32_t mode) { g_levels.emplace_back(level, mode); }

TEST(Backlight, LightCheckIgnoresSmallSteps) {
    g_light_calls.clear();
    const auto r = OnBoard([] {
        IND_ResetForTest();
        IND_SetLightReaderForTest(&LightReader);
        IND_SetLightCallback(&LightSeen);
        for (uint8_t lux : {100, 105, 95, 5, 0, 0, 7, 8}) {
            g_lux = lux;
            IND_LightCheck();
        }
        BL_SuspendLightTracking();
        g_lux = 200;
        IND_LightCheck();
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(g_light_calls, (std::vector<uint32_t>{100, 5, 0, 8}));
}

TEST(Backlight, BaseScalesTheLightAndOverrideHoldsUntilTheMargin) {
    g_levels.clear();
    const auto r = OnBoard([] {
        IND_ResetForTest();
        IND_SetLightReaderForTest(&LightReader);
        BL_SetLevelCallback(&LevelSeen);
        g_lux = 255;
        BL_SetBase(55, 0);
        EXPECT_EQ(BL_GetLevel(), 255u);
        g_lux = 0;
        IND_LightCheck();
        EXPECT_EQ(BL_GetLevel(), 55u);
        g_lux = 100;
        IND_LightCheck();  // 55 + 200 * 100 / 255 = 133
        BL_ApplyOverride(10, 20);  // margin 51 around 100
        g_lux = 140;
        IND_LightCheck();
        EXPECT_EQ(BL_GetLevel(), 10u);
        g_lux = 160;
        IND_LightCheck();  // moved by 60: the override ends
        EXPECT_EQ(BL_GetLevel(), 55u + 200u * 160u / 255u);
    });
    EXPECT_FALSE(r.fatal);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{255, 0}, {55, 1}, {133, 1}, {10, 1}, {180, 1}};
    EXPECT_EQ(g_levels, expected);
}

// The housekeeping tick: 100 ms after the init, then 100 ms after each
// handling, each kicking the watchdog.
TEST(HalTask, TickComesEveryHundredMillisecondsAfterItsHandling) {
    std::vector<uint64_t> at;
    const auto r = OnBoard([&] {
        const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_HAL);
        OS_QueueInit(OS_GetTaskQueue(OS_TASK_HAL), row->pool.get(), row->pool_units, 0, 0, 0);
        OS_Queue* q = OS_GetTaskQueue(OS_TASK_HAL);
        const uint64_t start = OS_GetTimeMs();
        HAL_HalTaskMain();
        while (at.size() < 3 && OS_GetTimeMs() - start < 1000) {
            cyg_thread_delay(1);
            while (OS_MessageBlock* b = OS_QueueTake(q)) {
                auto* msg = reinterpret_cast<OS_Message*>(b + 1);
                EXPECT_EQ(msg->number, HAL_EV_TICK);
                at.push_back(OS_GetTimeMs() - start);
                cyg_thread_delay(3);  // handling takes 30 ms here
                HAL_HalHandleMessage(msg);
                OS_MsgDone(q, msg->number);
            }
        }
    });
    EXPECT_FALSE(r.fatal);
    ASSERT_EQ(at.size(), 3u);
    EXPECT_NEAR(static_cast<double>(at[0]), 100, 10);
    EXPECT_NEAR(static_cast<double>(at[1] - at[0]), 130, 10);
    EXPECT_NEAR(static_cast<double>(at[2] - at[1]), 130, 10);
}

// The override's margin is percent x 255 / 100 of full light; a move by
// the margin ends it, one less holds it.
TEST(Backlight, OverrideEndsAtItsMargin) {
    struct Case {
        uint8_t percent;
        uint8_t light;  // from 100
        bool ends;
    };
    const Case cases[] = {{50, 226, false}, {50, 227, true}, {20, 150, false}, {20, 151, true}, {20, 49, true}};
    for (const Case& c : cases) {
        const auto r = OnBoard([&] {
            IND_ResetForTest();
            IND_SetLightReaderForTest(&LightReader);
            g_lux = 100;
            BL_SetBase(0, 0);
            IND_LightCheck();
            BL_ApplyOverride(7, c.percent);
            g_lux = c.light;
            IND_LightCheck();
            EXPECT_EQ(BL_GetLevel(), c.ends ? c.light : 7u) << int(c.percent) << " " << int(c.light);
        });
        EXPECT_FALSE(r.fatal);
    }
}

TEST(Backlight, HalTaskTakesTheRequestAndReportsUnknownNumbers) {
    g_levels.clear();
    const auto r = OnBoard([] {
        IND_ResetForTest();
        IND_SetLightReaderForTest(&LightReader);
        g_lux = 0;
        HAL_BacklightRequest m{};
        m.header = OS_Message{sizeof m, HAL_MSG_BACKLIGHT, OS_MSG_KIND_QUEUED};
        m.base = 80;
        m.callback = &LevelSeen;
        HAL_HalHandleMessage(&m.header);
        OS_Message other{8, 0x880F, OS_MSG_KIND_QUEUED};
        HAL_HalHandleMessage(&other);
        EXPECT_TRUE(Reported(178));
        OS_Message pin{8, 0x880D, OS_MSG_KIND_QUEUED};
        HAL_HalHandleMessage(&pin);  // the pin is not fitted: nothing happens
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(g_levels, (std::vector<std::pair<uint32_t, uint32_t>>{{80, 0}}));
}

// ---- motion

MOT_ConfigMessage Config(uint32_t mode, uint8_t upper, uint8_t lower) {
    return MOT_ConfigMessage{sizeof(MOT_ConfigMessage), MOT_MSG_CONFIGURE, OS_MSG_KIND_QUEUED, mode, 0x1234, upper,
                             lower};
}

// Starts the accelerometer (configuration and its 50 ms settle) after a
// configuration message.
void Configure(uint32_t mode, uint8_t upper = 25, uint8_t lower = 60) {
    const MOT_ConfigMessage c = Config(mode, upper, lower);
    MOT_Configure(reinterpret_cast<const OS_Message*>(&c));
    MOT_Sample();  // configures the chip
    cyg_thread_delay(6);
    RunCalls(OS_TASK_IO_HI);
}

// One sample as the driver reads it (the chip's axes are inverted).
void Feed(int16_t x, int16_t y, int16_t z) {
    Board().accel.PushSample({static_cast<int16_t>(-x), static_cast<int16_t>(-y), static_cast<int16_t>(-z)});
    MOT_Sample();
}

// The states reported to the "PERS task" so far.
std::vector<uint32_t> Reports() {
    std::vector<uint32_t> states;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        const auto* m = reinterpret_cast<const MOT_Report*>(b + 1);
        EXPECT_EQ(m->number, 0x1234u);
        states.push_back(m->state);
        OS_MsgDone(q, m->number);
    }
    return states;
}

// Samples fed until the first report (at most limit).
unsigned SamplesUntilReport(int16_t x, unsigned limit, std::vector<uint32_t>* got) {
    for (unsigned n = 1; n <= limit; ++n) {
        Feed(x, 0, 0);
        *got = Reports();
        if (!got->empty()) return n;
    }
    return 0;
}

TEST(Motion, MovingAtOnceStillAfterTwentySamples) {
    const auto r = OnBoard([] {
        IND_ResetForTest();
        Configure(MOT_MODE_MOTION);
        std::vector<uint32_t> got;
        EXPECT_EQ(SamplesUntilReport(0, 40, &got), 20u);  // 19 still samples silent, the 20th reports
        EXPECT_EQ(got, std::vector<uint32_t>{2});
        EXPECT_EQ(SamplesUntilReport(200, 1, &got), 1u);  // a jump: moving at once
        EXPECT_EQ(got, std::vector<uint32_t>{1});
        // The jump keeps x moving while it (filtered 100, then 50) is in the
        // eight-sample history: 8 more samples; then 20 still samples.
        EXPECT_EQ(SamplesUntilReport(0, 60, &got), 8u + 20u);
        EXPECT_EQ(got, std::vector<uint32_t>{2});
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Motion, TiltKeepsItsStateBetweenTheThresholds) {
    const auto r = OnBoard([] {
        IND_ResetForTest();
        Configure(MOT_MODE_TILT, 25, 60);  // upper 231, lower 128
        std::vector<uint32_t> states;
        auto settle = [&](int16_t x) {
            for (int i = 0; i < 30; ++i) Feed(x, 0, 0);
            const std::vector<uint32_t> got = Reports();
            states.insert(states.end(), got.begin(), got.end());
        };
        settle(600);  // filtered x climbs above 231: tilted
        settle(180);  // between the thresholds: still tilted
        settle(0);    // below 128: level (reported after the still time)
        settle(180);  // between again: stays level
        EXPECT_EQ(states, (std::vector<uint32_t>{1, 2}));
    });
    EXPECT_FALSE(r.fatal);
}

// Motion mode at its limits: after ten level samples (no report yet), one
// sample whose filtered value spreads the history just above a limit reports
// moving at once, one just at the limit nothing. x and y are filtered by
// halves; z by fifths, its limit 115 while x and y spread at most 4, else 45.
TEST(Motion, SpreadLimits) {
    struct Case {
        int16_t x, y, z;
        bool moving;
    };
    const Case cases[] = {
        {92, 0, 0, true},  {90, 0, 0, false},  {0, 92, 0, true},  {0, 90, 0, false},
        {0, 0, 580, true}, {0, 0, 575, false}, {10, 0, 230, true}, {10, 0, 225, false},
    };
    for (const Case& c : cases) {
        const auto r = OnBoard([&] {
            IND_ResetForTest();
            Configure(MOT_MODE_MOTION);
            for (int i = 0; i < 10; ++i) Feed(0, 0, 0);
            EXPECT_TRUE(Reports().empty());
            Feed(c.x, c.y, c.z);
            EXPECT_EQ(Reports(), c.moving ? std::vector<uint32_t>{1} : std::vector<uint32_t>{})
                << c.x << " " << c.y << " " << c.z;
        });
        EXPECT_FALSE(r.fatal);
    }
}

// Tilt mode judges the middle of x while the history spreads by at most 50:
// a history at 129 and one sample lifting x to 179 (spread 50, middle 154,
// above the upper threshold 146 of 55 degrees) reports tilted at once.
TEST(Motion, TiltJudgedAtASpreadOf50) {
    const auto r = OnBoard([] {
        IND_ResetForTest();
        Configure(MOT_MODE_TILT, 55, 0);
        for (int i = 0; i < 30; ++i) Feed(130, 0, 0);  // filtered x settles at 129
        Reports();
        Feed(229, 0, 0);
        EXPECT_EQ(Reports(), std::vector<uint32_t>{1});
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Motion, ZeroReportNumberStops) {
    const auto r = OnBoard([] {
        IND_ResetForTest();
        MOT_ConfigMessage c = Config(MOT_MODE_MOTION, 25, 60);
        c.report_number = 0;
        MOT_Configure(reinterpret_cast<const OS_Message*>(&c));
    });
    EXPECT_TRUE(r.fatal);
}

// ---- the periodic cycle

TEST(PeriodicIndicator, InitHandsTheTransmitterCheckToTheBatteryMonitor) {
    const auto r = OnBoard([] {
        IND_ResetForTest();
        IOTXRX_PathsResetForTest();  // no transmit object, not keyed
        HAL_PeriodicIndicatorTaskMain();
        EXPECT_FALSE(BATT_InTransmitWindow());
        for (int i = 0; i < 3; ++i) IND_CyclePass();
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace panel_test
