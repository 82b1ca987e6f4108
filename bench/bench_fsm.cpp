// Cost of one event through a table-driven state machine the size of the
// largest one of call processing (20 states, 29 events): a table read, the
// transition and one action call per event, cycling through every state.
// Goal: under 100 ns per event.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "callproc/core/cp_state.h"
#include "callproc/core/cp_task.h"
#include "callproc/core/fsm_table.h"
#include "bench/bench_run.h"
#include "plat/board.h"
#include "platform/board/board_devices.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

uint32_t g_entered;
void Enter() { ++g_entered; }

struct Machine {
    static constexpr uint32_t kStates = 20, kEvents = 29;
    // Event e in state s goes to (s + e) % 20 for even e, odd events are
    // ignored: half the dispatches transition, half do not.
    static constexpr auto kNext = [] {
        std::array<std::array<uint32_t, 29>, 20> t{};
        for (uint32_t s = 0; s < 20; ++s) {
            for (uint32_t e = 0; e < 29; ++e) t[s][e] = (e % 2 == 0) ? (s + e) % 20 : 21;
        }
        return t;
    }();
    static constexpr FsmAction* kActions[20] = {Enter, Enter, Enter, Enter, Enter, Enter, Enter,
                                                Enter, Enter, Enter, Enter, Enter, Enter, Enter,
                                                Enter, Enter, Enter, Enter, Enter, Enter};
    static constexpr FsmOptions kOptions{.invalidNumber = 626, .eventsAboveIgnored = true, .exemptEvent = 11};
};
using M = FsmTable<Machine>;

void FsmTable_Dispatch(benchmark::State& state) {
    M::ResetForTest();
    M::Start();
    uint32_t event = 0;
    for (auto _ : state) {
        M::Dispatch(event);
        event = event == 28 ? 0 : event + 1;
    }
    benchmark::DoNotOptimize(g_entered);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FsmTable_Dispatch);

// The "CP task" handler's share of a routed message in the operating state:
// the numbers served before the state check, the state, the family check and
// the router's table, to the vote-scan traces' control. Tracked without a
// goal (a posted message's cost is dominated by the kernel's hand-off).
void CpTask_RouteOperating(benchmark::State& state) {
    CP_SetCpState(CP_STATE_OPERATING);
    OS_Message msg{8, 0x1855, 0};
    for (auto _ : state) {
        CP_TaskHandleMessage(&msg);
        benchmark::ClobberMemory();
    }
    CP_SetCpState(CP_STATE_UNINIT);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CpTask_RouteOperating);

// A routed message from its post to the end of its handling: a sender
// thread posts it to the "CP task" queue; the task's loop (more urgent, as
// the "CP task" is) takes it at once, hands it to the task's handler (the
// operating router, to the vote-scan traces' control) and frees it; the
// sender runs again when the loop waits. Wall time and instructions per
// message; tracked without a goal (the kernel stand-in's thread hand-off
// dominates it).
long g_posts;
long g_handled;
bench::CallCost g_post_cost;

void CpTask_PostToHandler(benchmark::State& state) {
    g_posts = bench::Scaled(state.range(0));
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    for (auto _ : state) {
        bench::PowerOn();
        plat::Board().PowerOn();
        const plat::RunEnd end = bench::RunOnBenchThread(
            [](cyg_addrword_t) {
                CP_SetCpState(CP_STATE_OPERATING);
                OS_Message msg{8, 0x1855, OS_MSG_KIND_QUEUED};
                g_handled = 0;
                g_post_cost = bench::TimeCalls(g_posts, [&] { OS_PostMessage(OS_TASK_CP, &msg); });
                CP_SetCpState(CP_STATE_UNINIT);
                plat::RequestStop();
                cyg_thread_delay(1);
            },
            [] {
                OS_InitTaskSystem();
                OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
                const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_CP);
                OS_QueueInit(q, row->pool.get(), row->pool_units, 0, 0, 0);
                alignas(16) static uint8_t stack[65536];
                static cyg_thread thread;
                static cyg_handle_t handle;
                cyg_thread_create(4, [](cyg_addrword_t) {
                    OS_Queue* queue = OS_GetTaskQueue(OS_TASK_CP);
                    for (;;) {
                        OS_Message* m = OS_ReceiveMessage(queue);
                        CP_TaskHandleMessage(m);
                        OS_FreeMessage(queue, m);
                        ++g_handled;
                    }
                }, 0, "CP", stack, sizeof stack, &handle, &thread);
                cyg_thread_resume(handle);
            });
        if (!bench::CheckEnd(state, end)) break;
        if (g_handled != g_posts) {
            bench::Fail(state, "messages posted but not handled");
            break;
        }
        state.SetIterationTime(g_post_cost.seconds);
    }
    state.counters["ns_per_message"] = g_post_cost.seconds * 1e9 / static_cast<double>(g_posts);
    if (g_post_cost.instructions >= 0) {
        state.counters["instructions_per_message"] =
            static_cast<double>(g_post_cost.instructions) / static_cast<double>(g_posts);
    }
    state.SetLabel("tracked, no goal");
}
BENCHMARK(CpTask_PostToHandler)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

RADIO_BENCHMARK_MAIN();
