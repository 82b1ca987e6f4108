// Benchmarks that time a number of calls on the bench thread, each run in a
// boot of its own: the run's body counts the calls with the expected effect
// (and any other), error reports are counted through the report sink, and
// the figures per call are the sum over the runs.
// Counters (for a unit "request"):
//   requests_per_second       calls per wall second;
//   us_per_request            wall microseconds per call;
//   instructions_per_request  (where the host allows the counter).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/bench_run.h"
#include "system/syserr.h"

namespace bench {

// What one run's body reports back.
struct CallRun {
    long calls = 0;        // calls to time in each run (set before the runs)
    long good = 0;         // calls with the expected effect
    long wrong = 0;        // calls with another effect
    uint32_t reports = 0;  // error reports during the run
    CallCost cost;         // of the timed calls
};

inline CallRun*& ActiveCallRun() {
    static CallRun* run = nullptr;
    return run;
}

// The report sink of a run's body: counts into the active run.
inline void CountCallRunReport(const SYSERR_EarlyReport*) {
    if (ActiveCallRun() != nullptr) ActiveCallRun()->reports++;
}

// In the body, before the timed calls: the counts start at 0 and error
// reports are counted.
inline void BeginCallRun(CallRun& run) {
    run.good = 0;
    run.wrong = 0;
    ActiveCallRun() = &run;
    SYSERR_SetReportSink(CountCallRunReport);
}

// In the body, after the timed calls.
inline void EndCallRun() {
    SYSERR_SetReportSink(nullptr);
    ActiveCallRun() = nullptr;
}

// Each iteration: a power-on and `body` on the bench thread. A run fails
// when the boot ends otherwise, when not every call had the expected effect
// (`wrong_effect` names the fault) or when an error was reported.
inline void RunTimedCalls(benchmark::State& state, CallRun& run, cyg_thread_entry_t* body, const std::string& unit,
                          const std::string& wrong_effect) {
    double seconds = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        PowerOn();
        run.reports = 0;
        const plat::RunEnd end = RunOnBenchThread(body);
        if (!CheckEnd(state, end)) return;
        if (run.good != run.calls || run.wrong != 0) {
            Fail(state, wrong_effect);
            return;
        }
        if (run.reports != 0) {
            Fail(state, "error reports during the timed calls");
            return;
        }
        seconds += run.cost.seconds;
        instructions = instructions < 0 || run.cost.instructions < 0 ? -1 : instructions + run.cost.instructions;
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(run.calls);
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters[unit + "s_per_second"] = n / seconds;
    state.counters["us_per_" + unit] = seconds * 1e6 / n;
    if (instructions >= 0) state.counters["instructions_per_" + unit] = static_cast<double>(instructions) / n;
}

}  // namespace bench
