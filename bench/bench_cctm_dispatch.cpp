// Test-console command figures: one typed line parsed and dispatched, for a
// command the "PERS task" table serves ("93") and for one it hands to the
// "CP task" table ("*12": the copy in a call-message, the CP table's row
// run there), up to the reply that reaches the "PERS task". The console's
// rendering of the reply is not part of these figures.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_boots.h"
#include "bench/bench_run.h"
#include "bench/bench_tasks.h"
#include "maintenance/console_parse.h"
#include "maintenance/sicctm_reply.h"
#include "pers/pers_testcmd.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

const char* g_line;
long g_replies;
bench::BootFigures g_figures;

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
    bench::OpenTaskQueues({OS_TASK_PERS, OS_TASK_CP});
    SICCTM_PersResetForTest();
    g_replies = 0;
    bool parsed = true;
    g_figures.cost = bench::TimeCalls(g_figures.calls, [&] {
        SICCTM_Request request;
        parsed = parsed && CONSOLE_ParseCommandLine(g_line, &request) == CONSOLE_PARSE_OK;
        SICCTM_DispatchPersCommand(&request);
        bench::RunTaskCalls(OS_TASK_CP);  // the forwarded requests
        TakeReplies();
    });
    g_figures.failed = !parsed || g_replies != g_figures.calls;
    plat::RequestStop();
}

void RoundTrip(benchmark::State& state, const char* line) {
    g_line = line;
    g_figures.calls = bench::Scaled(20000);
    bench::TimeBoots(state, Run, g_figures, "a line did not parse, or a command did not get its one reply", "command");
}

void BM_CctmPersCommand(benchmark::State& state) { RoundTrip(state, "93"); }
void BM_CctmCpCommand(benchmark::State& state) { RoundTrip(state, "*12"); }
BENCHMARK(BM_CctmPersCommand)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CctmCpCommand)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
