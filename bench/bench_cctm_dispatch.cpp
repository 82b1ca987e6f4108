// Test-console command figures: one typed line parsed and dispatched, for a
// command the "PERS task" table serves ("93") and for one it hands to the
// "CP task" table ("*12": the copy in a call-message, the CP table's row
// run there), up to the reply that reaches the "PERS task". The console's
// rendering of the reply is not part of these figures.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_run.h"
#include "maintenance/console_parse.h"
#include "maintenance/sicctm_reply.h"
#include "pers/pers_testcmd.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

const char* g_line;
long g_calls;
long g_replies;
bool g_failed;
double g_seconds;
int64_t g_instructions;

void InitQueue(uint32_t task) {
    const OS_TaskRecord* row = OS_GetTaskRecord(task);
    OS_QueueInit(OS_GetTaskQueue(task), row->pool.get(), row->pool_units, 0, 0, 0);
}

// Runs the "CP task"'s call-messages (the forwarded requests).
void RunCp() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            auto* fn = reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function));
            fn(call->payload.get());
            OS_MsgDone(q, call->function);
        } else {
            OS_MsgDone(q, msg->number);
        }
    }
}

// Takes the replies that reached the "PERS task".
void TakeReplies() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == SICCTM_MSG_REPLY) ++g_replies;
        OS_MsgDone(q, msg->number);
    }
}

void Run(cyg_addrword_t) {
    OS_InitTaskSystem();
    InitQueue(OS_TASK_PERS);
    InitQueue(OS_TASK_CP);
    SICCTM_PersResetForTest();
    g_replies = 0;
    bool parsed = true;
    const bench::CallCost cost = bench::TimeCalls(g_calls, [&] {
        SICCTM_Request request;
        parsed = parsed && CONSOLE_ParseCommandLine(g_line, &request) == CONSOLE_PARSE_OK;
        SICCTM_DispatchPersCommand(&request);
        RunCp();
        TakeReplies();
    });
    g_failed = !parsed || g_replies != g_calls;
    g_seconds = cost.seconds;
    g_instructions = cost.instructions;
    plat::RequestStop();
}

void RoundTrip(benchmark::State& state, const char* line) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    g_line = line;
    g_calls = bench::Scaled(20000);
    double total = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        bench::PowerOn();
        g_failed = true;
        const plat::RunEnd end = bench::RunOnBenchThread(Run);
        if (!bench::CheckEnd(state, end)) return;
        if (g_failed) {
            bench::Fail(state, "a line did not parse, or a command did not get its one reply");
            return;
        }
        total += g_seconds;
        instructions = instructions < 0 || g_instructions < 0 ? -1 : instructions + g_instructions;
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(g_calls);
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["us_per_command"] = total * 1e6 / n;
    if (instructions >= 0) state.counters["instructions_per_command"] = static_cast<double>(instructions) / n;
}

void BM_CctmPersCommand(benchmark::State& state) { RoundTrip(state, "93"); }
void BM_CctmCpCommand(benchmark::State& state) { RoundTrip(state, "*12"); }
BENCHMARK(BM_CctmPersCommand)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CctmCpCommand)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
