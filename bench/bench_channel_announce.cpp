// Cost of applying a selected channel on the default configuration: the
// channel's entry is applied (a DMR personality, the reporting profile) and
// its configuration announced to the application (0x1C18, 0x1C84) with its
// dial capabilities published, as every channel the radio comes up on is.
// Tracked without a goal (microseconds and instructions per channel).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_config.h"
#include "bench/bench_run.h"
#include "callproc/context/cp_current_channel.h"
#include "callproc/context/cp_personality.h"
#include "plat/board.h"
#include "platform/board/board_devices.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

// The requests the announcement posts to the "PERS task" are dropped.
unsigned DrainPers() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        OS_MsgDone(q, msg->number);
        ++n;
    }
    return n;
}

unsigned g_posted;
long g_calls;
uint16_t g_channel;
bool g_failed;
double g_seconds;
int64_t g_instructions;

void Apply() {
    CP_ClearPersonality();  // a new personality every time: the whole installation runs
    CP_ChannelSelected(g_channel, g_channel, 1);
    g_posted += DrainPers();
}

void RunApply(benchmark::State& state, uint16_t channel) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    g_calls = bench::Scaled(5000);
    g_channel = channel;
    double total = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        bench::PowerOn();
        plat::Board().PowerOn();
        benchcfg::LoadDefaultDatabase1();
        const plat::RunEnd end = bench::RunOnBenchThread([](cyg_addrword_t) {
            OS_InitTaskSystem();
            for (uint32_t id : {OS_TASK_CP, OS_TASK_PERS}) {
                const OS_TaskRecord* row = OS_GetTaskRecord(id);
                OS_QueueInit(OS_GetTaskQueue(id), row->pool.get(), row->pool_units, 0, 0, 0);
            }
            SIG_StunResetForTest();
            SIG_InitRadioEventList();
            CP_PersonalityResetForTest();
            CP_CurrentChannelResetForTest();
            g_posted = 0;
            const bench::CallCost cost = bench::TimeCalls(g_calls, Apply);
            // 0x1C18 and 0x1C84 at least for every channel.
            g_failed = g_posted < 2u * static_cast<unsigned>(g_calls);
            g_seconds = cost.seconds;
            g_instructions = cost.instructions;
            plat::RequestStop();
        });
        DB_SetClassAccess(nullptr);
        DB_MemReset();
        if (!bench::CheckEnd(state, end)) return;
        if (g_failed) {
            bench::Fail(state, "the channel was not announced");
            return;
        }
        total += g_seconds;
        instructions = instructions < 0 || g_instructions < 0 ? -1 : instructions + g_instructions;
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(g_calls);
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["us_per_channel"] = total * 1e6 / n;
    if (instructions >= 0) state.counters["instructions_per_channel"] = static_cast<double>(instructions) / n;
}

void BM_ApplyAnalogChannel(benchmark::State& state) { RunApply(state, 0); }
void BM_ApplyDmrChannel(benchmark::State& state) { RunApply(state, 4); }

}  // namespace

BENCHMARK(BM_ApplyAnalogChannel)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ApplyDmrChannel)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

RADIO_BENCHMARK_MAIN();
