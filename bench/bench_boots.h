// Shared by benchmarks that time a number of calls in one boot on the bench
// thread: each iteration powers on, runs the boot and adds its figures;
// a boot that ends otherwise, or whose run reports a failure, fails the
// benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/bench_run.h"
#include "plat/board.h"

namespace bench {

// What one boot's run leaves: whether it failed, and the cost of its calls.
struct BootFigures {
    long calls = 0;
    bool failed = true;
    CallCost cost;
};

// Runs `run` (which fills `figures` and ends with plat::RequestStop) in one
// boot per iteration; reports items processed and per-call figures named
// "us_per_<unit>" and "instructions_per_<unit>".
inline void TimeBoots(benchmark::State& state, cyg_thread_entry_t* run, BootFigures& figures, const char* failure,
                      const std::string& unit) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    double total = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        PowerOn();
        figures.failed = true;
        const plat::RunEnd end = RunOnBenchThread(run);
        if (!CheckEnd(state, end)) return;
        if (figures.failed) {
            Fail(state, failure);
            return;
        }
        total += figures.cost.seconds;
        instructions =
            instructions < 0 || figures.cost.instructions < 0 ? -1 : instructions + figures.cost.instructions;
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(figures.calls);
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["us_per_" + unit] = total * 1e6 / n;
    if (instructions >= 0) state.counters["instructions_per_" + unit] = static_cast<double>(instructions) / n;
}

}  // namespace bench
