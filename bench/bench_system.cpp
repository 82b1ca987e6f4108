// The default system as `radio-sim --fast` runs it in a new data folder: the
// flash provisioned with the factory image and the databases of the built-in
// default configuration (sim/provision.h), then one boot of the whole
// firmware in virtual time. Each boot runs in a child process of its own
// (fresh static state, as radio-sim's boots) on a copy of the provisioned
// flash.
//
// BM_IdleRadio: the idle radio's virtual seconds per wall second (the wall
// time of the whole boot process, radio-sim's boot child, three boots), at
// rest and with 8 host threads spinning beside it; after_boot_...: the same
// with the boot left out (the fastest 600 s boot less the fastest 10 s boot,
// as `radio-sim --fast` runs of 10,000 s and 10 s compare; the at-rest goal
// is 5,000 virtual s per wall s). The boot (start-up of the firmware, about
// 50 ms of wall time) weighs heavily in the whole-boot figure of a 600 s run. The idle radio runs both 50 ms cycles
// (IO_LO_HP, PERIODIC_INDICATOR), the power limiter's steps, the HAL task's
// tick, the software watchdog, the stack monitor and the frames pushed to the
// panel after the status bar's repaints (signal report, blink; about three
// pushes a second, of which the one a second that changes the picture sends
// the frame over the serial bus). air_cc=1:
// the same beside a scripted MPT1327 control channel on its receive
// frequency (radio-sim --air).
// BM_TaskStackUse/<task>: after 60 virtual seconds of the idle radio, the
// deepest use of each task's stack (the stack monitor's scan of the stack
// the thread runs on) against the task's budget in the task table, and the
// use above that of a thread that has only waited (the host thread's own
// frames, the same for every thread). One boot gives every row; the first
// row's time is that boot's.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "bench/bench_run.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "sim/boot_child.h"
#include "sim/provision.h"
#include "system/os_reset.h"
#include "system/os_stackmon.h"
#include "system/os_task.h"
#include "system/os_time.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- child processes

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* b = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, b, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        b += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// ---- the provisioned flash and the data folders of the boots

struct Folders {
    fs::path root;
    fs::path provisioned;  // the folder after provisioning: nor.bin, sflash.bin
    std::string error;
    unsigned boots = 0;
    ~Folders() {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
};

Folders& TheFolders() {
    static Folders f = [] {
        Folders f;
        std::error_code ec;
        const fs::path tmp = fs::temp_directory_path(ec);
        std::string pattern = (tmp / "bench_system.XXXXXX").string();
        if (ec || mkdtemp(pattern.data()) == nullptr) {
            f.error = "cannot create a folder in the temporary folder " + tmp.string();
            return f;
        }
        f.root = pattern;
        const fs::path dir = f.root / "provisioned";
        std::string out, error;
        const bool ok = bench::InChild(
            [&](int fd) {
                std::ostringstream messages;
                const int code = sim::RunProvision(sim::ProvisionOptions{dir.string(), ""}, messages, messages);
                const std::string text = messages.str();
                WriteAll(fd, text.data(), text.size());
                return code;
            },
            out, error);
        if (!ok) {
            f.error = "provisioning failed (" + error + "): " + out;
        } else {
            f.provisioned = dir;
        }
        return f;
    }();
    return f;
}

// A new data folder holding the provisioned flash; "" and an error text
// when there is none.
std::string NewDataFolder(std::string& error) {
    Folders& f = TheFolders();
    if (!f.error.empty()) {
        error = f.error;
        return "";
    }
    const fs::path dir = f.root / ("boot" + std::to_string(++f.boots));
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Both flash files, as radio-sim's folder holds them after provisioning
    // (a missing sflash.bin would be created erased and written by the boot).
    for (const char* name : {"nor.bin", "sflash.bin"}) {
        if (!ec) fs::copy_file(f.provisioned / name, dir / name, ec);
    }
    if (ec) {
        error = "cannot make the data folder " + dir.string() + ": " + ec.message();
        return "";
    }
    return dir.string();
}

// ---- the idle radio

// Host threads that only spin, beside the boot (the loaded figure).
class BusyLoops {
public:
    // Returns once every thread spins: the boot's fork then finds no
    // thread inside the C library's start-up of a thread.
    explicit BusyLoops(int n) {
        for (int i = 0; i < n; ++i) {
            threads_.emplace_back([this] {
                started_.fetch_add(1);
                volatile uint64_t x = 0;
                while (!stop_.load(std::memory_order_relaxed)) x = x + 1;
            });
        }
        while (started_.load() < n) std::this_thread::yield();
    }
    ~BusyLoops() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> started_{0};
    std::vector<std::thread> threads_;
};

// With air_cc, a scripted MPT1327 control channel sends on the default
// radio's receive frequency all the while (radio-sim --air): the radio's
// attachment hears its 75 words a second and reports its level.
constexpr const char* kIdleAir =
    "mpt-cc id=2 freq=445100000 uplink=440100000 sys=0x1234 chan=1 level=-60\n"
    "  on RQR send ACK\n";

// One boot of the idle radio for 'seconds' virtual seconds in a child
// process: its wall time and the virtual seconds it ran (false: failed, the
// reason in 'error').
bool IdleBoot(uint64_t seconds, bool air, double& wall, double& virtual_s, std::string& error) {
    std::string line;
    const std::string dir = NewDataFolder(error);
    if (dir.empty()) return false;
    const std::string air_file = dir + "/cc.air";
    if (air && !(std::ofstream(air_file) << kIdleAir)) {
        error = "cannot write " + air_file;
        return false;
    }
    const auto t0 = Clock::now();
    const bool ok = bench::InChild(
        [&](int fd) {
            sim::BootChildOptions o;
            o.data_dir = dir;
            o.fast = true;
            o.until_us = seconds * 1000000;
            o.status_fd = fd;
            if (air) o.air_file = air_file;
            return sim::RunBootChild(o);
        },
        line, error);
    wall = std::chrono::duration<double>(Clock::now() - t0).count();
    // The boot child's status line: END <reason> <virtual_us>.
    char reason[32] = "";
    unsigned long long us = 0;
    if (!ok || std::sscanf(line.c_str(), "END %31s %llu", reason, &us) != 2 ||
        std::strcmp(reason, plat::RunEndName(plat::RunEnd::kTimeLimit)) != 0) {
        error = "boot ended: " + (line.empty() ? error : line) + ", expected the time limit";
        return false;
    }
    virtual_s = static_cast<double>(us) / 1e6;
    return true;
}

void BM_IdleRadio(benchmark::State& state) {
    const uint64_t seconds = static_cast<uint64_t>(bench::Scaled(state.range(0), 60));
    const uint64_t short_seconds = std::min<uint64_t>(10, seconds / 2);
    const int busy = static_cast<int>(state.range(1));
    const bool air = state.range(2) != 0;
    constexpr int kRounds = 3;
    double wall = 0, virtual_s = 0;
    double best_long = 1e300, best_short = 1e300, long_virtual = 0, short_virtual = 0;
    for (auto _ : state) {
        BusyLoops loops(busy);
        for (int round = 0; round < kRounds; ++round) {
            std::string error;
            double w = 0, v = 0, ws = 0, vs = 0;
            if (!IdleBoot(seconds, air, w, v, error) || !IdleBoot(short_seconds, air, ws, vs, error)) {
                bench::Fail(state, error);
                return;
            }
            wall += w;
            virtual_s += v;
            if (w < best_long) best_long = w, long_virtual = v;
            if (ws < best_short) best_short = ws, short_virtual = vs;
        }
    }
    state.counters["virtual_s_per_wall_s"] = virtual_s / wall;
    state.counters["virtual_s"] = virtual_s / static_cast<double>(state.iterations() * kRounds);
    // The boot itself left out: the long boot less the short one, each the
    // fastest of its rounds.
    if (best_long > best_short) {
        state.counters["after_boot_virtual_s_per_wall_s"] = (long_virtual - short_virtual) / (best_long - best_short);
    }
}
BENCHMARK(BM_IdleRadio)
    ->Args({600, 0, 0})
    ->Args({600, 8, 0})
    ->Args({600, 0, 1})
    ->ArgNames({"virtual_s", "busy_host_loops", "air_cc"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- stack use per task

constexpr uint64_t kStackRunMs = 60000;

struct StackUse {
    uint32_t used[OS_TASK_COUNT];
    uint32_t idle_thread_used;  // a thread that has only waited
};

struct StackFigures {
    bool done = false;
    std::string error;  // "" when the figures were measured
    double wall_s = 0;
    StackUse use{};
};

alignas(16) uint8_t g_walker_stack[16384];
cyg_thread g_walker;
cyg_handle_t g_walker_handle;
alignas(16) uint8_t g_idle_stack[16384];
cyg_thread g_idle;
cyg_handle_t g_idle_handle;
StackUse g_use;

uint32_t StackUsed(cyg_handle_t h) {
    cyg_thread_info info{};
    if (h == 0 || !cyg_thread_get_info(h, cyg_thread_get_id(h), &info)) return 0;
    return OS_StackUsedBytes(reinterpret_cast<const void*>(info.stack_base), info.stack_size);
}

// At 60 virtual seconds: each task's deepest stack use so far, then stop.
void Walker(cyg_addrword_t) {
    while (OS_GetTimeMs() < kStackRunMs) cyg_thread_delay(10);
    for (uint32_t t = 0; t < OS_TASK_COUNT; ++t) g_use.used[t] = StackUsed(OS_GetTaskControl(t)->handle);
    g_use.idle_thread_used = StackUsed(g_idle_handle);
    plat::RequestStop();
    cyg_thread_delay(1);
}

const StackFigures& MeasureStacks() {
    static StackFigures f;
    if (f.done) return f;
    f.done = true;
    const std::string dir = NewDataFolder(f.error);
    if (dir.empty()) return f;
    std::string out, error;
    const auto t0 = Clock::now();
    const bool ok = bench::InChild(
        [&](int fd) {
            if (!plat::SetUpBoard(dir.c_str())) return 1;
            plat::BootConfig c;  // as radio-sim's boot child, with the walker beside the tasks
            c.reset_entry = OS_ResetEntry;
            c.user_start = [] {
                cyg_user_start();
                cyg_thread_create(OS_INIT_THREAD_PRIORITY, &Walker, 0, "stack walker", g_walker_stack,
                                  sizeof g_walker_stack, &g_walker_handle, &g_walker);
                cyg_thread_resume(g_walker_handle);
                cyg_thread_create(OS_INIT_THREAD_PRIORITY, [](cyg_addrword_t) { cyg_thread_suspend(cyg_thread_self()); },
                                  0, "idle", g_idle_stack, sizeof g_idle_stack, &g_idle_handle, &g_idle);
                cyg_thread_resume(g_idle_handle);
            };
            c.run_until = (kStackRunMs + 1000) * plat::kCountsPerMs;
            const plat::RunEnd end = plat::RunKernel(c);
            if (end != plat::RunEnd::kStopped) {
                std::fprintf(stderr, "boot ended: %s, expected stopped\n", plat::RunEndName(end));
                return 1;
            }
            return WriteAll(fd, &g_use, sizeof g_use) ? 0 : 1;
        },
        out, error);
    f.wall_s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!ok || out.size() != sizeof f.use) {
        f.error = "stack measurement failed: " + (ok ? std::string("short result") : error);
        return f;
    }
    std::memcpy(&f.use, out.data(), sizeof f.use);
    return f;
}

void BM_TaskStackUse(benchmark::State& state) {
    const uint32_t task = static_cast<uint32_t>(state.range(0));
    const StackFigures& f = MeasureStacks();
    if (!f.error.empty()) {
        bench::Fail(state, f.error);
        return;
    }
    for (auto _ : state) {
        state.SetIterationTime(task == 0 ? f.wall_s : 0.0);
    }
    const OS_TaskRecord* row = OS_GetTaskRecord(task);
    state.counters["used_bytes"] = f.use.used[task];
    state.counters["budget_bytes"] = row->stack_size;
    state.counters["used_pct_of_budget"] = 100.0 * f.use.used[task] / row->stack_size;
    state.counters["above_idle_bytes"] =
        static_cast<double>(f.use.used[task]) - static_cast<double>(f.use.idle_thread_used);
    state.SetLabel(row->name.get());
}
BENCHMARK(BM_TaskStackUse)
    ->DenseRange(0, OS_TASK_COUNT - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

RADIO_BENCHMARK_MAIN();
