// Channel activation's record path, as the scan runs it on every channel it
// lands on: the transceiver asks for the channel's operating record (built
// from about twenty configuration reads and the signalling loaders on a
// cache miss, copied from the 50-record cache on a hit; the completion
// steps run either way: radio mode, scan hand-overs, the RF tracker's
// configuration, the active channel) and releases it at the end of the run.
// "instructions_per_call" where the host allows the counter, else only
// "us_per_call". Each iteration is one boot. The record heap-only figure is
// the part of both that the host's checked heap adds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "bench/bench_run.h"
#include "callproc/core/cp_channel_activation.h"
#include "plat/board.h"
#include "radio_hw/synth.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_heap.h"
#include "system/os_identity.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config_image.h"

namespace {

double g_seconds;
int64_t g_instructions;
uint32_t g_index;

const std::vector<uint8_t>& DefaultDb(uint32_t db) {
    static const codeplug::Config config = [] {
        codeplug::Config c;
        std::vector<std::string> errors;
        codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), codeplug::BuiltInSchema(), c, errors);
        return c;
    }();
    static const std::vector<uint8_t> images[2] = {codeplug::ConfigDatabaseImage(config, 0),
                                                   codeplug::ConfigDatabaseImage(config, 1)};
    return images[db];
}

// Any error report fails the run.
uint32_t g_reports;
void CountReport(const SYSERR_EarlyReport*) { ++g_reports; }

// One run's record for an analog channel of the default configuration
// (kind 0, 1), or only the record's heap block (kind 2): on the host the
// checked heap's allocation walks the kernel stand-in's thread stack, which
// the target does not; the third figure shows that part of the other two.
template <int kKind>
void Activation() {
    if (kKind == 2) {
        OS_Free(OS_Malloc(sizeof(CP_ChannelOperatingRecord)));
        return;
    }
    if (kKind == 1) CP_ClearRecordCache();
    CP_SetRequestedChannelForTest(static_cast<uint16_t>(g_index++ & 3), 0);
    CP_TxOperatingRecord* record = CP_ChannelUserOps.create();
    CP_ChannelUserOps.released(record);
}

template <int kKind>
void Run(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    const long calls = bench::Scaled(20000);
    double total = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        bench::PowerOn();
        SYNTH_ResetForTest();
        OS_SetBoardCode("QXDB4-PUC1-K1");
        static long s_calls;
        s_calls = calls;
        const plat::RunEnd end = bench::RunOnBenchThread([](cyg_addrword_t) {
            DB_MemReset();
            DB_SetClassAccess(DB_MemClassAccess());
            DB_SetUseAllowedCheck(nullptr);
            DB_LoadAll(1);
            for (uint32_t db = 0; db < 2; ++db) {
                DB_MemSetImage(db, DefaultDb(db).data(), static_cast<uint32_t>(DefaultDb(db).size()));
                DB_InstallVersion(db, DB_OpenInstance(db, 1));
            }
            STANDIN_SetHook(nullptr);
            SYSERR_SetReportSink(CountReport);
            g_reports = 0;
            CP_ChannelActivationResetForTest();
            cyg_scheduler_lock();
            OS_SetContextMarker(OS_TASK_CP);
            for (uint16_t channel = 0; channel < 4; ++channel) {  // the cache filled for the hits
                CP_SetRequestedChannelForTest(channel, 0);
                CP_ChannelUserOps.released(CP_ChannelUserOps.create());
            }
            OS_SetContextMarker(OS_CONTEXT_NONE);
            cyg_scheduler_unlock();
            // The calls run as the "CP task" would (its context marked, the
            // scheduler held as in a task's handler).
            cyg_scheduler_lock();
            OS_SetContextMarker(OS_TASK_CP);
            const bench::CallCost cost = bench::TimeCalls(s_calls, Activation<kKind>);
            OS_SetContextMarker(OS_CONTEXT_NONE);
            cyg_scheduler_unlock();
            g_seconds = cost.seconds;
            g_instructions = cost.instructions;
            SYSERR_SetReportSink(nullptr);
            plat::RequestStop();
        });
        if (!bench::CheckEnd(state, end)) return;
        if (g_reports != 0) {
            bench::Fail(state, "error reports during the activations");
            return;
        }
        total += g_seconds;
        instructions = instructions < 0 || g_instructions < 0 ? -1 : instructions + g_instructions;
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(calls);
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["us_per_call"] = total * 1e6 / n;
    if (instructions >= 0) state.counters["instructions_per_call"] = static_cast<double>(instructions) / n;
}

void BM_ActivationCacheHit(benchmark::State& state) { Run<0>(state); }
BENCHMARK(BM_ActivationCacheHit)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ActivationCacheMiss(benchmark::State& state) { Run<1>(state); }
BENCHMARK(BM_ActivationCacheMiss)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ActivationRecordHeapOnly(benchmark::State& state) { Run<2>(state); }
BENCHMARK(BM_ActivationRecordHeapOnly)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
