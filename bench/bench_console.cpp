// Test console round trips in fast virtual time: a typed line through the
// port callback, the "PERS task"'s call, line assembly and the parser to
// its answer on the port, then a reply of two values rendered with the
// prompt. The figure is wall time per round trip (both halves).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/bench_boots.h"
#include "bench/bench_run.h"
#include "maintenance/console.h"
#include "maintenance/sicctm_reply.h"
#include "net/portmgr.h"
#include "plat/board.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/support/fake_port.h"

namespace {

bench::BootFigures g_figures;

// What the "PERS task" has queued: its calls, and replies to the console.
void RunPers() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        const uint16_t number = msg->number;
        if (number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
            OS_MsgDone(q, call->function);
            continue;
        }
        if (number == SICCTM_MSG_REPLY) CONSOLE_HandleReply(msg);
        OS_MsgDone(q, number);
    }
}

void Run(cyg_addrword_t) {
    OS_InitTaskSystem();
    const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_PERS);
    OS_QueueInit(OS_GetTaskQueue(OS_TASK_PERS), row->pool.get(), row->pool_units, 0, 0, 0);
    PORTMGR_ResetForTest();
    CONSOLE_ResetForTest();
    static fakeport::FakePort port;
    port = fakeport::FakePort{};
    fakeport::InitFake(&port, 0);
    PORTMGR_TestSetPort(0, PORTMGR_NO_FUNCTION, &port.header);
    PORTMGR_BindService(0, CONSOLE_FUNCTION, &CONSOLE_ServiceOps);
    static const std::string kLine = "12x 4\r";
    static const std::string kAnswer = "{C01}\r- 5\r -3\r-";
    bool same = true;
    g_figures.cost = bench::TimeCalls(g_figures.calls, [&] {
        port.written.clear();
        port.rx.insert(port.rx.end(), kLine.begin(), kLine.end());
        fakeport::FireRx(&port);
        RunPers();
        SICCTM_Reply* reply = SICCTM_AllocReply(39);
        sidata_Init(&reply->body.results, sidata_FLAVOUR_INT_32S);
        sidata_AddInt32s(&reply->body.results, 5);
        sidata_AddInt32s(&reply->body.results, -3);
        SICCTM_PostReply(reply);
        RunPers();
        same = same && std::string(port.written.begin(), port.written.end()) == kAnswer;
    });
    g_figures.failed = !same;
    PORTMGR_ResetForTest();
    CONSOLE_ResetForTest();
    plat::RequestStop();
}

void BM_ConsoleRoundTrip(benchmark::State& state) {
    g_figures.calls = bench::Scaled(20000);
    bench::TimeBoots(state, Run, g_figures, "a round trip did not answer with the trailer and the rendered values",
                     "round_trip");
}
BENCHMARK(BM_ConsoleRoundTrip)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
