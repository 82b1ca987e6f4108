// Kernel stand-in figures: thread hand-over cost and virtual time speed,
// each at rest and with busy host threads beside it (the second argument:
// how many), as on a loaded build machine.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "plat/kernel.h"

namespace {

constexpr int kThreads = 18;
cyg_thread g_obj[kThreads];
uint8_t g_stack[kThreads][2048];
cyg_handle_t g_h[kThreads];
cyg_sem_t g_sem[kThreads];
cyg_alarm g_alarm[kThreads];
cyg_handle_t g_ah[kThreads];
int g_rounds;

// Host threads that only burn CPU while a benchmark runs.
class HostLoad {
public:
    explicit HostLoad(int threads) {
        for (int i = 0; i < threads; ++i) {
            busy_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    ~HostLoad() {
        stop_ = true;
        for (auto& t : busy_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> busy_;
};

// Two threads of different priority handing the CPU to each other through a
// pair of semaphores: each round is two thread switches.
void BM_SemaphorePingPong(benchmark::State& state) {
    g_rounds = static_cast<int>(state.range(0));
    HostLoad load(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        plat::BootConfig c;
        c.quiet = true;
        c.user_start = [] {
            cyg_semaphore_init(&g_sem[0], 0);
            cyg_semaphore_init(&g_sem[1], 0);
            cyg_thread_create(5, [](cyg_addrword_t) {
                for (int i = 0; i < g_rounds; ++i) {
                    cyg_semaphore_wait(&g_sem[0]);
                    cyg_semaphore_post(&g_sem[1]);
                }
            }, 0, "ping", g_stack[0], sizeof g_stack[0], &g_h[0], &g_obj[0]);
            cyg_thread_create(6, [](cyg_addrword_t) {
                for (int i = 0; i < g_rounds; ++i) {
                    cyg_semaphore_post(&g_sem[0]);
                    cyg_semaphore_wait(&g_sem[1]);
                }
                plat::RequestStop();
                cyg_thread_delay(1);
            }, 0, "pong", g_stack[1], sizeof g_stack[1], &g_h[1], &g_obj[1]);
            cyg_thread_resume(g_h[0]);
            cyg_thread_resume(g_h[1]);
        };
        plat::RunKernel(c);
    }
    state.SetItemsProcessed(state.iterations() * g_rounds * 2);
    state.SetLabel("items = thread switches");
}
BENCHMARK(BM_SemaphorePingPong)->Args({20000, 0})->Args({20000, 8})->Unit(benchmark::kMillisecond)->UseRealTime();

// Message-style hand-over: a sender posts to a more urgent receiver, which
// runs at once (one switch there, one back when it waits again).
void BM_MessageHandOver(benchmark::State& state) {
    g_rounds = static_cast<int>(state.range(0));
    HostLoad load(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        plat::BootConfig c;
        c.user_start = [] {
            cyg_semaphore_init(&g_sem[0], 0);
            cyg_thread_create(4, [](cyg_addrword_t) {
                for (;;) cyg_semaphore_wait(&g_sem[0]);
            }, 0, "receiver", g_stack[0], sizeof g_stack[0], &g_h[0], &g_obj[0]);
            cyg_thread_create(10, [](cyg_addrword_t) {
                for (int i = 0; i < g_rounds; ++i) {
                    cyg_scheduler_lock();
                    cyg_semaphore_post(&g_sem[0]);
                    cyg_scheduler_unlock();
                }
                plat::RequestStop();
                cyg_thread_delay(1);
            }, 0, "sender", g_stack[1], sizeof g_stack[1], &g_h[1], &g_obj[1]);
            cyg_thread_resume(g_h[0]);
            cyg_thread_resume(g_h[1]);
        };
        plat::RunKernel(c);
    }
    state.SetItemsProcessed(state.iterations() * g_rounds);
    state.counters["s_per_message"] = benchmark::Counter(
        g_rounds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel("items = messages");
}
// Five repetitions: the median is the figure.
BENCHMARK(BM_MessageHandOver)
    ->Args({20000, 0})
    ->Args({20000, 8})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// An idle system: 18 threads waiting, 18 periodic 10 ms alarms, the clock
// ticking. Reports virtual seconds per wall second.
void BM_IdleVirtualTime(benchmark::State& state) {
    const double virtual_seconds = static_cast<double>(state.range(0));
    HostLoad load(static_cast<int>(state.range(1)));
    double wall = 0;
    for (auto _ : state) {
        plat::BootConfig c;
        c.run_until = static_cast<uint64_t>(virtual_seconds * 1000) * plat::kCountsPerMs;
        c.user_start = [] {
            cyg_handle_t counter;
            cyg_clock_to_counter(cyg_real_time_clock(), &counter);
            for (int i = 0; i < kThreads; ++i) {
                cyg_semaphore_init(&g_sem[i], 0);
                cyg_thread_create(2 + i, [](cyg_addrword_t i) { cyg_semaphore_wait(&g_sem[i]); }, i,
                                  "waiter", g_stack[i], sizeof g_stack[i], &g_h[i], &g_obj[i]);
                cyg_thread_resume(g_h[i]);
                cyg_alarm_create(counter, [](cyg_handle_t, cyg_addrword_t) {}, i, &g_ah[i], &g_alarm[i]);
                cyg_alarm_initialize(g_ah[i], 1 + i % 3, 1);
            }
        };
        const auto t0 = std::chrono::steady_clock::now();
        plat::RunKernel(c);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["virtual_s_per_wall_s"] =
        benchmark::Counter(virtual_seconds * static_cast<double>(state.iterations()) / wall);
}
BENCHMARK(BM_IdleVirtualTime)->Args({600, 0})->Args({600, 8})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
