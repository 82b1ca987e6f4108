// Channel level (ring, average, staleness, off-channel level, thresholds)
// and decode quality (window, its silence timer, recent and averaged
// quality), in kernel boots on virtual time.
#include "trunking/core/trk_level.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/dialup.h"
#include "system/os_time.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/system/os_queue_drop.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/map27/map27_task.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"

namespace trk_level_test {

namespace {

constexpr uint16_t kChannel = 105;
constexpr int16_t kDirectLevel = -1111;  // the codeword link's last level (external link configured)

// Drains the "IO_HI task"'s queue without running it; the count of
// call-messages (level-measurement restarts: nothing else posts there here).
unsigned TakeIoHiCalls() {
    return spine::DropQueued(OS_TASK_IO_HI);
}

// Virtual time passes in 10 ms steps; the "CP task"'s posted calls run after each.
void Step(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += OS_TICK_MS) {
        cyg_thread_delay(1);
        drvtest::RunCalls(OS_TASK_CP);
    }
}

void SetControlChannel(uint16_t channel) { TRK_SetControlChannel(channel, 1, 0, 0); }

// The module as at power-up, on the control channel kChannel.
void Fresh() {
    TRK_LevelResetForTest();
    SetControlChannel(kChannel);
    TRK_SetOnControlChannel(1);
    TRK_SetLastRssi(kDirectLevel);
    STANDIN_Reset();
    TRK_ResetLevelLocked();
    TakeIoHiCalls();
}

void Add(std::vector<int16_t> samples) {
    TRK_AddLevelSamplesLocked(samples.data(), static_cast<uint32_t>(samples.size()));
}

class TrkLevel : public trktest::TrunkedDbFixture {
protected:
    void Run(std::function<void()> body) {
        const drvtest::Result r = drvtest::OnBoard([&body] {
            Fresh();
            body();
        });
        EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
    }
};

// ---------------------------------------------------------------- level ring

struct CombineCase {
    std::vector<int16_t> samples;
    int16_t expected;  // the average afterwards (kDirectLevel: nothing stored)
};

// One call adds one value: a single sample as it is; of several, the mean of
// the non-zero ones without the weakest; a single non-zero one as it is.
TEST_F(TrkLevel, OneCallAddsOneValue) {
    const std::vector<CombineCase> cases = {
        {{-800, 0, -900, -1000}, -850},
        {{-800}, -800},
        {{0}, kDirectLevel},
        {{0, 0, 0}, kDirectLevel},
        {{0, -900, 0}, -900},
        {{-700, -700}, -700},
        {{-600, -1300}, -600},
    };
    for (const CombineCase& c : cases) {
        Run([&c] {
            Add(c.samples);
            EXPECT_EQ(TRK_RefreshChannelLevel(), c.expected) << c.samples.size() << " samples, first " << c.samples[0];
        });
    }
}

// The average is over the last 20 values, in signed arithmetic.
TEST_F(TrkLevel, AverageOfTheLastTwentyValues) {
    Run([] {
        int32_t sum = 0;
        for (int16_t i = 1; i <= 21; ++i) {
            TRK_AddLevelSample(static_cast<int16_t>(-1000 - i));
            if (i >= 2) sum += -1000 - i;
        }
        EXPECT_EQ(TRK_RefreshChannelLevel(), sum / 20);  // -1011.5 truncated towards 0
        EXPECT_EQ(TRK_RefreshChannelLevel(), -1011);
        TRK_AddLevelSample(-3);
        TRK_AddLevelSample(-4);  // replaces -1002 and -1003
        EXPECT_EQ(TRK_RefreshChannelLevel(), (sum + 1002 + 1003 - 3 - 4) / 20);
    });
}

// Channel-check results: only the codes that measured the channel, and only
// levels above the no-signal value.
TEST_F(TrkLevel, ChannelCheckResultsThatCount) {
    for (uint32_t code = 0; code <= 13; ++code) {
        const bool counts = code == 2 || code == 5 || code == 6 || code == 7 || code == 8 || code == 9 ||
                            code == 11 || code == 12;
        Run([code, counts] {
            TRK_RecordLevelSample(-1000, code);
            EXPECT_EQ(TRK_RefreshChannelLevel(), counts ? -1000 : kDirectLevel) << "code " << code;
        });
    }
    Run([] {
        TRK_RecordLevelSample(-1400, 2);
        EXPECT_EQ(TRK_RefreshChannelLevel(), kDirectLevel);
        TRK_RecordLevelSample(-1401, 2);
        EXPECT_EQ(TRK_RefreshChannelLevel(), kDirectLevel);
        TRK_RecordLevelSample(-1399, 2);
        EXPECT_EQ(TRK_RefreshChannelLevel(), -1399);
    });
}

// No samples: report 308 and a reset (with the receiver's level restart).
TEST_F(TrkLevel, EmptySampleSetResets) {
    Run([] {
        Add({-900});
        EXPECT_EQ(TakeIoHiCalls(), 0u);
        TRK_AddLevelSamplesLocked(nullptr, 0);
        EXPECT_TRUE(drvtest::Reported(TRK_ERR_NO_LEVEL_SAMPLES));
        EXPECT_EQ(TakeIoHiCalls(), 1u);
        EXPECT_EQ(TRK_RefreshChannelLevel(), kDirectLevel);
    });
}

// The ring belongs to the control channel (its number, not the variant):
// another channel starts it again, at the next sample or answer.
TEST_F(TrkLevel, ControlChannelChangeResets) {
    Run([] {
        Add({-900});
        SetControlChannel(kChannel | 0x4000);
        EXPECT_EQ(TRK_RefreshChannelLevel(), -900);
        EXPECT_EQ(TakeIoHiCalls(), 0u);

        SetControlChannel(kChannel + 1);
        EXPECT_EQ(TRK_RefreshChannelLevel(), kDirectLevel);
        EXPECT_EQ(TakeIoHiCalls(), 1u);

        Add({-700});
        SetControlChannel(kChannel + 2);
        Add({-800});
        EXPECT_EQ(TRK_RefreshChannelLevel(), -800);  // -700 was the other channel's
        EXPECT_EQ(TakeIoHiCalls(), 1u);

        Add({-600});
        TRK_ResetLevelLocked();
        EXPECT_EQ(TRK_RefreshChannelLevel(), kDirectLevel);
        EXPECT_EQ(TakeIoHiCalls(), 1u);
    });
}

// Another task's sample waits while the level lock is held.
TEST_F(TrkLevel, SamplesWaitForTheLevelLock) {
    static volatile bool added;
    Run([] {
        added = false;
        TRK_LockLevel();
        drvtest::StartThread(
            [](cyg_addrword_t) {
                TRK_AddLevelSample(-700);
                added = true;
            },
            1, 5);
        cyg_thread_delay(5);
        EXPECT_FALSE(added);
        TRK_UnlockLevel();  // the waiting task runs at once (higher priority)
        EXPECT_TRUE(added);
        EXPECT_EQ(TRK_RefreshChannelLevel(), -700);
    });
}

// 1500 ms without a level: the ring is reset from the "CP task" (the timer
// only posts); each new level restarts the 1500 ms.
TEST_F(TrkLevel, StaleLevelIsReset) {
    Run([] {
        Add({-900});
        Step(1000);
        Add({-1000});  // average -950, timer restarted
        Step(1480);
        EXPECT_EQ(TRK_RefreshChannelLevel(), -950);
        Step(40);
        EXPECT_EQ(TRK_RefreshChannelLevel(), kDirectLevel);
        EXPECT_EQ(TakeIoHiCalls(), 1u);
        Step(3000);  // no timer left
        EXPECT_EQ(TakeIoHiCalls(), 0u);
    });
}

// A level that arrives after the timer expired but before the posted reset
// runs is kept: the reset is for a channel that went silent.
TEST_F(TrkLevel, LevelAfterTheExpiryIsKept) {
    Run([] {
        Add({-900});
        cyg_thread_delay(TRK_LEVEL_STALE_MS / OS_TICK_MS + 2);  // expired, the reset still queued
        Add({-700});
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(TRK_RefreshChannelLevel(), -800);
        EXPECT_EQ(TakeIoHiCalls(), 0u);
    });
}

// Off the control channel each average is also kept with its channel and
// time; its age is in whole seconds, 0xFFFF when none was taken.
TEST_F(TrkLevel, OffChannelLevel) {
    Run([] {
        int16_t level = 0;
        uint16_t channel = 0;
        Add({-900});
        EXPECT_EQ(TRK_GetOffChannelLevel(&level, &channel), 0xFFFF);
        EXPECT_EQ(level, TRK_LEVEL_NONE);

        TRK_SetOnControlChannel(0);
        Add({-700});
        EXPECT_EQ(TRK_GetOffChannelLevel(&level, &channel), 0);
        EXPECT_EQ(level, -800);
        EXPECT_EQ(channel, kChannel);

        TRK_SetOnControlChannel(1);
        Step(2500);  // the ring goes stale meanwhile; the off-channel level stays
        Add({-600});
        EXPECT_EQ(TRK_GetOffChannelLevel(&level, &channel), 2);
        EXPECT_EQ(level, -800);
    });
}

// The level read now: with the external link configured the codeword
// link's last level.
TEST_F(TrkLevel, CurrentLevelWithTheExternalLink) {
    ASSERT_EQ(DIALUP_ReadConfigFlag18C00(), 1);  // trunked.cfg
    Run([] {
        TRK_SetLastRssi(-987);
        EXPECT_EQ(TRK_ReadCurrentLevel(), -987);
        EXPECT_EQ(TRK_ReadCurrentLevelLocked(), -987);
    });
}

// The external-link switch: the configuration's bit.
TEST_F(TrkLevel, ExternalLinkSwitch) {
    EXPECT_EQ(DIALUP_ReadConfigFlag18C00(), 1);
    Reload(trktest::TrunkedConfig().Set(DIALUP_PARAM_EXTERNAL_LINK, 0, {0}));
    EXPECT_EQ(DIALUP_ReadConfigFlag18C00(), 0);
}

class ExternalLinkUnloaded : public dbtest::DbFixture {};

TEST_F(ExternalLinkUnloaded, ReadWithoutTheConfigurationStops) {
    const dbtest::Stop s = dbtest::RunForStop([] { DIALUP_ReadConfigFlag18C00(); });
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.info, DIALUP_PARAM_EXTERNAL_LINK);
}

// ---------------------------------------------------------------- thresholds

struct ThresholdCase {
    int16_t level;
    uint32_t kind;
    uint8_t above;
};

// Kind 1 the network's control-channel threshold, kind 2 the second one;
// a level of 0 is never above; each comparison traces hunt event 17
// (result, kind).
TEST_F(TrkLevel, Thresholds) {
    Run([] {
        TRK_ForgetNetworkForTest();
        TRK_ChannelTableResetForTest();
        TRK_LoadNetworkRecord(trktest::kMptNetwork);  // -110 and -105 dBm
        ASSERT_EQ(TRK_GetNetField92451(), -1100);
        ASSERT_EQ(TRK_GetNetField92452(), -1050);
        // Every comparison traces hunt event 17; a line is written when the
        // (result, kind) pair changes.
        boardstart::InitTaskQueue(OS_TASK_MAP27);
        MAP27_ResetForTest();
        TRK_TraceResetForTest();
        TRK_SetTraceSwitches(2);
        TRK_SetOptionBitsD(4);
        TRK_SetTraceLengthLimit(81);
        const ThresholdCase cases[] = {
            {-1100, 1, 1}, {-1101, 1, 0}, {-1070, 1, 1}, {0, 1, 0},
            {-1050, 2, 1}, {-1051, 2, 0}, {-1070, 2, 0}, {0, 2, 0},
        };
        for (const ThresholdCase& c : cases) {
            EXPECT_EQ(TRK_IsLevelAboveThreshold(c.level, c.kind), c.above) << c.level << " kind " << c.kind;
        }
        std::vector<std::string> endings;
        for (const std::string& line : trktest::AllTraceLines()) {
            endings.push_back(line.substr(line.find("SIGNAL")));
        }
        EXPECT_EQ(endings, (std::vector<std::string>{
                               "SIGNAL ABOVE L0 THRESHOLD \r", "SIGNAL BELOW L0 THRESHOLD \r",
                               "SIGNAL ABOVE L0 THRESHOLD \r", "SIGNAL BELOW L0 THRESHOLD \r",
                               "SIGNAL ABOVE L2 THRESHOLD \r", "SIGNAL BELOW L2 THRESHOLD \r"}));
        TRK_SetTraceLengthLimit(0);
        // The record and the channel table lived in this boot's heap.
        TRK_ForgetNetworkForTest();
        TRK_ChannelTableResetForTest();
    });
}

TEST_F(TrkLevel, UnknownThresholdKindStops) {
    for (uint32_t kind : {0u, 3u}) {
        const drvtest::Result r = drvtest::OnBoard([kind] {
            Fresh();
            TRK_IsLevelAboveThreshold(-900, kind);
        });
        EXPECT_TRUE(r.fatal) << "kind " << kind;
        EXPECT_EQ(r.info, kind);
    }
}

// ---------------------------------------------------------------- decode quality

void Samples(uint32_t n, uint8_t good) {
    for (uint32_t i = 0; i < n; ++i) TRK_RecordDecodeSample(good);
}

// Unknown until 32 frames were seen; then 625 x good / 2; the window slides.
TEST_F(TrkLevel, DecodeQualityWindow) {
    Run([] {
        Samples(5, 1);
        EXPECT_EQ(TRK_GetDecodeQuality(), TRK_QUALITY_UNKNOWN);  // not running: nothing counted
        TRK_StartQualityWindow();
        Samples(31, 1);
        EXPECT_EQ(TRK_GetDecodeQuality(), TRK_QUALITY_UNKNOWN);
        Samples(1, 1);
        EXPECT_EQ(TRK_GetDecodeQuality(), 10000);
        Samples(1, 0);
        EXPECT_EQ(TRK_GetDecodeQuality(), 9687);
        Samples(1, 2);  // anything but 1 is bad
        EXPECT_EQ(TRK_GetDecodeQuality(), 9375);
        Samples(30, 1);  // the two bad ones still inside
        EXPECT_EQ(TRK_GetDecodeQuality(), 9375);
        Samples(1, 1);  // the first bad one slides out
        EXPECT_EQ(TRK_GetDecodeQuality(), 9687);
        Samples(32, 0);
        EXPECT_EQ(TRK_GetDecodeQuality(), 0);

        TRK_StopQualityWindow();
        EXPECT_EQ(TRK_GetDecodeQuality(), TRK_QUALITY_UNKNOWN);
        TRK_StartQualityWindow();
        Samples(31, 1);  // cleared by the stop: 32 again before a value
        EXPECT_EQ(TRK_GetDecodeQuality(), TRK_QUALITY_UNKNOWN);
        Samples(1, 1);
        EXPECT_EQ(TRK_GetDecodeQuality(), 10000);
    });
}

// A silent channel: the first bad frame 120 ms after the last one, then one
// every 60 ms, each taking 312 or 313 off the quality.
TEST_F(TrkLevel, SilentChannelLosesQualityEvery60Ms) {
    Run([] {
        TRK_StartQualityWindow();
        Samples(32, 1);
        const uint64_t start = OS_GetTimeMs();
        std::vector<uint64_t> times;
        std::vector<uint16_t> values;
        uint16_t last = TRK_GetDecodeQuality();
        while (times.size() < 6) {
            Step(OS_TICK_MS);
            const uint16_t q = TRK_GetDecodeQuality();
            if (q != last) {
                times.push_back(OS_GetTimeMs() - start);
                values.push_back(q);
                EXPECT_TRUE(last - q == 312 || last - q == 313) << last << " -> " << q;
                last = q;
            }
            ASSERT_LT(OS_GetTimeMs() - start, 2000u);
        }
        EXPECT_NEAR(static_cast<double>(times[0]), 120, 10);
        for (size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(static_cast<double>(times[i] - times[i - 1]), 60, 10);
        EXPECT_EQ(values.back(), 625u * 26 / 2);

        // A frame stops the decline and the next gap is 120 ms again.
        TRK_RecordDecodeSample(1);
        const uint16_t after = TRK_GetDecodeQuality();
        Step(100);
        EXPECT_EQ(TRK_GetDecodeQuality(), after);
        Step(30);
        EXPECT_LT(TRK_GetDecodeQuality(), after);
    });
}

// A stopped window ignores an expiry already posted, and adds nothing later.
TEST_F(TrkLevel, StoppedWindowStaysSilent) {
    Run([] {
        TRK_StartQualityWindow();
        Samples(32, 1);
        cyg_thread_delay(TRK_QUALITY_FIRST_GAP_MS / OS_TICK_MS + 2);  // expired, posted
        TRK_StopQualityWindow();
        TRK_StartQualityWindow();
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_CP), 1u);
        Samples(31, 1);
        EXPECT_EQ(TRK_GetDecodeQuality(), TRK_QUALITY_UNKNOWN);  // the stale gap was not counted
        Samples(1, 1);
        EXPECT_EQ(TRK_GetDecodeQuality(), 10000);
        TRK_StopQualityWindow();
        Step(500);
        EXPECT_EQ(TRK_GetDecodeQuality(), TRK_QUALITY_UNKNOWN);
    });
}

// ---------------------------------------------------------------- recent quality

TEST_F(TrkLevel, RecentQuality) {
    Run([] {
        EXPECT_EQ(TRK_GetRecentQuality(), TRK_QUALITY_UNKNOWN);
        TRK_RecordRecentQuality(9000);
        TRK_RecordRecentQuality(8001);
        EXPECT_EQ(TRK_GetRecentQuality(), 8500);
        TRK_RecordRecentQuality(10000);
        EXPECT_EQ(TRK_GetRecentQuality(), 9000);
        // Values above 10000 are missed samples: the 16th clears the ring.
        for (int i = 0; i < 15; ++i) TRK_RecordRecentQuality(10001);
        EXPECT_EQ(TRK_GetRecentQuality(), 9000);
        TRK_RecordRecentQuality(TRK_QUALITY_UNKNOWN);
        EXPECT_EQ(TRK_GetRecentQuality(), TRK_QUALITY_UNKNOWN);
        // The counter started again: 15 more misses keep a new value.
        TRK_RecordRecentQuality(100);
        for (int i = 0; i < 15; ++i) TRK_RecordRecentQuality(20000);
        EXPECT_EQ(TRK_GetRecentQuality(), 100);
        // The ring keeps the last 32.
        for (int i = 0; i < 40; ++i) TRK_RecordRecentQuality(i < 8 ? 0 : 6400);
        EXPECT_EQ(TRK_GetRecentQuality(), 6400);
    });
}

// ---------------------------------------------------------------- averaged quality

TEST_F(TrkLevel, AveragedQualityFreshness) {
    Run([] {
        EXPECT_EQ(TRK_GetFreshAveragedQuality(), TRK_QUALITY_UNKNOWN);
        EXPECT_EQ(TRK_GetAveragedQuality(0), TRK_QUALITY_UNKNOWN);
        TRK_RecordAveragedQuality(8000);
        TRK_RecordAveragedQuality(9001);
        TRK_RecordAveragedQuality(10001);  // ignored
        EXPECT_EQ(TRK_GetFreshAveragedQuality(), 8500);
        cyg_thread_delay(99);  // 990 ms
        EXPECT_EQ(TRK_GetFreshAveragedQuality(), 8500);
        cyg_thread_delay(2);  // 1010 ms
        EXPECT_EQ(TRK_GetFreshAveragedQuality(), TRK_QUALITY_UNKNOWN);
        EXPECT_EQ(TRK_GetAveragedQuality(1), TRK_QUALITY_UNKNOWN);
        EXPECT_EQ(TRK_GetAveragedQuality(2), 8500);
        EXPECT_EQ(TRK_GetAveragedQuality(0), 8500);

        // A value after the pause: the old ring's mean is kept, the ring
        // starts again.
        TRK_RecordAveragedQuality(6000);
        EXPECT_EQ(TRK_GetFreshAveragedQuality(), 6000);
        EXPECT_EQ(TRK_GetAveragedQuality(0), 6000);

        // An ignored value after a pause still empties the ring: the kept
        // average answers, for any age with 0.
        cyg_thread_delay(150);
        TRK_RecordAveragedQuality(0xFFFF);
        EXPECT_EQ(TRK_AveragedQualityRingMean(), TRK_QUALITY_UNKNOWN);
        EXPECT_EQ(TRK_GetFreshAveragedQuality(), TRK_QUALITY_UNKNOWN);
        cyg_thread_delay(6000);
        EXPECT_EQ(TRK_GetAveragedQuality(0), 6000);
        EXPECT_EQ(TRK_GetAveragedQuality(10), TRK_QUALITY_UNKNOWN);
    });
}

}  // namespace

}  // namespace trk_level_test
