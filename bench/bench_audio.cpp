// Cost of building a full tone-pattern record (32 items, the most a record
// takes: 64 half-steps with their duration table), as the tone-dialling
// senders do before each pattern. Goal: under 2 us per build, well inside
// one 10 ms tick of the "CP task".
#include <benchmark/benchmark.h>

#include "bench/bench_run.h"
#include "callproc/core/cp_patterns.h"
#include "plat/board.h"

namespace {

benchmark::State* g_state;
long g_builds;
bench::CallCost g_cost;

void BuildEntry(cyg_addrword_t) {
    CP_PatternsResetForTest();
    CP_AllocPatternA();
    uint32_t values[CP_PATTERN_MAX_ITEMS], kinds[CP_PATTERN_MAX_ITEMS];
    for (uint32_t i = 0; i < CP_PATTERN_MAX_ITEMS; ++i) {
        values[i] = i % 16;
        kinds[i] = i % 5 == 4 ? 4 : i % 4;
    }
    const CP_PatternInput in{CP_PATTERN_MAX_ITEMS, values, kinds};
    bool ok = true;
    g_cost = bench::TimeCalls(g_builds, [&] { ok = CP_BuildPatternA(&in) && ok; });
    if (!ok) bench::Fail(*g_state, "a build was refused");
    CP_FreePatternA();
    plat::RequestStop();
}

void Pattern_Build32(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    g_state = &state;
    g_builds = bench::Scaled(200000);
    for (auto _ : state) {
        bench::PowerOn();
        if (!bench::CheckEnd(state, bench::RunOnBenchThread(BuildEntry))) break;
        state.SetIterationTime(g_cost.seconds);
    }
    state.counters["ns_per_build"] = g_cost.seconds * 1e9 / static_cast<double>(g_builds);
    if (g_cost.instructions >= 0) {
        state.counters["instructions_per_build"] =
            static_cast<double>(g_cost.instructions) / static_cast<double>(g_builds);
    }
}
BENCHMARK(Pattern_Build32)->UseManualTime()->Iterations(1);

}  // namespace

RADIO_BENCHMARK_MAIN();
