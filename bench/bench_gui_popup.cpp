// Pop-up figure: one display-update cycle (the screen manager's service of
// message 0x8013, every widget of the active chain drawn) while a timed
// notice is open over the idle screen and the status bar's blink timer runs
// (its phase flips every period and asks for a repaint), on the whole
// radio booted with the default configuration and idle in engine state 6.
// The calls are made on a kernel thread while the
// engine task waits for its next message. "instructions_per_call" counts
// that thread's instructions (absent where the host does not allow the
// counter); "us_per_call" is wall time. One boot per process.
#include <benchmark/benchmark.h>

#include "bench/bench_booted_radio.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_widgets.h"
#include "mmi/uimmi_engine.h"
#include "system/os_msg.h"

namespace {

constexpr uint32_t kEngineOperational = 6;
constexpr uint32_t kNoticeText = 3;
constexpr uint32_t kNoticeMs = 600000;  // stays open for the whole figure
// Each cycle asks for a frame push; a batch stays small so the pushes are
// served between batches and no queue fills.
constexpr long kCallsPerBatch = 4;

long g_batches = 0;
void Measure(cyg_addrword_t);
bench::BootedRun g_run{&Measure, "the MMI did not open the notice over its idle screen"};

// One batch, run in the engine task (the display update belongs to it).
void RunBatch(void*) {
    const bench::CallCost c = bench::TimeCalls(kCallsPerBatch, [] { GUI_ServiceDisplayUpdate(1); });
    g_run.cost.seconds += c.seconds;
    g_run.cost.instructions =
        g_run.cost.instructions < 0 || c.instructions < 0 ? -1 : g_run.cost.instructions + c.instructions;
}

void Measure(cyg_addrword_t) {
    while (UIMMI_GetEngineState() != kEngineOperational && OS_GetTimeMs() < 20000) cyg_thread_delay(5);
    GUI_PopupTimed(kNoticeText, kNoticeMs);
    cyg_thread_delay(20);  // the engine opens the notice
    g_run.ready = GUI_GetFocusWidgetClass() == 7;
    if (g_run.ready) {
        g_run.cost = bench::CallCost{0, 0};
        for (long b = 0; b < g_batches; ++b) {
            OS_PostCall(OS_TASK_UIMMI_ENGINE, RunBatch);
            cyg_thread_delay(50);  // the batch runs and its frame pushes are served
        }
    }
    plat::RequestStop();
}

void BM_DisplayUpdateWithTimedNotice(benchmark::State& state) {
    g_batches = bench::Scaled(100, 50);
    bench::RunBootedRadio(state, "bench_gui_popup", g_batches * kCallsPerBatch, g_run);
}
BENCHMARK(BM_DisplayUpdateWithTimedNotice)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
