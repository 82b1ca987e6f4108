// The Tier III job queue in a boot with virtual time: which jobs run while
// timeslots are busy, the order of immediate jobs, take-over releases,
// duplicate rules, the sequence counter, the supervision report and the
// fatal stops of the guards and of a full queue.
#include "dmr_tier3/procedures/t3_jobs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"

namespace t3_jobs_test {

namespace {

using drvtest::OnBoard;
using drvtest::RunCalls;

constexpr uint16_t kTs1 = T3_TIMESLOT_1;
constexpr uint16_t kTs2 = T3_TIMESLOT_2;
constexpr uint16_t kBoth = T3_TIMESLOTS_BOTH;

// The tags of the jobs that ran, in run order (each job's argument is its tag).
std::vector<uint32_t> g_ran;
void Record(void* arg) {
    uint32_t tag = 0;
    if (arg != nullptr) std::memcpy(&tag, arg, sizeof tag);
    g_ran.push_back(tag);
}

void Submit(uint32_t type, uint16_t flags, uint32_t tag) {
    T3_Job job{};
    job.type = type;
    job.logicalChannel = 1;
    job.timeslotFlags = flags;
    job.callback = Record;
    job.argument = &tag;
    job.argumentLength = sizeof tag;
    T3_SubmitJob(&job);
}

// A job with argument bytes (null: none), never run by the tests that use it.
void SubmitBytes(uint32_t type, uint16_t flags, const uint8_t* bytes, uint16_t n) {
    T3_Job job{};
    job.type = type;
    job.logicalChannel = 1;
    job.timeslotFlags = flags;
    job.argument = const_cast<uint8_t*>(bytes);
    job.argumentLength = n;
    T3_SubmitJob(&job);
}

unsigned Reports(uint32_t code) {
    unsigned n = 0;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) n += SYSERR_RecentAt(i)->code == code;
    return n;
}
const SYSERR_EarlyReport* LastReport(uint32_t code) {
    for (unsigned i = SYSERR_RecentCount(); i-- > 0;) {
        if (SYSERR_RecentAt(i)->code == code) return SYSERR_RecentAt(i);
    }
    return nullptr;
}

// Virtual time passes; the "CP task" then runs what the timers posted.
void WaitMs(uint32_t ms) {
    cyg_thread_delay((ms + OS_TICK_MS - 1) / OS_TICK_MS);
    RunCalls(OS_TASK_CP);
}

// A boot with the queue as at power-on, opened.
drvtest::Result Boot(const std::function<void()>& body) {
    return OnBoard([&body] {
        T3_JobQueueForgetForTest();
        SYSERR_ResetForTest();
        g_ran.clear();
        T3_JobQueueOpen();
        body();
    });
}

TEST(T3Jobs, BusyTimeslotHoldsOnlyTheJobsThatNeedItAndImmediateJobsRunFirst) {
    const auto r = Boot([] {
        T3_MarkTimeslotsBusy(kTs1, 6);
        Submit(9, kTs2, 1);    // runs: needs only timeslot 2
        Submit(10, kTs1, 2);   // waits
        Submit(11, kBoth, 3);  // waits
        Submit(24, 0, 4);      // no timeslots: waits while anything is busy
        Submit(19, kTs1, 5);   // immediate: runs whatever is busy
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(g_ran, (std::vector<uint32_t>{5, 1}));
        EXPECT_EQ(T3_JobCount(), 3u);

        // The completion of the transmission that marked timeslot 1 (the
        // owner's take-over type) releases it; the waiting jobs follow it in
        // their order.
        Submit(6, kTs1, 6);
        EXPECT_EQ(T3_BusyTimeslots(), 0);
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(g_ran, (std::vector<uint32_t>{5, 1, 6, 2, 3, 4}));
        EXPECT_EQ(T3_JobCount(), 0u);
        WaitMs(T3_JOB_GUARD_MS + 100);  // the released timeslot's guard was stopped
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(T3Jobs, ImmediateJobsKeepTheirOrderAheadOfEarlierOrdinaryJobs) {
    const auto r = Boot([] {
        Submit(9, kTs1, 1);
        Submit(10, kTs1, 2);
        Submit(19, kTs1, 3);
        Submit(20, kTs1, 4);
        Submit(11, kTs1, 5);
        Submit(21, kTs1, 6);
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(g_ran, (std::vector<uint32_t>{3, 4, 6, 1, 2, 5}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// With both timeslots held by another owner, exactly the immediate types
// run; every other type waits.
TEST(T3Jobs, OnlyImmediateTypesRunPastBusyTimeslots) {
    const auto r = Boot([] {
        const std::vector<uint32_t> immediate = {5, 6, 7, 19, 20, 21, 22, 23, 32, 33, 38, 42};
        std::vector<uint32_t> ran;
        for (uint32_t type = 1; type <= 45; ++type) {
            if (type == 4) continue;
            T3_JobQueueReset();
            T3_MarkTimeslotsBusy(kBoth, 1);
            g_ran.clear();
            Submit(type, kBoth, type);
            RunCalls(OS_TASK_CP);
            if (!g_ran.empty()) ran.push_back(type);
        }
        T3_JobQueueReset();
        EXPECT_EQ(ran, immediate);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(T3Jobs, TakeOverReleasesOnlyTheTimeslotsItsOwnTypeHolds) {
    struct Case {
        uint16_t marked;
        uint32_t owner;
        uint32_t type;
        uint16_t flags;
        uint16_t busyAfter;
        unsigned noSlotReports;
    };
    const Case cases[] = {
        {kTs1, 6, 6, kTs1, 0, 0},        // own owner: released
        {kTs1, 5, 6, kTs1, kTs1, 0},     // another owner: kept
        {kTs1, 0, 7, kTs1, 0, 0},        // no owner recorded: released
        {kBoth, 6, 6, kTs2, kTs1, 0},    // only the job's own timeslot
        {kBoth, 3, 3, kTs1, 0, 0},       // type 3 acts on both
        {kTs1, 5, 6, 0, 0, 1},           // no timeslots: reported, both released whoever owns them
        {kTs2, 25, 9, kTs2, kTs2, 0},    // not a take-over type
    };
    for (const Case& c : cases) {
        const auto r = Boot([&c] {
            T3_MarkTimeslotsBusy(c.marked, c.owner);
            Submit(c.type, c.flags, 1);
            EXPECT_EQ(T3_BusyTimeslots(), c.busyAfter);
            EXPECT_EQ(Reports(T3_ERR_JOB_TAKEOVER_NO_SLOTS), c.noSlotReports);
        });
        EXPECT_FALSE(r.fatal) << "owner " << c.owner << " type " << c.type;
    }
}

TEST(T3Jobs, DuplicateRulesOfTypes12And3) {
    const auto r = Boot([] {
        // A second type-12 request withdraws the queued one and is not queued.
        Submit(12, kTs1, 1);
        Submit(12, kTs1, 2);
        EXPECT_EQ(T3_JobCount(), 0u);
        Submit(12, kTs1, 3);
        EXPECT_EQ(T3_JobCount(), 1u);
        T3_RemoveJob(0);

        const uint8_t a[] = {1, 2};
        const uint8_t b[] = {1, 3};
        struct Case {
            const uint8_t* second;
            uint16_t secondLength;
            uint16_t secondFlags;
            uint32_t queued;
        };
        const Case cases[] = {
            {a, 2, kBoth, 1},       // same bytes and flags: dropped
            {b, 2, kBoth, 2},       // other bytes: kept
            {a, 1, kBoth, 2},       // other length: kept
            {a, 2, kTs1, 2},        // other flags: kept
            {nullptr, 0, kBoth, 2}, // one without argument: kept
        };
        for (const Case& c : cases) {
            SubmitBytes(3, kBoth, a, 2);
            SubmitBytes(3, c.secondFlags, c.second, c.secondLength);
            EXPECT_EQ(T3_JobCount(), c.queued) << c.secondLength << " " << c.secondFlags;
            while (T3_JobCount() > 0) T3_RemoveJob(0);
        }
        SubmitBytes(3, kBoth, nullptr, 0);
        SubmitBytes(3, kBoth, nullptr, 0);
        EXPECT_EQ(T3_JobCount(), 1u) << "both without argument";
        ASSERT_NE(T3_JobAt(0), nullptr);
        EXPECT_EQ(T3_JobAt(0)->type, 3u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(T3Jobs, SequenceCounterSkipsZeroAndBadTypesAreDroppedButTheRunnerPosted) {
    const auto r = Boot([] {
        T3_SetJobSequenceForTest(65534);
        Submit(9, kTs1, 1);
        Submit(9, kTs1, 2);
        ASSERT_EQ(T3_JobCount(), 2u);
        EXPECT_EQ(T3_JobAt(0)->sequence, 65535);
        EXPECT_EQ(T3_JobAt(1)->sequence, 1);
        RunCalls(OS_TASK_CP);

        for (uint32_t type : {0u, 4u, 46u}) {
            Submit(type, kTs1, 7);
            EXPECT_EQ(T3_JobCount(), 0u) << type;
            EXPECT_GE(RunCalls(OS_TASK_CP), 1u) << "runner posted for type " << type;
        }
        EXPECT_EQ(Reports(T3_ERR_JOB_BAD_TYPE), 3u);
        ASSERT_NE(LastReport(T3_ERR_JOB_BAD_TYPE), nullptr);
        EXPECT_EQ(LastReport(T3_ERR_JOB_BAD_TYPE)->aux1, 46u);

        T3_RemoveJob(0);
        EXPECT_EQ(Reports(T3_ERR_JOB_REMOVE_INDEX), 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(T3Jobs, ClosedQueueDropsSubmissionsAndMarkingsUntilOpenedAgain) {
    const auto r = Boot([] {
        const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        T3_MarkTimeslotsBusy(kBoth, 25);
        SubmitBytes(9, kTs1, bytes, sizeof bytes);  // waits; its copy is freed by the close
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(T3_JobCount(), 1u);
        T3_JobQueueClose();
        EXPECT_EQ(T3_JobCount(), 0u);
        EXPECT_EQ(T3_BusyTimeslots(), 0);
        Submit(9, kTs1, 1);
        T3_MarkTimeslotsBusy(kTs1, 6);
        EXPECT_EQ(RunCalls(OS_TASK_CP), 0u) << "no runner posted";
        EXPECT_EQ(T3_JobCount(), 0u);
        EXPECT_EQ(T3_BusyTimeslots(), 0);
        WaitMs(2 * T3_JOB_SUPERVISION_MS + T3_JOB_GUARD_MS);  // no timer left running

        T3_JobQueueOpen();
        Submit(9, kTs1, 2);
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(g_ran, std::vector<uint32_t>{2});
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A job still queued at the second supervision run after its submission is
// reported with its type; re-marking a busy timeslot is reported and keeps
// its guard from expiring.
TEST(T3Jobs, SupervisionReportsAJobWaitingAcrossTwoRuns) {
    const auto r = Boot([] {
        T3_MarkTimeslotsBusy(kTs1, 25);
        Submit(11, kTs1, 1);
        WaitMs(3000);
        T3_MarkTimeslotsBusy(kTs1, 25);
        EXPECT_EQ(Reports(T3_ERR_JOB_MARK_BUSY), 1u);
        WaitMs(3000);  // first run at 4500 ms took the snapshot
        EXPECT_EQ(Reports(T3_ERR_JOB_WAITING), 0u);
        T3_MarkTimeslotsBusy(kTs1, 25);
        WaitMs(3100);  // second run at 9000 ms
        ASSERT_EQ(Reports(T3_ERR_JOB_WAITING), 1u);
        EXPECT_EQ(LastReport(T3_ERR_JOB_WAITING)->aux1, 11u);
        EXPECT_EQ(T3_JobCount(), 1u) << "the job stays queued";
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(T3Jobs, FatalStopsOfAHeldTimeslotAndOfAFullQueue) {
    struct Case {
        const char* what;
        std::function<void()> body;
        uint32_t code;
        uint32_t info;
    };
    const Case cases[] = {
        {"timeslot 1 held", [] { T3_MarkTimeslotsBusy(kTs1, 6); WaitMs(T3_JOB_GUARD_MS + 50); }, kTs1, 6},
        {"timeslot 2 held", [] { T3_MarkTimeslotsBusy(kTs2, 7); WaitMs(T3_JOB_GUARD_MS + 50); }, kTs2, 7},
        {"queue full",
         [] {
             T3_MarkTimeslotsBusy(kTs1, 25);
             T3_MarkTimeslotsBusy(kTs2, 27);
             for (uint32_t i = 0; i <= T3_JOB_QUEUE_SIZE; ++i) Submit(9, kTs1, i);
         },
         25, 27},
    };
    for (const Case& c : cases) {
        const auto r = Boot([&c] {
            c.body();
            ADD_FAILURE() << c.what << ": no fatal stop";
        });
        EXPECT_TRUE(r.fatal) << c.what;
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.info, c.info) << c.what;
    }
}

}  // namespace

}  // namespace t3_jobs_test
