// Timer and watchdog figures: the cost of a timer start and stop, of an
// expiry up to its handler (compared with a bare kernel alarm), and the wall
// time of one watchdog period (two per virtual second).
#include <benchmark/benchmark.h>

#include <chrono>

#include <cyg/kernel/kapi.h>

#include "bench/bench_run.h"
#include "plat/board.h"
#include "plat/hooks.h"
#include "plat/kernel.h"
#include "system/os_msg.h"
#include "system/os_reset.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/os_wdog.h"
#include "tests/system/os_spine_support.h"

namespace {

using Clock = std::chrono::steady_clock;

long g_n;
double g_seconds;
uint64_t g_count;
Clock::time_point g_t0;

alignas(16) uint8_t g_stack[16384];
cyg_thread g_thread;
cyg_handle_t g_handle;

// One boot per measurement: the heap arena is not given back between boots
// of one process, so each benchmark runs a fixed number of boots.
// Boots the whole system on the board in memory and runs body on a thread of
// the given priority once the start-up's storage work is through (the first
// boot formats the blank flash); body sets g_seconds.
// False (the benchmark failed) when the boot did not end by the body's stop.
void (*g_body)();
bool BootSystem(benchmark::State& state, void (*body)(), cyg_priority_t priority = 30) {
    static bool board = plat::SetUpBoard(nullptr);
    if (!board) {
        bench::Fail(state, "cannot set up the board");
        return false;
    }
    bench::PowerOn();
    plat::SetBootLogPrefix(nullptr);
    g_body = body;
    static cyg_priority_t s_priority;
    s_priority = priority;
    plat::BootConfig c;
    c.quiet = true;
    c.reset_entry = [] { OS_ResetEntry(); };
    c.user_start = [] {
        cyg_user_start();
        cyg_thread_create(s_priority, [](cyg_addrword_t) {
            cyg_thread_delay(20);
            while (!spine::StorageQuiet()) cyg_thread_delay(1);
            g_body();
            plat::RequestStop();
            cyg_thread_delay(1);
        }, 0, "bench", g_stack, sizeof g_stack, &g_handle, &g_thread);
        cyg_thread_resume(g_handle);
    };
    return bench::CheckEnd(state, plat::RunKernel(c));
}

void Count() { ++g_count; }

void BM_TimerStartStop(benchmark::State& state) {
    g_n = bench::Scaled(state.range(0));
    for (auto _ : state) {
        if (!BootSystem(state, [] {
            OS_Timer* t = OS_TimerCreate(&Count);
            const auto t0 = Clock::now();
            for (long i = 0; i < g_n; ++i) {
                OS_TimerStart(t, 100);
                OS_TimerStop(t);
            }
            g_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        })) break;
        state.SetIterationTime(g_seconds);
    }
    state.SetItemsProcessed(state.iterations() * g_n);
    state.SetLabel("items = start + stop pairs");
}
BENCHMARK(BM_TimerStartStop)
    ->Arg(1000000)
    ->Iterations(1)
    ->Repetitions(bench::Smoke() ? 1 : 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// 100 periodic 10 ms timers (or bare kernel alarms) calling a counter; the
// clock ticks are run in virtual time, so the wall time is the expiry work.
constexpr int kTimers = 100;
cyg_alarm g_alarms[kTimers];
cyg_handle_t g_alarm_handles[kTimers];
bool g_bare;

void BareAlarm(cyg_handle_t, cyg_addrword_t) { ++g_count; }

void BM_ExpiryToHandler(benchmark::State& state) {
    g_n = bench::Scaled(state.range(0));  // clock ticks
    g_bare = state.range(1) != 0;
    for (auto _ : state) {
        if (!BootSystem(state, [] {
            g_count = 0;
            cyg_handle_t counter;
            cyg_clock_to_counter(cyg_real_time_clock(), &counter);
            OS_Timer* timers[kTimers];
            for (int i = 0; i < kTimers; ++i) {
                if (g_bare) {
                    cyg_alarm_create(counter, &BareAlarm, 0, &g_alarm_handles[i], &g_alarms[i]);
                    cyg_alarm_initialize(g_alarm_handles[i], cyg_current_time() + 1, 1);
                } else {
                    timers[i] = OS_TimerCreate(&Count);
                    OS_TimerStartPeriodic(timers[i], 10);
                }
            }
            const auto t0 = Clock::now();
            cyg_thread_delay(g_n);
            g_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            for (int i = 0; i < kTimers; ++i) {
                if (g_bare) {
                    cyg_alarm_delete(g_alarm_handles[i]);
                } else {
                    OS_TimerDelete(&timers[i]);
                }
            }
        })) break;
        state.SetIterationTime(g_seconds);
        state.counters["handled"] = static_cast<double>(g_count);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * g_n * kTimers);
    state.SetLabel(g_bare ? "bare kernel alarms; items = expiries (with the idle system's ticks)"
                          : "OS_Timer call kind; items = expiries (with the idle system's ticks)");
}
BENCHMARK(BM_ExpiryToHandler)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Iterations(1)
    ->Repetitions(bench::Smoke() ? 1 : 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Event kind: expiry posts to the "PERS task", whose handler counts.
void CountMessage(OS_Message*) { ++g_count; }

void BM_EventExpiryToTaskHandler(benchmark::State& state) {
    g_n = bench::Scaled(state.range(0));
    for (auto _ : state) {
        if (!BootSystem(state, [] {
            g_count = 0;
            OS_GetTaskControl(OS_TASK_PERS)->handler = &CountMessage;
            OS_Timer* timers[kTimers];
            for (int i = 0; i < kTimers; ++i) {
                timers[i] = OS_TimerCreateEventForTask(0x1C70, OS_TASK_PERS);
                OS_TimerStartPeriodic(timers[i], 10);
            }
            const auto t0 = Clock::now();
            cyg_thread_delay(g_n);
            g_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            for (int i = 0; i < kTimers; ++i) OS_TimerDelete(&timers[i]);
        })) break;
        state.SetIterationTime(g_seconds);
        state.counters["handled"] = static_cast<double>(g_count);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * g_n * kTimers);
    state.SetLabel("items = events handled in the PERS task");
}
BENCHMARK(BM_EventExpiryToTaskHandler)
    ->Arg(10000)
    ->Iterations(1)
    ->Repetitions(bench::Smoke() ? 1 : 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The watchdog's work per period: the kick, the supervision step and the
// pinged task running the ping, driven once per clock tick from a thread
// more urgent than the "WDOG task" (which is suspended meanwhile), against
// a baseline loop that only kicks and waits a tick, and against a loop that
// sends one call-message to the same task each time (the pings go to a
// different task each period, whose host thread has gone to sleep). One
// virtual second holds two watchdog periods.
int g_variant;  // 0 baseline, 1 watchdog step, 2 one call-message to the same task
const int kPeriods = static_cast<int>(bench::Scaled(20000));

void Noop(void*) {}

void WatchdogBody() {
    while (OS_GetTimeMs() < 11000) cyg_thread_delay(50);
    cyg_thread_suspend(OS_GetTaskControl(OS_TASK_WDOG)->handle);
    const auto t0 = Clock::now();
    for (int i = 0; i < kPeriods; ++i) {
        OS_KickWatchdog();
        if (g_variant == 1) OS_WatchdogStep();
        if (g_variant == 2) OS_PostCall(OS_TASK_PERS, &Noop);
        cyg_thread_delay(1);
    }
    g_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    OS_WatchdogState st;
    OS_WatchdogGetState(&st);
    g_count = st.late_limit;
}

void BM_WatchdogPeriod(benchmark::State& state) {
    g_variant = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (!BootSystem(state, &WatchdogBody, 1)) break;
        state.SetIterationTime(g_seconds / kPeriods);
        state.counters["late_limit"] = static_cast<double>(g_count);
    }
    static const char* const kLabels[] = {
        "per period: baseline, kick and one tick",
        "per period: kick, step, ping answered (12 tasks in turn), one tick",
        "per period: kick, call-message to one task, one tick (comparison)"};
    state.SetLabel(kLabels[g_variant]);
}
BENCHMARK(BM_WatchdogPeriod)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Repetitions(bench::Smoke() ? 1 : 3)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

RADIO_BENCHMARK_MAIN();
