// Display figures: one full-screen fill of the 128 x 64 monochrome frame
// buffer through the drawing operations, and one write of all eight pages
// (128 x 64 dots) to the panel controller model over the serial bus.
// "instructions_per_call" counts the instructions of the kernel thread that
// makes the calls (absent where the host does not allow the counter);
// "us_per_call" is wall time. Each iteration is one boot.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_run.h"
#include "drivers/board_ctrl.h"
#include "drivers/lcd_fb.h"
#include "drivers/lcdctl.h"
#include "drivers/mono_lcd.h"
#include "drivers/spibus.h"
#include "mmi/uimmi_display.h"
#include "plat/board.h"
#include "platform/board/board_devices.h"

namespace {

// A page write takes about 1 ms of virtual bus time: fewer of them, so a
// boot stays well inside the hardware watchdog's period.
long g_calls = 0;

bench::CallCost g_cost;
void (*g_call)();
Pw_DrawOps g_ops;
Pw_GC g_gc;
uint8_t g_frame[MONO_LCD_FRAME_BYTES];

// One boot: bus, panel controller and a monochrome frame buffer set up,
// then the calls on a kernel thread.
bool Boot(benchmark::State& state, void (*call)()) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    plat::Board().PowerOn();
    SPIBUS_ResetForTest();
    LCDCTL_ResetForTest();
    HAL_MonoLcdResetForTest();
    HAL_DisplayResetForTest();
    UIMMI_DisplayResetForTest();
    g_call = call;
    const plat::RunEnd end = bench::RunOnBenchThread(
        [](cyg_addrword_t) {
            LCDCTL_Init();
            LCDCTL_Start();
            HAL_InitDisplay();
            HAL_GetDriverDrawOps(&g_ops);
            g_gc.ops = &g_ops;
            g_gc.colour = &Pw_Palette[Pw_BLACK];
            g_cost = bench::TimeCalls(g_calls, g_call);
            plat::RequestStop();
        },
        [] {
            PWR_Init();
            SPIBUS_Init();
        });
    return bench::CheckEnd(state, end);
}

void Run(benchmark::State& state, long calls_per_boot, void (*call)()) {
    g_calls = bench::Scaled(calls_per_boot);
    double seconds = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        if (!Boot(state, call)) return;
        seconds += g_cost.seconds;
        instructions = instructions < 0 || g_cost.instructions < 0 ? -1 : instructions + g_cost.instructions;
    }
    const double calls = static_cast<double>(state.iterations()) * static_cast<double>(g_calls);
    state.SetItemsProcessed(static_cast<int64_t>(calls));
    state.counters["us_per_call"] = seconds * 1e6 / calls;
    if (instructions >= 0) state.counters["instructions_per_call"] = static_cast<double>(instructions) / calls;
}

void BM_MonoFullScreenFill(benchmark::State& state) {
    Run(state, 2000, [] { g_ops.fill_rect(&g_gc, 0, 0, 128, 64); });
}
BENCHMARK(BM_MonoFullScreenFill)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each write changes a byte, so that every one goes out (the driver leaves
// out a write of what the panel already shows).
void BM_WriteAllPages128x64(benchmark::State& state) {
    Run(state, 200, [] {
        g_frame[0] ^= 1;
        LCDCTL_WritePages(0, 8, g_frame);
    });
}

void BM_RewriteShownPages128x64(benchmark::State& state) {
    Run(state, 200, [] { LCDCTL_WritePages(0, 8, g_frame); });
}
BENCHMARK(BM_RewriteShownPages128x64)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteAllPages128x64)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
