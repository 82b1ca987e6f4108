// Cost of the DTMF request sender's string step in the "CP task": a
// 32-digit text turned into a digit list on the checked heap, the list
// built into tone-pattern record A (the work done when the transmitter is
// granted) and the list freed. Goal: under 10 us per string.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_run.h"
#include "callproc/core/cp_patterns.h"
#include "plat/board.h"
#include "signalling/dial/dtmf_sender.h"

namespace {

long g_strings;
bool g_built;
bench::CallCost g_cost;

void String() {
    static const char kText[] = "0123456789ABCD#*-0123456789ABCD#";
    DTMF_DigitList* list = DTMF_NewList();
    DTMF_FillFromText(kText, list);
    const CP_PatternInput input = {list->count, list->codes, list->classes};
    g_built &= CP_BuildPatternA(&input);
    DTMF_FreeList(list);
}

void Dtmf_StringToPatternRecord(benchmark::State& state) {
    g_strings = bench::Scaled(state.range(0));
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    for (auto _ : state) {
        bench::PowerOn();
        const plat::RunEnd end = bench::RunOnBenchThread([](cyg_addrword_t) {
            CP_PatternsResetForTest();
            DTMF_ResetForTest();
            DTMF_OpenRequest();
            g_built = true;
            g_cost = bench::TimeCalls(g_strings, String);
            DTMF_CloseRequest();
            plat::RequestStop();
            cyg_thread_delay(1);
        });
        if (!bench::CheckEnd(state, end)) break;
        if (!g_built) {
            bench::Fail(state, "a string did not build into the record");
            break;
        }
        state.SetIterationTime(g_cost.seconds);
    }
    state.counters["ns_per_string"] = g_cost.seconds * 1e9 / static_cast<double>(g_strings);
    if (g_cost.instructions >= 0) {
        state.counters["instructions_per_string"] =
            static_cast<double>(g_cost.instructions) / static_cast<double>(g_strings);
    }
    state.SetLabel("goal: under 10 us per string");
}
BENCHMARK(Dtmf_StringToPatternRecord)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

RADIO_BENCHMARK_MAIN();
