// Pop-up figure: one display-update cycle (the screen manager's service of
// message 0x8013, every widget of the active chain drawn) while a timed
// notice is open over the idle screen, on the whole radio booted with the
// default configuration and idle in engine state 6. The status bar joins the
// cycle once it is built. The calls are made on a kernel thread while the
// engine task waits for its next message. "instructions_per_call" counts
// that thread's instructions (absent where the host does not allow the
// counter); "us_per_call" is wall time. One boot per process.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include "bench/bench_run.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_widgets.h"
#include "mmi/uimmi_engine.h"
#include "plat/board.h"
#include "sim/provision.h"
#include "system/os_msg.h"

namespace {

constexpr uint32_t kEngineOperational = 6;
constexpr uint32_t kNoticeText = 3;
constexpr uint32_t kNoticeMs = 600000;  // stays open for the whole figure
// Each cycle asks for a frame push; a batch stays small so the pushes are
// served between batches and no queue fills.
constexpr long kCallsPerBatch = 4;

long g_batches = 0;
bench::CallCost g_cost;
bool g_ready = false;

// One batch, run in the engine task (the display update belongs to it).
void RunBatch(void*) {
    const bench::CallCost c = bench::TimeCalls(kCallsPerBatch, [] { GUI_ServiceDisplayUpdate(1); });
    g_cost.seconds += c.seconds;
    g_cost.instructions = g_cost.instructions < 0 || c.instructions < 0 ? -1 : g_cost.instructions + c.instructions;
}

void Measure(cyg_addrword_t) {
    while (UIMMI_GetEngineState() != kEngineOperational && OS_GetTimeMs() < 20000) cyg_thread_delay(5);
    GUI_PopupTimed(kNoticeText, kNoticeMs);
    cyg_thread_delay(20);  // the engine opens the notice
    g_ready = GUI_GetFocusWidgetClass() == 7;
    if (g_ready) {
        g_cost = bench::CallCost{0, 0};
        for (long b = 0; b < g_batches; ++b) {
            OS_PostCall(OS_TASK_UIMMI_ENGINE, RunBatch);
            cyg_thread_delay(50);  // the batch runs and its frame pushes are served
        }
    }
    plat::RequestStop();
}

bool Boot(benchmark::State& state, const std::filesystem::path& data) {
    if (!plat::SetUpBoard(data.string().c_str())) {
        bench::Fail(state, "cannot set up the board");
        return false;
    }
    alignas(16) static uint8_t stack[65536];
    static cyg_thread thread;
    static cyg_handle_t handle;
    plat::BootConfig c;
    c.quiet = true;
    c.user_start = [] {
        cyg_user_start();
        cyg_thread_create(1, &Measure, 0, const_cast<char*>("bench"), stack, sizeof stack, &handle, &thread);
        cyg_thread_resume(handle);
    };
    c.run_until = plat::UsToCounts(120ull * 1000000);
    if (!bench::CheckEnd(state, plat::RunKernel(c))) return false;
    if (!g_ready) bench::Fail(state, "the MMI did not open the notice over its idle screen");
    return g_ready;
}

void BM_DisplayUpdateWithTimedNotice(benchmark::State& state) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_gui_popup_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::ostringstream messages;
    if (sim::RunProvision({(dir / "data").string(), ""}, messages, messages) != sim::kProvisionOk) {
        bench::Fail(state, "provisioning failed: " + messages.str());
        return;
    }
    g_batches = bench::Scaled(100, 50);
    double seconds = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        if (!Boot(state, dir / "data")) break;
        seconds += g_cost.seconds;
        instructions = instructions < 0 || g_cost.instructions < 0 ? -1 : instructions + g_cost.instructions;
    }
    std::filesystem::remove_all(dir);
    const double calls = static_cast<double>(state.iterations()) * static_cast<double>(g_batches * kCallsPerBatch);
    state.SetItemsProcessed(static_cast<int64_t>(calls));
    state.counters["us_per_call"] = seconds * 1e6 / calls;
    if (instructions >= 0) state.counters["instructions_per_call"] = static_cast<double>(instructions) / calls;
}
BENCHMARK(BM_DisplayUpdateWithTimedNotice)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
