// An OTAP file received over PPP at 115200 bit/s in fast virtual time, as
// `radio-sim --fast --codeplug tools/codeplug/otap.cfg --otap-server FILE`
// runs it: the flash provisioned with that configuration, then one boot of
// the whole firmware in a child process of its own, the scripted server
// behind its dial-up computer on UART port index 1 sending a manifest of
// the given size in 165-byte blocks every `gap_ms` (about the line's pace),
// so that the radio's hole lists and the server's resends bound the rate.
// The radio writes each block at its place, saves its map, checks the file
// in 128-byte CRC steps and puts it in place before its Done.
// Counters:
//   wall_s_per_MiB     wall seconds per MiB, from the send-file step's start
//                      to the radio's Done (the figure);
//   virtual_s_per_MiB  the same in virtual seconds (the line bounds it: at
//                      least about 91 s);
//   hole_lists         the radio's hole lists in the run.
// A run fails when the server does not log the file as delivered.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <cyg/kernel/kapi.h>

#include "bench/bench_run.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "sim/otap/otap_server_link.h"
#include "sim/provision.h"
#include "system/os_reset.h"
#include "system/os_task.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The source tree (this file's folder's parent), for the configuration.
fs::path SourceDir() {
    std::error_code ec;
    for (const fs::path& p : {fs::path(__FILE__).parent_path().parent_path(), fs::current_path(ec) / "../.."}) {
        if (fs::exists(p / "tools/codeplug/otap.cfg", ec)) return p;
    }
    return {};
}

constexpr size_t kSendStep = 3;  // the steps before the send-file step

sim::OtapServerLink* g_link = nullptr;
Clock::time_point g_t0;
uint64_t g_v0 = 0;
double g_wall = 0;
double g_virtual = 0;

// Above every task, once a tick: the clocks when the send-file step starts
// and when the scenario is done.
void Watch(cyg_addrword_t) {
    bool started = false;
    for (;;) {
        cyg_thread_delay(1);
        if (g_link == nullptr) continue;
        if (!started && g_link->server().steps_done() >= kSendStep) {
            started = true;
            g_t0 = Clock::now();
            g_v0 = plat::Now();
        }
        if (started && g_link->server().scenario_done()) {
            g_wall = std::chrono::duration<double>(Clock::now() - g_t0).count();
            g_virtual = static_cast<double>(plat::Now() - g_v0) / (plat::kCountsPerMs * 1000.0);
            plat::RequestStop();
            return;
        }
    }
}

// The boot with the server (in the child): "WALL VIRTUAL" on fd.
int BootWithServer(const fs::path& data, const std::string& scenario, uint64_t seconds, int fd) {
    std::vector<sim::OtapServer::Step> steps;
    std::string error;
    if (!sim::OtapServer::ParseScenario(scenario, &steps, &error)) {
        std::fprintf(stderr, "scenario: %s\n", error.c_str());
        return 2;
    }
    if (!plat::SetUpBoard(data.string().c_str())) return 1;
    static std::unique_ptr<sim::OtapServerLink> link;
    static std::vector<sim::OtapServer::Step>* s;
    static fs::path d;
    s = &steps;
    d = data;
    plat::BootConfig config;
    config.quiet = true;
    config.reset_entry = OS_ResetEntry;
    config.user_start = [] {
        cyg_user_start();
        link = std::make_unique<sim::OtapServerLink>(*s, d.string(), 1, nullptr);
        g_link = link.get();
        alignas(16) static uint8_t stack[65536];
        static cyg_thread thread;
        static cyg_handle_t handle;
        cyg_thread_create(1, &Watch, 0, const_cast<char*>("bench watch"), stack, sizeof stack, &handle, &thread);
        cyg_thread_resume(handle);
    };
    config.run_until = plat::UsToCounts(seconds * 1000000);
    const plat::RunEnd end = plat::RunKernel(config);
    g_link = nullptr;
    link.reset();
    if (end != plat::RunEnd::kStopped) return 3;
    const std::string line = std::to_string(g_wall) + " " + std::to_string(g_virtual) + "\n";
    return write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

void BM_OtapFileOverPpp(benchmark::State& state) {
    const long bytes = bench::Scaled(state.range(0), 32);
    const long gap = state.range(1);
    const fs::path src = SourceDir();
    if (src.empty()) {
        bench::Fail(state, "tools/codeplug/otap.cfg not found beside the build");
        return;
    }
    char pattern[] = "/tmp/bench_otap_ppp.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        bench::Fail(state, "cannot create a temporary folder");
        return;
    }
    const fs::path root = pattern;
    // The line carries about 11.5 kB/s: four times that, and the start. The
    // radio answers only once asked (every block gone), so time A covers the
    // whole sending too.
    const uint64_t seconds = 60 + static_cast<uint64_t>(bytes) * 4 / 11520;
    const std::string scenario = "register yes\nwait-for REGISTER_COMMAND 30\ntimes " + std::to_string(seconds) +
                                 " 10\nsend-file 0x1000 " + std::to_string(bytes) +
                                 " manifest block 165 window 1 gap " + std::to_string(gap) + " seed 7\n";
    double wall = 0, virtual_s = 0;
    size_t holes = 0;
    unsigned boot = 0;
    for (auto _ : state) {
        const fs::path data = root / ("boot" + std::to_string(++boot)) / "data";
        std::string line, error;
        const bool provisioned = bench::InChild(
            [&](int) {
                std::ostringstream messages;
                return sim::RunProvision(sim::ProvisionOptions{data.string(), (src / "tools/codeplug/otap.cfg").string()},
                                         messages, messages);
            },
            line, error);
        if (!provisioned) {
            bench::Fail(state, "provisioning failed: " + error);
            break;
        }
        const bool ran =
            bench::InChild([&](int fd) { return BootWithServer(data, scenario, seconds, fd); }, line, error);
        std::ifstream f(data / sim::kOtapServerLogFile);
        std::stringstream log;
        log << f.rdbuf();
        double w = 0, v = 0;
        if (!ran || std::sscanf(line.c_str(), "%lf %lf", &w, &v) != 2 ||
            log.str().find("scenario: file 00001000 delivered") == std::string::npos) {
            bench::Fail(state, "the file was not delivered: " + (ran ? line : error));
            break;
        }
        wall += w;
        virtual_s += v;
        holes += Count(log.str(), "Rx:  HoleList");
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    const double mib = static_cast<double>(bytes) * static_cast<double>(state.iterations()) / (1024.0 * 1024.0);
    if (mib > 0 && wall > 0) {
        state.counters["wall_s_per_MiB"] = wall / mib;
        state.counters["virtual_s_per_MiB"] = virtual_s / mib;
        state.counters["hole_lists"] = static_cast<double>(holes);
    }
}
BENCHMARK(BM_OtapFileOverPpp)
    ->Args({1 << 20, 16})
    ->ArgNames({"bytes", "gap_ms"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN()
