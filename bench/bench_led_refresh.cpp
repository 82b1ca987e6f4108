// LED refresh figure: one pass of the indications' 100 ms LED refresh, as it
// runs for the radio's whole life while no indication changes: the seven
// channels ticked and compared with what they show, then the 203 pending
// add and remove bytes walked. The calls run on a kernel thread as the
// "UIMMI_ENGINE task" would run them. "instructions_per_call" where the host
// allows the counter, else only "us_per_call".
#include <benchmark/benchmark.h>

#include <cstdint>

#include <cyg/kernel/kapi.h>

#include "bench/bench_run.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_leds.h"
#include "plat/board.h"
#include "platform/board/board_devices.h"
#include "system/syserr.h"

namespace {

bench::CallCost g_cost;
long g_calls;
uint32_t g_reports;
void CountReport(const SYSERR_EarlyReport*) { ++g_reports; }

void Measure(cyg_addrword_t) {
    SYSERR_SetReportSink(CountReport);
    g_reports = 0;
    UIMMI_IndicationsResetForTest();
    UIMMI_SetLedReportEnabled(0);
    // The first pass after the start darkens every channel (no LED is
    // fitted without the board here, so it drives nothing); the passes
    // measured find nothing to change.
    UIMMI_LedsResetForTest();
    UIMMI_LedChannelsRefresh();
    g_cost = bench::TimeCalls(g_calls, [] { UIMMI_LedChannelsRefresh(); });
    plat::RequestStop();
}

void BM_LedRefreshPass(benchmark::State& state) {
    g_calls = bench::Scaled(200000);
    double seconds = 0;
    int64_t instructions = 0;
    static bool board = plat::SetUpBoard(nullptr);  // the reset entry reads the board's registers
    (void)board;
    for (auto _ : state) {
        plat::Board().PowerOn();
        bench::PowerOn();
        if (!bench::CheckEnd(state, bench::RunOnBenchThread(Measure))) break;
        if (g_reports != 0) {
            bench::Fail(state, "error reports during the run");
            break;
        }
        seconds += g_cost.seconds;
        instructions = instructions < 0 || g_cost.instructions < 0 ? -1 : instructions + g_cost.instructions;
    }
    const double calls = static_cast<double>(state.iterations()) * static_cast<double>(g_calls);
    state.SetItemsProcessed(static_cast<int64_t>(calls));
    state.counters["us_per_call"] = seconds * 1e6 / calls;
    if (instructions >= 0) state.counters["instructions_per_call"] = static_cast<double>(instructions) / calls;
}
BENCHMARK(BM_LedRefreshPass)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
