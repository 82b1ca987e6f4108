// Radio view figure: one channel report 0x1C84 of the shown radio unit
// through the MMI's signal filter, the record update and the UI message
// switch (screens told, status bar asked to refresh), on the whole radio
// booted with the default configuration and idle in engine state 6. The
// calls are made on a kernel thread while the engine task waits for its
// next message. "instructions_per_call" counts that thread's instructions
// (absent where the host does not allow the counter); "us_per_call" is
// wall time. One boot (the whole system starts once per process).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_booted_radio.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_records.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"

namespace {

constexpr uint32_t kEngineOperational = 6;
constexpr uint16_t kChannelReport = 0x1C84;
constexpr uint16_t kChannelReportBytes = 32;
// A batch stays small so the refresh requests it leaves are served between
// batches and no queue fills.
constexpr long kCallsPerBatch = 20;

long g_batches = 0;
void Measure(cyg_addrword_t);
bench::BootedRun g_run{&Measure, "the MMI did not reach its idle screen with a shown record"};
std::vector<uint8_t> g_report;

// The report the "PERS task" sends for the shown unit's current channel.
void BuildReport() {
    const UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord();
    g_report.assign(kChannelReportBytes, 0);
    const OS_Message head{kChannelReportBytes, kChannelReport, OS_MSG_KIND_QUEUED};
    std::memcpy(g_report.data(), &head, sizeof head);
    g_report[8] = OS_GetLocalNodeId();
    g_report[10] = static_cast<uint8_t>(r->nodeId);
    be::Put16(&g_report[12], r->data->viewValue);
    be::Put32(&g_report[16], r->data->activityState);
    be::Put32(&g_report[20], r->data->statusFlags);
}

void Measure(cyg_addrword_t) {
    while (!(UIMMI_GetEngineState() == kEngineOperational && UIMMI_GetCurrentRecord() != nullptr) &&
           OS_GetTimeMs() < 20000) {
        cyg_thread_delay(5);
    }
    g_run.ready = UIMMI_GetCurrentRecord() != nullptr;
    if (g_run.ready) {
        BuildReport();
        g_run.cost = bench::CallCost{0, 0};
        for (long b = 0; b < g_batches; ++b) {
            const bench::CallCost c = bench::TimeCalls(kCallsPerBatch, [] {
                UIMMI_FilterSignal(reinterpret_cast<OS_Message*>(g_report.data()));
            });
            g_run.cost.seconds += c.seconds;
            g_run.cost.instructions = g_run.cost.instructions < 0 || c.instructions < 0 ? -1 : g_run.cost.instructions + c.instructions;
            cyg_thread_delay(20);  // the engine serves what the batch asked for
        }
    }
    plat::RequestStop();
}

void BM_ChannelReportThroughTheSwitch(benchmark::State& state) {
    g_batches = bench::Scaled(50, 50);
    bench::RunBootedRadio(state, "bench_radio_view", g_batches * kCallsPerBatch, g_run);
}
BENCHMARK(BM_ChannelReportThroughTheSwitch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
