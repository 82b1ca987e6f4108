// Display-mode figure: one display-mode dispatch of the conventional idle
// screen (the chain, the status information picture with its "*41*" text,
// the after-dispatch steps and the idle screen's paint operation with its
// text-area picture), on the whole radio booted with the default
// configuration and idle in engine state 6. The calls run in the engine
// task while its thread waits for its next message. "instructions_per_call"
// counts that thread's instructions (absent where the host does not allow
// the counter); "us_per_call" is wall time. One boot per process.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/bench_booted_radio.h"
#include "mmi/display/uimmi_display_modes.h"
#include "mmi/uimmi_engine.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"

namespace {

constexpr uint32_t kEngineOperational = 6;
constexpr long kCallsPerBatch = 16;

long g_batches = 0;
void Measure(cyg_addrword_t);
bench::BootedRun g_run{&Measure, "the MMI did not reach engine state 6"};

void RunBatch(void*) {
    UISCR_MainRecord* screen = UISCR_GetMainRecord();
    Pw_Window* window = UISCR_GetMainDisplayWindow();
    const bench::CallCost c =
        bench::TimeCalls(kCallsPerBatch, [screen, window] { UIMMI_RunDisplayModeDispatch(screen, window); });
    g_run.cost.seconds += c.seconds;
    g_run.cost.instructions =
        g_run.cost.instructions < 0 || c.instructions < 0 ? -1 : g_run.cost.instructions + c.instructions;
}

void Prepare(void*) {
    UIMMI_InstallDisplayModeOps();
    uint8_t info[UIMMI_STATUS_INFO_BYTES] = {};
    be::Put32(info, 3);  // bit 0 and bit 1: prompt 263
    std::memcpy(info + 18, "*41*AB", 6);
    UIMMI_StoreStatusInfo(info);
}

void Measure(cyg_addrword_t) {
    while (UIMMI_GetEngineState() != kEngineOperational && OS_GetTimeMs() < 20000) cyg_thread_delay(5);
    g_run.ready = UIMMI_GetEngineState() == kEngineOperational;
    if (g_run.ready) {
        OS_PostCall(OS_TASK_UIMMI_ENGINE, Prepare);
        cyg_thread_delay(5);
        g_run.cost = bench::CallCost{0, 0};
        for (long b = 0; b < g_batches; ++b) {
            OS_PostCall(OS_TASK_UIMMI_ENGINE, RunBatch);
            cyg_thread_delay(20);
        }
    }
    plat::RequestStop();
}

void BM_DisplayModeDispatch(benchmark::State& state) {
    g_batches = bench::Scaled(50, 20);
    bench::RunBootedRadio(state, "bench_display_modes", g_batches * kCallsPerBatch, g_run);
}
BENCHMARK(BM_DisplayModeDispatch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
