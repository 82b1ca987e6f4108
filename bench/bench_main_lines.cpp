// Main-display lines figure: one rebuild of the main display's text areas
// outside conventional operation (UISCR_RefreshMainDisplayLines: record
// picture, soft keys, the notice table with two flags set, the notice-lines
// layout with a two-line notice, the text-area picture handed to the main
// display and its repaint), on the whole radio booted with
// tools/codeplug/trunked.cfg and idle in engine state 6. The calls run in
// the engine task while its thread waits for its next message.
// "instructions_per_call" counts that thread's instructions (absent where
// the host does not allow the counter); "us_per_call" is wall time. One
// boot per process.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "bench/bench_booted_radio.h"
#include "mmi/display/uimmi_main_lines.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_filter.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_main_lines.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kEngineOperational = 6;
constexpr long kCallsPerBatch = 16;

long g_batches = 0;
void Measure(cyg_addrword_t);
bench::BootedRun g_run{&Measure, "the MMI did not reach engine state 6 on the trunked configuration"};

void RunBatch(void*) {
    UISCR_MainRecord* screen = UISCR_GetMainRecord();
    const bench::CallCost c = bench::TimeCalls(kCallsPerBatch, [screen] { UISCR_RefreshMainDisplayLines(screen, 0); });
    g_run.cost.seconds += c.seconds;
    g_run.cost.instructions =
        g_run.cost.instructions < 0 || c.instructions < 0 ? -1 : g_run.cost.instructions + c.instructions;
}

// A two-line notice (0x1C20 kind 3) and two notice flags.
void Prepare(void*) {
    UIMMI_SetPhase(2);
    std::vector<uint8_t> m(392, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = static_cast<uint16_t>(m.size());
    h->number = 0x1C20;
    m[20] = 1;
    std::memcpy(&m[21], "Depot", 5);
    m[292] = 1;
    std::memcpy(&m[293], "Return to base", 14);
    be::Put32(&m[384], UIMMI_NOTICE_TWO_LINES);
    UIMMI_ShowMainNotice(UISCR_GetMainRecord(), UISCR_GetMainDisplayWindow(), h);
    UISCR_SetNoticeFlags(0, 1, 1, 0, 0, 0, 0, 0);
}

void Measure(cyg_addrword_t) {
    while (UIMMI_GetEngineState() != kEngineOperational && OS_GetTimeMs() < 20000) cyg_thread_delay(5);
    g_run.ready = UIMMI_GetEngineState() == kEngineOperational;
    if (g_run.ready) {
        OS_PostCall(OS_TASK_UIMMI_ENGINE, Prepare);
        cyg_thread_delay(5);
        g_run.ready = UISCR_GetMainDisplayLayout() == UISCR_LAYOUT_NOTICE;
        g_run.cost = bench::CallCost{0, 0};
        for (long b = 0; b < g_batches && g_run.ready; ++b) {
            OS_PostCall(OS_TASK_UIMMI_ENGINE, RunBatch);
            cyg_thread_delay(20);
        }
    }
    plat::RequestStop();
}

// The source tree (this file's folder's parent), for the configuration.
fs::path SourceDir() {
    std::error_code ec;
    for (const fs::path& p : {fs::path(__FILE__).parent_path().parent_path(), fs::current_path(ec) / "../.."}) {
        if (fs::exists(p / "tools/codeplug/trunked.cfg", ec)) return p;
    }
    return {};
}

void BM_RefreshMainDisplayLines(benchmark::State& state) {
    const fs::path src = SourceDir();
    if (src.empty()) {
        bench::Fail(state, "tools/codeplug/trunked.cfg not found beside the build");
        return;
    }
    g_batches = bench::Scaled(50, 20);
    bench::RunBootedRadio(state, "bench_main_lines", g_batches * kCallsPerBatch, g_run,
                          (src / "tools/codeplug/trunked.cfg").string());
}
BENCHMARK(BM_RefreshMainDisplayLines)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
