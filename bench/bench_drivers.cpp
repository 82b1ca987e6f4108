// Serial peripheral bus figures against the board models: one 40-byte
// transfer to the accelerometer (three chunks) and one ADC scan (one 10-byte
// transfer and the conversions); and one pass of the 50 ms indicator cycle
// (light check, both indicators blinking, battery step). Wall time per call is the "us_per_call"
// counter, and "instructions_per_call" counts the instructions of the thread
// that makes the calls (the calls run on a kernel thread, so the library's own
// perf counters would not see them); it is absent where the host does not
// allow the counter. Each iteration is one boot.
#include <benchmark/benchmark.h>

#include <cstdint>

#include <cyg/kernel/kapi.h>

#include "bench/bench_run.h"
#include "drivers/adc.h"
#include "drivers/battery.h"
#include "drivers/board_ctrl.h"
#include "drivers/latch.h"
#include "drivers/panel_ind.h"
#include "drivers/spibus.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "platform/board/board_devices.h"
#include "system/os_heap.h"
#include "system/os_reset.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr int kCalls = 2000;
void (*g_call)();
void (*g_setup)();
double g_seconds;
int64_t g_instructions;  // -1: the counter is not available

// One boot: the bus set up, then (after setup) kCalls calls on a kernel
// thread, timed.
void Boot(void (*call)(), void (*setup)() = nullptr) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    plat::Board().PowerOn();
    SPIBUS_ResetForTest();
    IO_AdcResetForTest();
    g_call = call;
    g_setup = setup;
    bench::RunOnBenchThread(
        [](cyg_addrword_t) {
            if (g_setup != nullptr) g_setup();
            const bench::CallCost cost = bench::TimeCalls(kCalls, g_call);
            g_seconds = cost.seconds;
            g_instructions = cost.instructions;
            plat::RequestStop();
        },
        [] {
            PWR_Init();
            SPIBUS_Init();
        });
}

void Report(benchmark::State& state, double seconds, int64_t instructions) {
    const double calls = static_cast<double>(state.iterations()) * kCalls;
    state.SetItemsProcessed(static_cast<int64_t>(calls));
    state.counters["us_per_call"] = seconds * 1e6 / calls;
    if (instructions >= 0) state.counters["instructions_per_call"] = static_cast<double>(instructions) / calls;
}

void BM_Transfer40ToAccelerometer(benchmark::State& state) {
    double total = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        Boot([] {
            static uint8_t tx[40], rx[40];
            SPIBUS_Transfer(tx, rx, sizeof tx, SPIBUS_DEV_ACCEL);
        });
        total += g_seconds;
        instructions = instructions < 0 || g_instructions < 0 ? -1 : instructions + g_instructions;
    }
    Report(state, total, instructions);
}
BENCHMARK(BM_Transfer40ToAccelerometer)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AdcScan(benchmark::State& state) {
    double total = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        Boot([] { IO_AdcScan(false); });
        total += g_seconds;
        instructions = instructions < 0 || g_instructions < 0 ? -1 : instructions + g_instructions;
    }
    Report(state, total, instructions);
}
BENCHMARK(BM_AdcScan)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IndicatorCyclePass(benchmark::State& state) {
    double total = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        Boot([] { IND_CyclePass(); },
             [] {
                 IND_ResetForTest();
                 BATT_ResetForTest();
                 LATCH_Init();
                 IND_Init();
                 BATT_Init(nullptr, nullptr);
                 IND_SetPattern(7, 1, 100, 100, 0);
                 IND_SetPattern(8, 1, 50, 150, 0);
             });
        total += g_seconds;
        instructions = instructions < 0 || g_instructions < 0 ? -1 : instructions + g_instructions;
    }
    Report(state, total, instructions);
}
BENCHMARK(BM_IndicatorCyclePass)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
