// The software watchdog: the ping order after the grace period, late
// answers reported at each new worst lateness (never for the
// "BLUETOOTH_MAIN task"), and the fatal stop of a task stuck for 30 s.
// Every run spans tens of virtual seconds in milliseconds of wall time.
#include <gtest/gtest.h>

#include <vector>

#include "os_spine_support.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/os_wdog.h"

namespace os_wdog_test {

namespace {

uint32_t TaskOfQueue(uint32_t queue) {
    for (uint32_t id = 0; id < OS_TASK_COUNT; ++id) {
        if (OS_PtrToU32(OS_GetTaskQueue(id)) == queue) return id;
    }
    return OS_TASK_NONE;
}

struct Ping {
    uint32_t task;
    uint64_t sent_ms;
};

// The pings in the message history, oldest first.
std::vector<Ping> PingsInHistory() {
    uint16_t write, oldest;
    uint32_t count;
    const OS_MsgHistoryRecord* h = OS_MsgHistory(&write, &oldest, &count);
    std::vector<Ping> pings;
    for (uint32_t k = 0; k < count; ++k) {
        const OS_MsgHistoryRecord& r = h[(oldest + k) % OS_MSG_HISTORY_RECORDS];
        if (r.work == OS_FnToU32(&OS_WatchdogPingDone)) {
            pings.push_back({TaskOfQueue(r.queue.raw()), OS_RawToMs(r.header.allocated)});
        }
    }
    return pings;
}

TEST(OsWdog, PingsGoRoundRobinFromTheIoHiTaskAfterTheGracePeriod) {
    spine::ClearCrash();
    const plat::RunEnd end = spine::Boot([] { cyg_user_start(); }, 17000);
    EXPECT_EQ(end, plat::RunEnd::kTimeLimit);  // the hardware watchdog never ran out
    const std::vector<Ping> pings = PingsInHistory();
    std::vector<uint32_t> order;
    for (const Ping& p : pings) order.push_back(p.task);
    order.resize(std::min<size_t>(order.size(), 13));
    EXPECT_EQ(order, (std::vector<uint32_t>{4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 4}));
    ASSERT_FALSE(pings.empty());
    EXPECT_GE(pings[0].sent_ms, 10000u);
    EXPECT_LT(pings[0].sent_ms, 10600u);
    for (size_t k = 1; k < pings.size(); ++k) {
        EXPECT_EQ(pings[k].sent_ms - pings[k - 1].sent_ms, OS_WDOG_PERIOD_MS);
    }
    OS_WatchdogState st;
    OS_WatchdogGetState(&st);
    EXPECT_FALSE(st.kick_timer);  // deleted by the body
    EXPECT_EQ(st.late_limit, 1u);
}

// A chain of late answers: each step runs as a call-message in its task,
// waits there (blocking the task's queue) until that task has been pinged,
// answers late by the given time, and hands over to the next step.
struct LateStep {
    uint32_t task;
    uint32_t late_ms;  // time from the ping to the answer
};
// IO_HI answers 1.2 s late: reported once with count 2. MPT is as late
// again: not a new worst, not reported. BLUETOOTH_MAIN answers 1.7 s late
// (count 3, a new worst) but is never reported.
constexpr LateStep kSteps[] = {{OS_TASK_IO_HI, 1200}, {OS_TASK_MPT, 1200},
                               {OS_TASK_BLUETOOTH_MAIN, 1700}};
constexpr size_t kStepCount = sizeof kSteps / sizeof kSteps[0];
size_t g_step;
uint64_t g_answered_ms[kStepCount];
std::vector<SYSERR_EarlyReport> g_late;

void LateStepBody(void*) {
    const size_t step = g_step++;
    if (g_step < kStepCount) {
        OS_PostCall(kSteps[g_step].task, &LateStepBody);
    }
    OS_WatchdogState st;
    do {
        OS_SleepMs(10);
        OS_WatchdogGetState(&st);
    } while (st.pinged != kSteps[step].task);
    const uint64_t pinged_at = OS_GetTimeMs();
    while (OS_GetTimeMs() < pinged_at + kSteps[step].late_ms) OS_SleepMs(10);
    g_answered_ms[step] = OS_GetTimeMs();
    if (step == 0) {
        // The reports so far: once the "IO_HI task" serves again, the calls
        // that waited behind the step report their own lateness, more than
        // the list of recent reports holds.
        for (unsigned k = 0; k < SYSERR_RecentCount(); ++k) {
            if (SYSERR_RecentAt(k)->code == OS_ERR_WDOG_LATE) g_late.push_back(*SYSERR_RecentAt(k));
        }
        SYSERR_ResetForTest();
    }
}

TEST(OsWdog, LateAnswersAreReportedAtEachNewWorstExceptBluetooth) {
    spine::ClearCrash();
    const plat::RunEnd end = spine::Boot(
        [] {
            cyg_user_start();
            spine::SpawnThread([](cyg_addrword_t) {
                // Shortly before the first ping: the "IO_HI task" serves the
                // radio hardware's calls and cannot be held for long.
                cyg_thread_delay(950);
                SYSERR_ResetForTest();
                OS_PostCall(kSteps[0].task, &LateStepBody);
            });
        },
        22000);
    EXPECT_EQ(end, plat::RunEnd::kTimeLimit);
    for (size_t k = 0; k < kStepCount; ++k) EXPECT_GT(g_answered_ms[k], 10000u) << k;
    std::vector<SYSERR_EarlyReport> late = g_late;
    for (unsigned k = 0; k < SYSERR_RecentCount(); ++k) {
        if (SYSERR_RecentAt(k)->code == OS_ERR_WDOG_LATE) late.push_back(*SYSERR_RecentAt(k));
    }
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].aux1, OS_TASK_IO_HI);
    EXPECT_EQ(late[0].aux2, OS_FnToU32(&LateStepBody));
    OS_WatchdogState st;
    OS_WatchdogGetState(&st);
    EXPECT_EQ(st.late_limit, 2u);
}

// While the init functions run, the kick timer keeps the hardware
// watchdog (1.6 s after a kick) from resetting the board.
bool g_stop_kick_timer;
plat::RunEnd LongInit(bool stop_kick_timer) {
    g_stop_kick_timer = stop_kick_timer;
    spine::ClearCrash();
    return spine::Boot(
        [] {
            spine::BareStart();
            OS_TimeBaseInit();
            spine::SpawnThread([](cyg_addrword_t) {
                OS_WatchdogResetState();
                OS_WatchdogInit();
                if (g_stop_kick_timer) OS_TimerStopAll();
                cyg_thread_delay(2000);  // a 20 s init function
                plat::RequestStop();
            });
        },
        30000);
}

TEST(OsWdog, KickTimerCoversLongInitFunctions) {
    EXPECT_EQ(LongInit(false), plat::RunEnd::kStopped);
    EXPECT_EQ(LongInit(true), plat::RunEnd::kWatchdogReset);
}

void Stuck(void*) { OS_SleepMs(60000); }

TEST(OsWdog, TaskStuckThirtySecondsStopsTheSystemNamingItAndItsWork) {
    spine::ClearCrash();
    const plat::RunEnd end = spine::Boot(
        [] {
            cyg_user_start();
            spine::SpawnThread([](cyg_addrword_t) {
                cyg_thread_delay(100);
                OS_PostCall(OS_TASK_CP, &Stuck);
            });
        },
        60000);
    EXPECT_EQ(end, plat::RunEnd::kResetEntry);
    EXPECT_EQ(spine::Crash().code, OS_TASK_CP);
    EXPECT_EQ(spine::Crash().info, OS_FnToU32(&Stuck));
    // Pinged at about 11 s (third in turn), stopped 60 periods later.
    const uint64_t stopped_ms = spine::Crash().time / 1000;
    EXPECT_GE(stopped_ms, 40900u);
    EXPECT_LE(stopped_ms, 41600u);
}

}  // namespace

}  // namespace os_wdog_test
