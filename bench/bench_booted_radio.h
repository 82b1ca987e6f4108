// The whole radio booted with the default configuration for a benchmark:
// the data folder provisioned once, one boot per iteration with a measuring
// thread (priority 1) started beside the tasks, and the per-call figures
// ("us_per_call", "instructions_per_call" where the host counts them) from
// what that thread measured.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "bench/bench_run.h"
#include "plat/board.h"
#include "sim/provision.h"

namespace bench {

// What a booted-radio figure's measuring thread reports back.
struct BootedRun {
    cyg_thread_entry_t* measure;  // runs on the radio; ends the run with plat::RequestStop
    const char* not_ready;        // the failure when the radio never reached the measured state
    bool ready = false;           // set by measure once it measured
    CallCost cost;                // what measure counted in this boot
};

inline bool BootOnce(benchmark::State& state, const std::filesystem::path& data, BootedRun& run) {
    if (!plat::SetUpBoard(data.string().c_str())) {
        Fail(state, "cannot set up the board");
        return false;
    }
    alignas(16) static uint8_t stack[65536];
    static cyg_thread thread;
    static cyg_handle_t handle;
    static cyg_thread_entry_t* entry;
    entry = run.measure;
    run.ready = false;
    plat::BootConfig c;
    c.quiet = true;
    c.user_start = [] {
        cyg_user_start();
        cyg_thread_create(1, entry, 0, const_cast<char*>("bench"), stack, sizeof stack, &handle, &thread);
        cyg_thread_resume(handle);
    };
    c.run_until = plat::UsToCounts(120ull * 1000000);
    if (!CheckEnd(state, plat::RunKernel(c))) return false;
    if (!run.ready) Fail(state, run.not_ready);
    return run.ready;
}

// Provisions a data folder named after the figure, boots once per iteration
// and sets the figure's counters for calls_per_boot calls a boot.
// codeplug_file: a configuration text to provision instead of the default.
inline void RunBootedRadio(benchmark::State& state, const char* name, long calls_per_boot, BootedRun& run,
                           const std::string& codeplug_file = "") {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / (std::string(name) + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::ostringstream messages;
    if (sim::RunProvision({(dir / "data").string(), codeplug_file}, messages, messages) != sim::kProvisionOk) {
        Fail(state, "provisioning failed: " + messages.str());
        return;
    }
    double seconds = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        if (!BootOnce(state, dir / "data", run)) break;
        seconds += run.cost.seconds;
        instructions = instructions < 0 || run.cost.instructions < 0 ? -1 : instructions + run.cost.instructions;
    }
    std::filesystem::remove_all(dir);
    const double calls = static_cast<double>(state.iterations()) * static_cast<double>(calls_per_boot);
    state.SetItemsProcessed(static_cast<int64_t>(calls));
    state.counters["us_per_call"] = seconds * 1e6 / calls;
    if (instructions >= 0) state.counters["instructions_per_call"] = static_cast<double>(instructions) / calls;
}

}  // namespace bench
