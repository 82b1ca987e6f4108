// Timing sets (driven with explicit times) and usage sets.
#include <gtest/gtest.h>

#include <vector>

#include "system/os_heap.h"
#include "system/syserr.h"
#include "system/util_timing.h"
#include "system/util_usage.h"

namespace util_sets_test {

namespace {

// Each test starts with an enabled set of four points and passes its own times in milliseconds, so
// the results do not depend on a clock.
class UtilTiming : public ::testing::Test {
protected:
    void SetUp() override {
        // The pointer must be null here, because a pointer that already holds a set is left as it
        // is.
        UTIL_TimingCreate(&set_, 4);
        ASSERT_NE(set_, nullptr);
        UTIL_TimingEnable(set_);
    }
    void TearDown() override {
        // Destroy takes the pointer's address so that it can clear it as well as free the set.
        UTIL_TimingDestroy(&set_);
        EXPECT_EQ(set_, nullptr);
    }
    UTIL_TimingSet* set_ = nullptr;
};

TEST_F(UtilTiming, CreateOnlyOnceAndStartsReset) {
    UTIL_TimingSet* before = set_;
    // The nine points asked for are ignored: the same set stays in place with its four points.
    UTIL_TimingCreate(&set_, 9);
    EXPECT_EQ(set_, before);
    EXPECT_EQ(UTIL_TimingPointCount(set_), 4);
    for (uint32_t i = 0; i < 4; ++i) {
        const UTIL_TimingPoint* p = UTIL_TimingRead(set_, i);
        EXPECT_EQ(p->samples, 0u);
        // The minimum starts at the largest 32-bit value, so a first interval cannot be longer
        // than it.
        EXPECT_EQ(p->shortestMs, 0xFFFFFFFFu);
    }
    EXPECT_EQ(UTIL_TimingRead(set_, 4), nullptr);
    EXPECT_EQ(UTIL_TimingPointCount(nullptr), 0);
}

TEST_F(UtilTiming, PointsRecordTheirIntervalOncePerCycle) {
    UTIL_TimingMarkPointAt(set_, 3, 1000);  // before any cycle: nothing
    EXPECT_EQ(set_->points[3].samples, 0u);

    UTIL_TimingMarkPointAt(set_, 0, 1000);  // opens a cycle
    UTIL_TimingMarkPointAt(set_, 3, 1030);
    UTIL_TimingMarkPointAt(set_, 3, 1090);  // second mark in the cycle: ignored
    UTIL_TimingMarkPointAt(set_, 0, 1100);  // closes (point 0 = 100) and opens
    // Intervals count from the latest mark of point 0. Point 3 gets 1030 - 1000 = 30 and then 1110
    // - 1100 = 10, which gives a total of 40 and a mean of 20.
    UTIL_TimingMarkPointAt(set_, 3, 1110);
    UTIL_TimingMarkPointAt(set_, 2, 1150);
    UTIL_TimingMarkPointAt(set_, 9, 1150);  // no such point

    const UTIL_TimingPoint* p3 = UTIL_TimingRead(set_, 3);
    EXPECT_EQ(p3->samples, 2u);
    EXPECT_EQ(p3->totalMs, 40u);
    EXPECT_EQ(p3->meanMs, 20u);
    EXPECT_EQ(p3->longestMs, 30u);
    EXPECT_EQ(p3->shortestMs, 10u);
    EXPECT_EQ(p3->currentMs, 0u);  // cleared by the read
    // Points 0 and 2 are looked at directly, because reading them through the API would clear
    // their currentMs. Point 2 holds 1150 - 1100 = 50.
    EXPECT_EQ(set_->points[0].samples, 1u);
    EXPECT_EQ(set_->points[0].longestMs, 100u);
    EXPECT_EQ(set_->points[2].currentMs, 50u);

    // The read cleared point 3's cycle mark, so it may be recorded again.
    UTIL_TimingMarkPointAt(set_, 3, 1160);
    // The cycle opened at 1100 is still running, so this third sample is 60 and the total becomes
    // 100.
    EXPECT_EQ(set_->points[3].samples, 3u);
    EXPECT_EQ(UTIL_TimingReadAll(set_), &set_->points[0]);
    EXPECT_EQ(set_->points[3].meanMs, 33u);  // (30 + 10 + 60) / 3
    EXPECT_EQ(set_->points[2].currentMs, 0u);
}

TEST_F(UtilTiming, DisabledSetsIgnoreMarksAndRestartClearsStatistics) {
    UTIL_TimingMarkPointAt(set_, 0, 10);
    UTIL_TimingMarkPointAt(set_, 1, 15);
    // Disabling also drops the cycle opened at 10. If it stayed open, the mark at 30 would close
    // it and give point 0 a sample.
    UTIL_TimingDisable(set_);
    UTIL_TimingMarkPointAt(set_, 0, 20);
    UTIL_TimingMarkPointAt(set_, 2, 25);
    EXPECT_EQ(set_->points[0].samples, 0u);
    EXPECT_EQ(set_->points[2].samples, 0u);
    UTIL_TimingEnable(set_);  // statistics kept, no cycle open
    EXPECT_EQ(set_->points[1].samples, 1u);
    EXPECT_EQ(set_->idle, 1);
    UTIL_TimingMarkPointAt(set_, 0, 30);  // a fresh cycle: point 0 is not closed
    EXPECT_EQ(set_->points[0].samples, 0u);
    // A restart clears the statistics and the cycle start but leaves the set enabled.
    UTIL_TimingRestart(set_);
    EXPECT_EQ(set_->points[1].samples, 0u);
    EXPECT_EQ(set_->startMs, 0u);
    EXPECT_EQ(set_->enabled, 1);
    UTIL_TimingMarkPointAt(set_, 1, 40);  // no cycle start after the restart
    EXPECT_EQ(set_->points[1].samples, 0u);
}

TEST_F(UtilTiming, AccumulatorRestartsInsteadOfOverflowing) {
    // The reference reaches into the live set, so the counters can be put at their limits without
    // billions of marks.
    UTIL_TimingPoint& p = set_->points[1];
    p.samples = 0xFFFFFFFFu;
    p.totalMs = 12345;
    UTIL_TimingMarkPointAt(set_, 0, 100);
    UTIL_TimingMarkPointAt(set_, 1, 107);
    // One more sample would wrap the count to 0, so the statistics begin again with this interval,
    // 107 - 100 = 7.
    EXPECT_EQ(p.samples, 1u);
    EXPECT_EQ(p.totalMs, 7u);
    p.totalMs = UINT64_MAX - 3;
    // A currentMs of 0 stands for "not yet marked in this cycle". Without this line the mark at
    // 110 would be ignored as a second one.
    p.currentMs = 0;
    UTIL_TimingMarkPointAt(set_, 1, 110);
    EXPECT_EQ(p.samples, 1u);
    // Adding 10 to UINT64_MAX - 3 would overflow, so the total restarts at 110 - 100 = 10.
    EXPECT_EQ(p.totalMs, 10u);
}

TEST(UtilTimingNull, SetsWithoutPointsIgnoreEverything) {
    UTIL_TimingSet* set = nullptr;
    UTIL_TimingCreate(&set, 0);
    UTIL_TimingEnable(set);
    UTIL_TimingMarkPointAt(set, 0, 5);
    UTIL_TimingMarkPoint(set, 0);
    EXPECT_EQ(UTIL_TimingRead(set, 0), nullptr);
    EXPECT_EQ(UTIL_TimingReadAll(set), nullptr);
    EXPECT_EQ(UTIL_TimingPointCount(set), 0);
    UTIL_TimingDestroy(&set);
    UTIL_TimingMarkPoint(nullptr, 0);
    UTIL_TimingDestroy(&set);
}

// ---- usage sets

std::vector<char> g_calls;
// The callbacks take no context, so they log to a global that a test must clear before it counts
// calls.
void Busy() { g_calls.push_back('B'); }
void Idle() { g_calls.push_back('I'); }

TEST(UtilUsage, FirstTakeAndLastReleaseCallBack) {
    g_calls.clear();
    UTIL_UsageSet set{};
    // Init returns the number of slots granted and reports the idle state once, which is why the
    // log is cleared again below.
    EXPECT_EQ(UTIL_UsageSetInit(&set, 2, Busy, Idle), 2u);
    EXPECT_EQ(g_calls, std::vector<char>{'I'});
    g_calls.clear();
    EXPECT_EQ(UTIL_UsageSetTake(&set), 0);
    EXPECT_EQ(UTIL_UsageSetTake(&set), 1);
    EXPECT_EQ(UTIL_UsageSetTake(&set), -1);
    EXPECT_EQ(g_calls, std::vector<char>{'B'});
    UTIL_UsageSetRelease(&set, 0);
    UTIL_UsageSetRelease(&set, 0);   // already free: nothing
    UTIL_UsageSetRelease(&set, 5);   // out of range: nothing
    UTIL_UsageSetRelease(&set, -1);
    // Slot 1 is still held, so freeing slot 0 does not make the set idle.
    EXPECT_EQ(g_calls, std::vector<char>{'B'});
    UTIL_UsageSetRelease(&set, 1);
    EXPECT_EQ(g_calls, (std::vector<char>{'B', 'I'}));
    UTIL_UsageSetRelease(&set, 1);  // releasing into an empty set calls nothing more
    EXPECT_EQ(g_calls, (std::vector<char>{'B', 'I'}));
    EXPECT_EQ(UTIL_UsageSetTake(&set), 0);  // the lowest free slot again
    EXPECT_EQ(g_calls, (std::vector<char>{'B', 'I', 'B'}));
    UTIL_UsageSetClose(&set);
    EXPECT_EQ(UTIL_UsageSetTake(&set), -1);
}

TEST(UtilUsage, AtMost32SlotsAndNoCallbacksNeeded) {
    // Clearing the error log first makes the single entry below certain to come from this Init.
    SYSERR_ResetForTest();
    UTIL_UsageSet set{};
    // A request for 40 is cut to 32, one slot for each bit of the mask, and the cut is reported.
    EXPECT_EQ(UTIL_UsageSetInit(&set, 40, nullptr, nullptr), 32u);
    ASSERT_EQ(SYSERR_RecentCount(), 1u);
    EXPECT_EQ(SYSERR_RecentAt(0)->code, UTIL_ERR_USAGE_SET_COUNT);
    for (int32_t i = 0; i < 32; ++i) ASSERT_EQ(UTIL_UsageSetTake(&set), i);
    EXPECT_EQ(UTIL_UsageSetTake(&set), -1);
    EXPECT_EQ(set.mask, 0xFFFFFFFFu);
    UTIL_UsageSetRelease(&set, 31);
    EXPECT_EQ(UTIL_UsageSetTake(&set), 31);
}

}  // namespace

}  // namespace util_sets_test
