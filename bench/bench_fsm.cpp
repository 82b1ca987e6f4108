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
#include "system/os_msg.h"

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
// the router's table, to a receiver of the scan support. Tracked without a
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

}  // namespace

BENCHMARK_MAIN();
