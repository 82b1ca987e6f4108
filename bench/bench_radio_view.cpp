// Radio view figure: one channel report 0x1C84 of the shown radio unit
// through the MMI's signal filter, the record update and the UI message
// switch (screens told, status bar asked to refresh), on the whole radio
// booted with the default configuration and idle in engine state 6. The
// calls are made on a kernel thread while the engine task waits for its
// next message. "instructions_per_call" counts that thread's instructions
// (absent where the host does not allow the counter); "us_per_call" is
// wall time. One boot (the whole system starts once per process).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include "bench/bench_run.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_records.h"
#include "plat/board.h"
#include "sim/provision.h"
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
bench::CallCost g_cost;
bool g_ready = false;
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
    g_ready = UIMMI_GetCurrentRecord() != nullptr;
    if (g_ready) {
        BuildReport();
        g_cost = bench::CallCost{0, 0};
        for (long b = 0; b < g_batches; ++b) {
            const bench::CallCost c = bench::TimeCalls(kCallsPerBatch, [] {
                UIMMI_FilterSignal(reinterpret_cast<OS_Message*>(g_report.data()));
            });
            g_cost.seconds += c.seconds;
            g_cost.instructions = g_cost.instructions < 0 || c.instructions < 0 ? -1 : g_cost.instructions + c.instructions;
            cyg_thread_delay(20);  // the engine serves what the batch asked for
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
    if (!g_ready) bench::Fail(state, "the MMI did not reach its idle screen with a shown record");
    return g_ready;
}

void BM_ChannelReportThroughTheSwitch(benchmark::State& state) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_radio_view_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::ostringstream messages;
    if (sim::RunProvision({(dir / "data").string(), ""}, messages, messages) != sim::kProvisionOk) {
        bench::Fail(state, "provisioning failed: " + messages.str());
        return;
    }
    g_batches = bench::Scaled(50, 50);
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
BENCHMARK(BM_ChannelReportThroughTheSwitch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
