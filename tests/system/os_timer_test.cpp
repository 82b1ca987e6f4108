// Timers on the kernel clock: when they fire, restarts, stops that race an
// alarm, stale handles of deleted timers, the expiry kinds, and sleeps.
#include <gtest/gtest.h>

#include <vector>

#include "os_spine_support.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/os_callafter.h"

namespace os_timer_test {

namespace {

// Copies the codes in the index order of SYSERR_RecentAt, so that one comparison checks which
// reports came, in what order, and that no others did. The tests call it inside the body, before
// the stop, so later reports cannot join the list.
std::vector<uint32_t> ReportCodes() {
    std::vector<uint32_t> codes;
    for (unsigned k = 0; k < SYSERR_RecentCount(); ++k) codes.push_back(SYSERR_RecentAt(k)->code);
    return codes;
}

// Runs body on a low-priority thread after the tasks are released, then
// stops the boot.
void (*g_body)();
// The body travels through g_body because SpawnThread takes a plain function pointer, which a
// capturing lambda cannot become. The test bodies are captureless for the same reason and leave
// their results in statics or globals. The returned RunEnd tells a body that ran through
// (kStopped) from one that ended in a fatal stop (kResetEntry).
plat::RunEnd RunAfterRelease(void (*body)(), uint64_t ms = 5000) {
    spine::ClearCrash();
    g_body = body;
    return spine::Boot(
        [] {
            cyg_user_start();
            spine::SpawnThread([](cyg_addrword_t) {
                cyg_thread_delay(20);  // the release is over
                // Drops what the start-up reported, so that ReportCodes starts from an empty list.
                SYSERR_ResetForTest();
                g_body();
                plat::RequestStop();
            });
        },
        ms);
}

// ---------------------------------------------------------------- when they fire

struct FireCase {
    uint32_t ms;
    cyg_tick_count_t ticks_after_start;  // the tick it fires at, counted from the current one
};
// The time is rounded up to whole 10 ms ticks, at least one, and one more tick is added because
// the start falls somewhere inside the current tick. So 11 ms gives 2 + 1 = 3, and 0 ms gives 1 +
// 1 = 2.
constexpr FireCase kFireCases[] = {{0, 2}, {1, 2}, {10, 2}, {11, 3}, {20, 3}, {21, 4}, {100, 11}};
constexpr size_t kFireCount = sizeof kFireCases / sizeof kFireCases[0];
cyg_tick_count_t g_started[kFireCount];
cyg_tick_count_t g_fired[kFireCount];
uint32_t g_fire_state[kFireCount];
OS_Timer* g_fire_timers[kFireCount];

// The argument arrives as a pointer to a word holding the value given at creation, here the case
// index, which selects the slot to fill. Writing through it afterwards lets the test check that
// the timer's own target is unchanged.
void RecordFire(uint32_t* index) {
    g_fired[*index] = cyg_current_time();
    *index = 99;  // a copy: the stored word stays
}

TEST(OsTimer, FiresAtTheTickAfterItsTimeHasPassed) {
    RunAfterRelease([] {
        for (size_t k = 0; k < kFireCount; ++k) {
            g_fire_timers[k] = OS_TimerCreateWithArg(&RecordFire, static_cast<uint32_t>(k));
        }
        for (size_t k = 0; k < kFireCount; ++k) {
            // Read directly before the start: a tick between the two would make the measured
            // distance one too large.
            g_started[k] = cyg_current_time();
            OS_TimerStart(g_fire_timers[k], kFireCases[k].ms);
        }
        // Long enough for the slowest case, 100 ms, which fires 11 ticks after its start.
        cyg_thread_delay(15);
        for (size_t k = 0; k < kFireCount; ++k) {
            g_fire_state[k] = g_fire_timers[k]->state;
            EXPECT_EQ(g_fire_timers[k]->target, k);
        }
    });
    for (size_t k = 0; k < kFireCount; ++k) {
        EXPECT_EQ(g_fired[k] - g_started[k], kFireCases[k].ticks_after_start)
            << kFireCases[k].ms << " ms";
        EXPECT_EQ(g_fire_state[k], OS_TIMER_EXPIRED);
    }
}

// ---------------------------------------------------------------- restart

int g_restart_fires;
cyg_tick_count_t g_restart_fired_at;
void CountRestartFire() {
    ++g_restart_fires;
    g_restart_fired_at = cyg_current_time();
}

TEST(OsTimer, RestartMovesTheTriggerAndCountsTheTimerOnce) {
    // The counts are taken under the scheduler lock: the running system
    // starts and stops timers of its own in between.
    static OS_TimerStats before, running, before_restart, after_restart;
    static cyg_tick_count_t started;
    static uint32_t state;
    RunAfterRelease([] {
        OS_Timer* t = OS_TimerCreate(&CountRestartFire);
        cyg_scheduler_lock();
        OS_TimerGetStats(&before);
        OS_TimerStart(t, 50);
        OS_TimerGetStats(&running);
        cyg_scheduler_unlock();
        // The 50 ms timer is due 6 ticks after its start, so after 2 ticks it is still running and
        // the next start is a true restart.
        cyg_thread_delay(2);
        started = cyg_current_time();
        cyg_scheduler_lock();
        OS_TimerGetStats(&before_restart);
        OS_TimerStart(t, 100);  // restart while running
        OS_TimerGetStats(&after_restart);
        cyg_scheduler_unlock();
        // Covers both the first trigger, 4 ticks after the restart, and the new one, 11 ticks
        // after it. An alarm left over from the first start would show up as a second fire.
        cyg_thread_delay(15);
        state = t->state;
    });
    EXPECT_EQ(running.running, before.running + 1);
    EXPECT_EQ(after_restart.running, before_restart.running);
    EXPECT_EQ(state, OS_TIMER_EXPIRED);
    EXPECT_EQ(g_restart_fires, 1);
    // Counted from the restart: 10 ticks for 100 ms plus the one for the tick already begun.
    EXPECT_EQ(g_restart_fired_at - started, 11u);
}

// ---------------------------------------------------------------- stop racing an alarm

int g_race_calls;
void CountRaceCall() { ++g_race_calls; }

// Calls the expiry by hand on a timer that has just been stopped, which gives the race a fixed
// outcome instead of depending on timing. The expiry must neither call the function, change the
// state, nor lower the running count again.
TEST(OsTimer, StopRacingAnAlarmLeavesTheExpiryANoOp) {
    static bool first_stop, second_stop;
    static OS_TimerStats before, after;
    static uint32_t state;
    RunAfterRelease([] {
        OS_Timer* t = OS_TimerCreate(&CountRaceCall);
        OS_TimerStart(t, 30);
        // The counts under the scheduler lock: the running system starts
        // and stops timers of its own in between.
        cyg_scheduler_lock();
        OS_TimerGetStats(&before);
        first_stop = OS_TimerStop(t);
        // The timer is no longer running, so this stop returns false and must not count it down a
        // second time.
        second_stop = OS_TimerStop(t);
        // The alarm was already on its way when the stop came.
        OS_TimerExpired(t->alarm_handle, reinterpret_cast<cyg_addrword_t>(t));
        OS_TimerGetStats(&after);
        cyg_scheduler_unlock();
        // The 30 ms timer would have fired 4 ticks after its start, so an alarm that survived the
        // stop would have called the function by now.
        cyg_thread_delay(6);
        state = t->state;
    });
    EXPECT_TRUE(first_stop);
    EXPECT_FALSE(second_stop);
    EXPECT_EQ(g_race_calls, 0);
    EXPECT_EQ(state, OS_TIMER_STOPPED);
    EXPECT_EQ(after.running, before.running - 1);
}

// ---------------------------------------------------------------- deleted timers

TEST(OsTimer, StaleHandleOfADeletedTimerIsReportedAndCleared) {
    static OS_Timer* handle_after_delete;
    static OS_Timer* stale_after_second_delete;
    static bool valid_after_free;
    static OS_TimerStats deleted, freed;
    static std::vector<uint32_t> codes;
    RunAfterRelease([] {
        // Brings the deleted count to zero, so that the 1 expected after the delete is this test's
        // timer alone.
        OS_TimerFreeDeleted();  // timers the start-up deleted
        OS_Timer* t = OS_TimerCreate(&CountRaceCall);
        OS_TimerStart(t, 1000);
        // OS_TimerDelete sets the handle it is given to null, so a second copy is needed to play
        // the stale one.
        OS_Timer* stale = t;
        OS_TimerDelete(&t);
        handle_after_delete = t;
        OS_TimerGetStats(&deleted);
        // The validity query adds no report, unlike the stop, remaining-time, running and delete
        // calls below, which add one each, in call order.
        EXPECT_FALSE(OS_TimerIsValid(stale));
        EXPECT_FALSE(OS_TimerStop(stale));
        EXPECT_EQ(OS_TimerRemainingMs(stale), 0u);
        EXPECT_FALSE(OS_TimerIsRunning(stale));
        OS_Timer* copy = stale;
        OS_TimerDelete(&copy);
        stale_after_second_delete = copy;
        codes = ReportCodes();
        OS_TimerFreeDeleted();  // as the "IO_LO_HP task" does every 50 ms
        OS_TimerGetStats(&freed);
        valid_after_free = OS_TimerIsValid(stale);
    });
    EXPECT_EQ(handle_after_delete, nullptr);
    EXPECT_EQ(stale_after_second_delete, nullptr);
    EXPECT_EQ(codes, (std::vector<uint32_t>{OS_ERR_TIMER_STOP_BAD_TAG, OS_ERR_TIMER_REMAINING_BAD_TAG,
                                            OS_ERR_TIMER_ISRUNNING_BAD_TAG,
                                            OS_ERR_TIMER_DELETE_BAD_TAG}));
    EXPECT_EQ(deleted.deleted, 1u);
    EXPECT_EQ(freed.deleted, 0u);
    EXPECT_FALSE(valid_after_free);  // the heap's fill pattern also starts with 12
    // The counter is shared with the racing test and is not reset between them, so this also needs
    // that test's timer never to have fired.
    EXPECT_EQ(g_race_calls, 0);
}

// Stops and queries on a deleted timer only report and return a neutral result, but a start ends
// the run through the reset entry.
TEST(OsTimer, StartOfADeletedTimerIsAFatalStop) {
    const plat::RunEnd end = RunAfterRelease([] {
        OS_Timer* t = OS_TimerCreate(&CountRaceCall);
        OS_Timer* stale = t;
        OS_TimerDelete(&t);
        OS_TimerStart(stale, 10);
    });
    EXPECT_EQ(end, plat::RunEnd::kResetEntry);
    EXPECT_EQ(spine::Crash().code, 0u);
}

TEST(OsTimer, NullHandlesAreReportedWithNeutralResults) {
    static std::vector<uint32_t> codes;
    RunAfterRelease([] {
        EXPECT_FALSE(OS_TimerStop(nullptr));
        EXPECT_FALSE(OS_TimerIsRunning(nullptr));
        EXPECT_EQ(OS_TimerRemainingMs(nullptr), 0u);
        EXPECT_FALSE(OS_TimerIsValid(nullptr));
        // The delete takes the address of a handle, so the null case needs a variable that holds
        // null.
        OS_Timer* none = nullptr;
        OS_TimerDelete(&none);
        codes = ReportCodes();
    });
    EXPECT_EQ(codes, (std::vector<uint32_t>{OS_ERR_TIMER_STOP_NULL, OS_ERR_TIMER_ISRUNNING_NULL,
                                            OS_ERR_TIMER_REMAINING_NULL,
                                            OS_ERR_TIMER_DELETE_NULL}));
}

// ---------------------------------------------------------------- kinds

std::vector<uint32_t> g_pers_seen;
std::vector<uint32_t> g_pers_sender;
// Stands in for the handler of OS_TASK_PERS and records each message it is given. The message lies
// directly behind its OS_MessageBlock, so stepping back one block from the message pointer reaches
// the sender.
void RecordPers(OS_Message* msg) {
    const auto* block = reinterpret_cast<const OS_MessageBlock*>(msg) - 1;
    g_pers_seen.push_back(msg->number);
    g_pers_sender.push_back(block->sender);
}

OS_Timer* g_event_timer;
// An event timer takes the task that creates it as its target, so the creation has to run inside
// OS_TASK_PERS, as a call posted to it.
void CreateEventTimerInPers(void*) {
    g_event_timer = OS_TimerCreateEvent(0x1C55);
    OS_TimerStart(g_event_timer, 20);
}

OS_Timer* g_self_seen;
uint32_t g_self_context;
void RecordSelf(OS_Timer* t) {
    g_self_seen = t;
    g_self_context = OS_GetCurrentTaskId();
}

TEST(OsTimer, ExpiryPostsTheEventOrCallsTheFunctionInTimerContext) {
    static OS_Timer* self_timer;
    RunAfterRelease([] {
        // From here on RecordPers sees the events for this task. The test expects exactly one, so
        // another event arriving during the wait would fail it too.
        OS_GetTaskControl(OS_TASK_PERS)->handler = &RecordPers;
        OS_PostCall(OS_TASK_PERS, &CreateEventTimerInPers);
        self_timer = OS_TimerCreateWithSelf(&RecordSelf);
        OS_TimerStart(self_timer, 10);
        // The 10 ms timer fires after 2 ticks and the 20 ms event timer after 3, so both are
        // through.
        cyg_thread_delay(5);
    });
    EXPECT_EQ(g_event_timer->target, OS_TASK_PERS);
    EXPECT_EQ(g_pers_seen, (std::vector<uint32_t>{0x1C55}));
    EXPECT_EQ(g_pers_sender, (std::vector<uint32_t>{OS_CONTEXT_TIMER}));
    EXPECT_EQ(g_self_seen, self_timer);
    EXPECT_EQ(g_self_context, OS_CONTEXT_TIMER);
}

int g_not_code_calls;
TEST(OsTimer, FunctionOutsideTheCodeIsReportedAndTheTimerCreated) {
    static std::vector<uint32_t> codes;
    static bool all_valid;
    RunAfterRelease([] {
        // The address of a variable lies in data, not in code. The timers made from it are never
        // started, since an expiry would jump into that variable.
        auto* data = reinterpret_cast<OS_TimerFunction*>(&g_not_code_calls);
        auto* arg_data = reinterpret_cast<OS_TimerArgFunction*>(&g_not_code_calls);
        OS_Timer* a = OS_TimerCreate(data);
        OS_Timer* b = OS_TimerCreateCall(data);
        OS_Timer* c = OS_TimerCreateWithArgChecked(arg_data, 5);
        all_valid = OS_TimerIsValid(a) && OS_TimerIsValid(b) && OS_TimerIsValid(c);
        codes = ReportCodes();
    });
    EXPECT_TRUE(all_valid);
    EXPECT_EQ(codes, (std::vector<uint32_t>{OS_ERR_TIMER_CREATE_NOT_CODE,
                                            OS_ERR_TIMER_CREATE_CALL_NOT_CODE,
                                            OS_ERR_TIMER_CREATE_ARG_NOT_CODE}));
}

// Stays 0 if the creation in CreateEventFromExpiry does not return, which shows that the stop came
// from inside that call.
uint32_t g_event_from_expiry_made;
void CreateEventFromExpiry() {
    OS_TimerCreateEvent(0x1C56);
    g_event_from_expiry_made = 1;
}

TEST(OsTimer, EventTimerCreatedInTimerContextIsAFatalStop) {
    const plat::RunEnd end = RunAfterRelease([] {
        OS_TimerStart(OS_TimerCreate(&CreateEventFromExpiry), 10);
        cyg_thread_delay(5);
    });
    EXPECT_EQ(end, plat::RunEnd::kResetEntry);
    EXPECT_EQ(spine::Crash().code, 0u);
    EXPECT_EQ(g_event_from_expiry_made, 0u);
}

// ---------------------------------------------------------------- periodic, remaining time

std::vector<cyg_tick_count_t> g_periodic_at;
void RecordPeriodic() { g_periodic_at.push_back(cyg_current_time()); }

TEST(OsTimer, PeriodicFiresEveryPeriodAndRemainingTimeSurvivesAStop) {
    static cyg_tick_count_t started;
    static uint32_t remaining_running, remaining_stopped, remaining_later;
    RunAfterRelease([] {
        OS_Timer* p = OS_TimerCreate(&RecordPeriodic);
        started = cyg_current_time();
        OS_TimerStartPeriodic(p, 30);
        // The first fire comes 3 + 1 ticks after the start and the next ones every 3 ticks: 4, 7,
        // 10 and 13. The stop at 14 comes before the one due at 16.
        cyg_thread_delay(14);
        OS_TimerStop(p);

        OS_Timer* q = OS_TimerCreate(&RecordPeriodic);
        OS_TimerStart(q, 200);
        cyg_thread_delay(5);
        remaining_running = OS_TimerRemainingMs(q);
        OS_TimerStop(q);
        remaining_stopped = OS_TimerRemainingMs(q);
        // With the 5 ticks before, 25 have passed, beyond the trigger at 21. The remaining time of
        // a stopped timer still runs down towards its old trigger and ends at 0 rather than
        // wrapping.
        cyg_thread_delay(20);
        remaining_later = OS_TimerRemainingMs(q);
    });
    EXPECT_EQ(g_periodic_at,
              (std::vector<cyg_tick_count_t>{started + 4, started + 7, started + 10, started + 13}));
    EXPECT_EQ(remaining_running, 160u);  // trigger = start + 21 ticks; 5 have passed
    EXPECT_EQ(remaining_stopped, 160u);
    EXPECT_EQ(remaining_later, 0u);
}

TEST(OsTimer, MsToTicksRoundsUpWithAtLeastOneTick) {
    // The largest value guards the rounding: 4294967295 / 10 rounds up to 429496730, while adding
    // 9 first in 32 bits would wrap to 8 and give a single tick.
    const std::pair<uint32_t, cyg_tick_count_t> cases[] = {
        {0, 1}, {1, 1}, {9, 1}, {10, 1}, {11, 2}, {500, 50}, {0xFFFFFFFFu, 429496730}};
    for (const auto& [ms, ticks] : cases) EXPECT_EQ(OS_MsToTicks(ms), ticks) << ms;
}

// ---------------------------------------------------------------- shut-down

int g_after_shutdown;
void CountAfterShutdown() { ++g_after_shutdown; }
void CountCallAfter(uint32_t) { ++g_after_shutdown; }

// Leaves a one-shot timer, a periodic one, a deleted one and a delayed call pending, then stops
// them all. The running count must be 0 for the whole system, its own timers included.
TEST(OsTimer, ShutDownStopsEveryTimerAndPendingCallAndFreesTheDeleted) {
    static OS_TimerStats stopped;
    static std::vector<uint32_t> codes;
    RunAfterRelease([] {
        OS_TimerStart(OS_TimerCreate(&CountAfterShutdown), 30);
        OS_TimerStartPeriodic(OS_TimerCreate(&CountAfterShutdown), 20);
        OS_Timer* gone = OS_TimerCreate(&CountAfterShutdown);
        OS_TimerDelete(&gone);
        OS_CallAfterUsArg(5000, 0, &CountCallAfter);
        OS_CallAfterStop();
        OS_TimerStopAll();
        OS_TimerFreeDeleted();
        OS_TimerGetStats(&stopped);
        // Outlasts the 5 ms call, the 20 ms period and the 30 ms timer. The kernel's own delay is
        // used, which does not depend on the timers just stopped.
        cyg_thread_delay(10);
        codes = ReportCodes();
    });
    EXPECT_EQ(stopped.running, 0u);
    EXPECT_EQ(stopped.deleted, 0u);
    EXPECT_EQ(g_after_shutdown, 0);
    EXPECT_EQ(codes, std::vector<uint32_t>{});
}

// ---------------------------------------------------------------- sleeps

TEST(OsTimer, SleepRoundsToTheNearestTick) {
    static std::vector<cyg_tick_count_t> slept;
    RunAfterRelease([] {
        // Values on both sides of the half tick: 4 ms rounds to 0 ticks and 5 ms to 1, 14 ms to 1
        // and 15 ms to 2. Timers differ, as they round up and add a tick.
        for (uint32_t ms : {4u, 5u, 14u, 15u, 100u}) {
            const cyg_tick_count_t t0 = cyg_current_time();
            OS_SleepMs(ms);
            slept.push_back(cyg_current_time() - t0);
        }
    });
    EXPECT_EQ(slept, (std::vector<cyg_tick_count_t>{0, 1, 1, 2, 10}));
}

}  // namespace

}  // namespace os_timer_test
