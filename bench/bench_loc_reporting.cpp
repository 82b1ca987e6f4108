// Location reporting figures: one processing step of the reporting engine
// that sends a report: the send outcome and a periodic reason posted, both
// call-messages run in the "PERS task", the report message 0x2C4E, the
// short location report built and handed to the sender.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "bench/bench_tasks.h"
#include "location/gps/gps_driver.h"
#include "location/reporting/loc_engine.h"
#include "plat/board.h"
#include "signalling/stun/sig_stun.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"

namespace {

// The default configuration with GPS fitted and profile 5 (row 1 of table
// 0x2D): a periodic interval of 60 s, reports without a fix allowed.
const std::vector<uint8_t>& Database1() {
    static std::vector<uint8_t> image;
    if (image.empty()) {
        codeplug::Config config;
        std::vector<std::string> errors;
        codeplug::ParseConfig(std::string(codeplug::EmbeddedDefaultConfig()), codeplug::BuiltInSchema(), config,
                              errors);
        config.tables[1][0x45].cells[{0x16, 0}] = {1};
        config.tables[1][0x45].cells[{0x00, 0}] = {2};
        auto& profiles = config.tables[1][0x2D];
        profiles.entries = 2;
        profiles.cells[{0x00, 1}] = {5};
        profiles.cells[{0x06, 1}] = {60};
        profiles.cells[{0x05, 1}] = {1};
        image = codeplug::ConfigDatabaseImage(config, 1);
    }
    return image;
}

long g_calls;
long g_sent;
bool g_failed;
double g_seconds;
int64_t g_instructions;

uint32_t Sender(const LOC_SendRecord* r) {
    if (r->length == LOC_SHORT_REPORT_BYTES) ++g_sent;
    OS_Free(r->data.get());
    return 0;
}

void Run(cyg_addrword_t) {
    OS_InitTaskSystem();
    bench::OpenTaskQueues({OS_TASK_PERS});
    GPS_ResetForTest();
    GPS_StartFromConfig();
    SIG_InitRadioEventList();
    LOC_EngineResetForTest();
    LOC_LipResetForTest();
    LOC_EngineStart();
    LOC_RegisterSender(5, &Sender);
    LOC_HandleRadioEvent(2);  // reporting allowed
    // The "PERS task"'s call-messages run; other messages (0x2C4E) are dropped.
    bench::RunTaskCalls(OS_TASK_PERS);
    g_sent = 0;
    const bench::CallCost cost = bench::TimeCalls(g_calls, [] {
        LOC_PostEvent(0);  // the previous report delivered
        LOC_AddReasons(LOC_REASON_PERIODIC);
        bench::RunTaskCalls(OS_TASK_PERS);
    });
    g_failed = g_sent != g_calls;
    g_seconds = cost.seconds;
    g_instructions = cost.instructions;
    LOC_EngineResetForTest();
    LOC_LipResetForTest();
    GPS_ResetForTest();
    plat::RequestStop();
}

void BM_ReportingStepThatSendsAReport(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    g_calls = bench::Scaled(5000);
    double total = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        bench::PowerOn();
        bench::LoadMemDatabase1(Database1());
        g_failed = true;
        const plat::RunEnd end = bench::RunOnBenchThread(Run);
        bench::UnloadMemDatabases();
        if (!bench::CheckEnd(state, end)) return;
        if (g_failed) {
            bench::Fail(state, "a processing step did not send its report");
            return;
        }
        total += g_seconds;
        instructions = instructions < 0 || g_instructions < 0 ? -1 : instructions + g_instructions;
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(g_calls);
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["us_per_step"] = total * 1e6 / n;
    if (instructions >= 0) state.counters["instructions_per_step"] = static_cast<double>(instructions) / n;
}
BENCHMARK(BM_ReportingStepThatSendsAReport)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
