// The scan timers on the board models: the least resume time, the resume of
// a paused resume timer, a sample-timer start while paused, and what an
// expiry posts (nothing while the scan is paused).
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/callproc/scan/scan_support.h"

namespace cp_scan_timers_test {

namespace {

using namespace scantest;

rftest::Db0 TwoMembers() { return rftest::Db0(1).Set(0x011202, 2, {1}); }

// A scan of members 0 and 1 landed on member 0.
void LandOnMember0(rftest::Db0 db) {
    StartScanSide(db);
    Post(0x1822, {0, 0});
    Wait(50);
    Post(0x1013);
    Wait(20);
    ASSERT_EQ(View().state, CP_SCAN_ST_LANDED);
}

TEST(ScanTimers, ResumeTimeIsAtLeast100Ms) {
    struct Case {
        uint32_t configured, expected;
    };
    const Case cases[] = {{0, 100}, {50, 100}, {100, 100}, {101, 101}, {3000, 3000}};
    for (const Case& c : cases) {
        const Result r = OnTx([&] {
            LandOnMember0(TwoMembers().Set(0x011005, 0, {c.configured}));
            EXPECT_EQ(CP_ScanResumeTimerState(), CP_SCAN_TIMER_RUNNING);
            const uint32_t left = CP_ScanTimerRunningMs(0);
            EXPECT_LE(left, c.expected + 10) << c.configured;
            EXPECT_GE(left + 40, c.expected) << c.configured;
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

TEST(ScanTimers, PausedResumeWithNothingLeftRunsFor100Ms) {
    const Result r = OnTx([] {
        LandOnMember0(TwoMembers());
        CP_ScanSetResumeTimerForTest(CP_SCAN_TIMER_PAUSED, 0);
        CP_ScanRestartResumeTimer();  // landed on the same member: the paused time goes on
        EXPECT_EQ(CP_ScanResumeTimerState(), CP_SCAN_TIMER_RUNNING);
        const uint32_t left = CP_ScanTimerRunningMs(0);
        EXPECT_GT(left, 60u);
        EXPECT_LE(left, 110u);  // one tick of rounding

        // And with time left, that time.
        CP_ScanSetResumeTimerForTest(CP_SCAN_TIMER_PAUSED, 700);
        CP_ScanRestartResumeTimer();
        EXPECT_GT(CP_ScanTimerRunningMs(0), 660u);
        EXPECT_LE(CP_ScanTimerRunningMs(0), 710u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ScanTimers, SampleStartWhilePausedOnlyReplacesTheTime) {
    const Result r = OnTx([] {
        // Priority member 1; landed on member 0 the sample timer runs in mode 1.
        rftest::Db0 db = TwoMembers().Set(0x011007, 0, {1}).Set(0x011016, 0, {1});
        db.Set(0x011010, 0, {700}).Set(0x011011, 0, {1500});
        StartScanSide(db);
        Post(0x1822, {0, 0});
        Wait(50);
        Post(0x1014);
        Wait(50);
        Post(0x1013);
        Wait(20);
        ASSERT_EQ(View().state, CP_SCAN_ST_LANDED);
        ASSERT_EQ(CP_ScanSampleTimerState(), CP_SCAN_TIMER_RUNNING);
        EXPECT_EQ(CP_ScanSampleTimerMode(), 1u);
        CP_ScanPauseSampleTimer();
        ASSERT_EQ(CP_ScanSampleTimerState(), CP_SCAN_TIMER_PAUSED);
        CP_ScanStartSampleTimer(2);
        EXPECT_EQ(CP_ScanSampleTimerState(), CP_SCAN_TIMER_PAUSED);
        EXPECT_EQ(CP_ScanTimerRunningMs(1), 0u);
        EXPECT_EQ(CP_ScanSampleRemainingMs(), 700u);
        CP_ScanResumeSampleTimer();
        EXPECT_EQ(CP_ScanSampleTimerState(), CP_SCAN_TIMER_RUNNING);
        EXPECT_GT(CP_ScanTimerRunningMs(1), 660u);
        EXPECT_LE(CP_ScanTimerRunningMs(1), 710u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(ScanTimers, ExpiriesPostOnlyWhenTheScanGoesOn) {
    enum Setup { kRunning, kPaused, kHeld };
    struct Case {
        const char* name;
        Setup setup;
        bool sample;        // the priority sample timer's expiry, else the resume timer's
        uint16_t expected;  // 0: nothing posted
    };
    const Case cases[] = {
        {"resume, running", kRunning, false, CP_SCAN_MSG_RESUME_DUE},
        {"resume, paused", kPaused, false, 0},
        {"sample, running", kRunning, true, CP_SCAN_MSG_SAMPLE_DUE},
        {"sample, paused", kPaused, true, 0},
        {"sample, held by the user's channel change", kHeld, true, 0},
    };
    for (const Case& c : cases) {
        const Result r = OnTx([&] {
            LandOnMember0(TwoMembers().Set(0x011005, 0, {5000}));
            if (c.setup == kPaused) {
                Post(0x182B);
                Wait(0);
                ASSERT_EQ(View().state, CP_SCAN_ST_PAUSED);
            } else if (c.setup == kHeld) {
                CP_ScanOnUserChannel(1);
                Wait(50);
                ASSERT_EQ(View().held, 1) << c.name;
            }
            g_scan_msgs.clear();
            if (c.sample) {
                CP_ScanOnSampleTimer();  // as the timer's expiry does
                EXPECT_EQ(CP_ScanSampleExpired(), 1) << c.name;
            } else {
                CP_ScanOnResumeTimer();
                EXPECT_EQ(CP_ScanResumeExpired(), 1) << c.name;
            }
            std::vector<uint16_t> want;
            if (c.expected != 0) want.push_back(c.expected);
            drvtest::TakeMessages(OS_TASK_CP, [](OS_Message* m) { g_scan_msgs.push_back(m->number); });
            EXPECT_EQ(g_scan_msgs, want) << c.name;
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

TEST(ScanTimers, ResumeExpiryLeavesAQuietChannel) {
    const Result r = OnTx([] {
        // Landed on member 0 with a 300 ms resume time: the expiry (0x1017)
        // releases the channel and the scan tunes the next member.
        LandOnMember0(TwoMembers().Set(0x011005, 0, {300}));
        Wait(250);
        EXPECT_EQ(View().state, CP_SCAN_ST_LANDED);
        Wait(200);
        EXPECT_NE(std::find(g_scan_msgs.begin(), g_scan_msgs.end(), CP_SCAN_MSG_RESUME_DUE), g_scan_msgs.end());
        EXPECT_EQ(View().state, CP_SCAN_ST_CHECKING);
        EXPECT_EQ(View().cur.member, 1);
        EXPECT_FALSE(CP_ScanHasLanded());
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace cp_scan_timers_test
