// An idle radio in service on the simulated Tier III site, as
// `radio-sim --fast --codeplug tools/codeplug/tier3.cfg --air
// sim/air/examples/t3-site.air` runs it: the flash provisioned with that
// configuration, then one boot of the whole firmware in virtual time in a
// child process of its own, the site sending a control block every frame
// (an ALOHA, a broadcast every 20 frames) and answering the radio's
// registration. "virtual_s_per_wall_s" is the figure (goal: at least 3,000
// at rest); "site_blocks_per_wall_s" is the downlink the boot carried.
// BM_T3SiteStation: the site's own share, on the hand-driven clock with one
// listener: air seconds per wall second.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "bench/bench_run.h"
#include "plat/kernel.h"
#include "sim/air/air.h"
#include "sim/air/t3_site.h"
#include "sim/boot_child.h"
#include "sim/provision.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The source tree (this file's folder's parent), for the configuration and
// the air file.
fs::path SourceDir() {
    std::error_code ec;
    for (const fs::path& p : {fs::path(__FILE__).parent_path().parent_path(), fs::current_path(ec) / "../.."}) {
        if (fs::exists(p / "tools/codeplug/tier3.cfg", ec)) return p;
    }
    return {};
}

void BM_T3SiteIdleRadio(benchmark::State& state) {
    const uint64_t seconds = static_cast<uint64_t>(bench::Scaled(state.range(0), 60));
    const fs::path src = SourceDir();
    if (src.empty()) {
        bench::Fail(state, "tools/codeplug/tier3.cfg not found beside the build");
        return;
    }
    char pattern[] = "/tmp/bench_t3_site.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        bench::Fail(state, "cannot create a temporary folder");
        return;
    }
    const fs::path root = pattern;
    double wall = 0, virtual_s = 0;
    unsigned boot = 0;
    for (auto _ : state) {
        const fs::path dir = root / ("boot" + std::to_string(++boot));
        std::string line, error;
        const bool provisioned = bench::InChild(
            [&](int) {
                std::ostringstream messages;
                return sim::RunProvision(sim::ProvisionOptions{dir.string(), (src / "tools/codeplug/tier3.cfg").string()},
                                         messages, messages);
            },
            line, error);
        if (!provisioned) {
            bench::Fail(state, "provisioning failed: " + error);
            break;
        }
        const auto t0 = Clock::now();
        const bool ok = bench::InChild(
            [&](int fd) {
                sim::BootChildOptions o;
                o.data_dir = dir.string();
                o.fast = true;
                o.until_us = seconds * 1000000;
                o.status_fd = fd;
                o.air_file = (src / "sim/air/examples/t3-site.air").string();
                return sim::RunBootChild(o);
            },
            line, error);
        wall += std::chrono::duration<double>(Clock::now() - t0).count();
        char reason[32] = "";
        unsigned long long us = 0;
        if (!ok || std::sscanf(line.c_str(), "END %31s %llu", reason, &us) != 2 ||
            std::strcmp(reason, plat::RunEndName(plat::RunEnd::kTimeLimit)) != 0) {
            bench::Fail(state, "boot ended: " + (line.empty() ? error : line) + ", expected the time limit");
            break;
        }
        virtual_s += static_cast<double>(us) / 1e6;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    if (wall > 0) {
        state.counters["virtual_s_per_wall_s"] = virtual_s / wall;
        // One control block every 60 ms frame.
        state.counters["site_blocks_per_wall_s"] = virtual_s / 0.06 / wall;
    }
}
BENCHMARK(BM_T3SiteIdleRadio)
    ->Arg(600)
    ->ArgNames({"virtual_s"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The site alone on the hand-driven clock, one listener tuned to it: one
// iteration = one air second (about 17 blocks).
void BM_T3SiteStation(benchmark::State& state) {
    sim::air::ManualClock clock;
    sim::air::Medium medium(clock);
    uint64_t heard = 0;
    medium.Join(77, [&heard](const sim::air::Reception& r) { heard += r.kind == sim::air::ReceptionKind::kBurst; });
    medium.Tune(77, 403012500);
    sim::T3SiteConfig c;
    c.id = 5;
    c.freq_hz = 403012500;
    c.system_code = 0x428C;
    sim::T3Site site(medium, c, nullptr);
    for (auto _ : state) clock.Advance(1000000);
    benchmark::DoNotOptimize(heard);
    state.counters["air_s_per_wall_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["blocks"] = static_cast<double>(site.blocks_sent());
}
BENCHMARK(BM_T3SiteStation);

}  // namespace

BENCHMARK_MAIN();
