// Shared by the benchmark programs: a boot that ends otherwise than the
// benchmark expects, or any other failed run, marks its benchmark as failed
// and makes the program exit non-zero, so figures of a broken run are never
// taken for results.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/perf_event.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "drivers/board_irq.h"
#include "drivers/pipe_port.h"
#include "drivers/socket_port.h"
#include "drivers/uart.h"
#include "api/api_frame.h"
#include "net/coap_server.h"
#include "net/ipsock.h"
#include "net/portmgr.h"
#include "system/smlog.h"
#include "plat/kernel.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "storage/db_update.h"
#include "storage/flash.h"
#include "storage/fs_api.h"
#include "storage/fs_volume.h"
#include "storage/nv_store.h"
#include "system/os_crash.h"
#include "system/os_timer.h"
#include "system/os_time.h"
#include "system/os_reset.h"
#include "system/os_heap.h"
#include "tests/system/boot_reset.h"

namespace bench {

// Wall time and instructions of a number of calls made on the calling host
// thread (kernel threads run on it, so the library's own counters, which
// watch the main thread's start, do not see them). instructions is -1 where
// the host does not allow the counter.
struct CallCost {
    double seconds = 0;
    int64_t instructions = -1;
};

// A boot of the heap, the time base and the timer service alone: `init`
// runs in the start-up, then `entry` on one kernel thread (priority 10),
// which ends the run with plat::RequestStop().
inline plat::RunEnd RunOnBenchThread(cyg_thread_entry_t* entry, void (*init)() = nullptr) {
    alignas(16) static uint8_t stack[65536];
    static cyg_thread thread;
    static cyg_handle_t handle;
    static cyg_thread_entry_t* s_entry;
    static void (*s_init)();
    s_entry = entry;
    s_init = init;
    plat::BootConfig c;
    c.quiet = true;
    c.reset_entry = [] { OS_ResetEntry(); };
    c.user_start = [] {
        OS_HeapInit();
        OS_TimeBaseInit();
        OS_TimerServiceInit();
        if (s_init != nullptr) s_init();
        cyg_thread_create(10, s_entry, 0, "bench", stack, sizeof stack, &handle, &thread);
        cyg_thread_resume(handle);
    };
    return plat::RunKernel(c);
}

template <typename Call>
CallCost TimeCalls(long calls, Call&& call) {
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    const int fd = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    const auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; ++i) call();
    CallCost cost;
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (fd >= 0) {
        long long count = 0;
        if (read(fd, &count, sizeof count) == sizeof count) cost.instructions = count;
        close(fd);
    }
    return cost;
}

// A smoke run (RADIO_BENCH_SMOKE=1 in the environment, as the test command
// sets it): every benchmark runs once on small sizes, to show that it works;
// its figures mean nothing.
inline bool Smoke() {
    static const bool smoke = [] {
        const char* v = std::getenv("RADIO_BENCH_SMOKE");
        return v != nullptr && v[0] != '\0' && v[0] != '0';
    }();
    return smoke;
}

// n, or a small part of it in a smoke run.
inline long Scaled(long n, long smoke_divisor = 100) { return Smoke() ? (n + smoke_divisor - 1) / smoke_divisor : n; }

inline bool& AnyFailed() {
    static bool failed = false;
    return failed;
}

// Marks the running benchmark as failed; the caller leaves its loop.
inline void Fail(benchmark::State& state, const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    AnyFailed() = true;
    state.SkipWithError(why.c_str());
}

// True when the boot ended as expected; otherwise fails the benchmark with
// the way it ended and the crash record the firmware left.
inline bool CheckEnd(benchmark::State& state, plat::RunEnd end,
                     plat::RunEnd expected = plat::RunEnd::kStopped) {
    if (end == expected) return true;
    const SYSERR_CrashRecord* r = SYSERR_GetCrashRecord();
    char text[160];
    std::snprintf(text, sizeof text, "boot ended: %s, expected %s (crash record code %#x info %#x)",
                  plat::RunEndName(end), plat::RunEndName(expected), static_cast<unsigned>(r->code),
                  static_cast<unsigned>(r->info));
    Fail(state, text);
    return false;
}

// Database 1 from an in-memory image (a benchmark's configuration), held
// until UnloadMemDatabases.
inline void LoadMemDatabase1(const std::vector<uint8_t>& image) {
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);
    DB_MemSetImage(1, image.data(), static_cast<uint32_t>(image.size()));
    DB_InstallVersion(1, DB_OpenInstance(1, 1));
}
inline void UnloadMemDatabases() {
    DB_SetClassAccess(nullptr);
    DB_MemReset();
}

// Before each boot of a benchmark, the state a power-on gives: the boots
// share the process and its RAM. The storage modules' RAM is cleared and so
// is the crash record (a pending record would be kept by the next stop and
// name the wrong one).
inline void PowerOn() {
    NV_ResetForTest();
    FS_ClearVolumeRam();
    FS_ClearApiRam();
    FLASH_ResetForTest();
    DB_UpdateClearRam();
    HAL_SetBoardInterruptMaskShadow(0);
    HAL_BoardInterruptsResetForTest();
    UART_ResetForTest();
    PORT_PipeResetForTest();
    SOCKPORT_ResetForTest();
    IPSOCK_ResetForTest();
    API_ResetForTest();
    COAP_ResetForTest();
    PORTMGR_ResetForTest();
    SMLOG_ResetForTest();
    boot_reset::PrepareBoot();
    std::memset(SYSERR_GetCrashRecord(), 0, sizeof(SYSERR_CrashRecord));
}

// The program's main: runs the benchmarks selected on the command line and
// exits 1 when any of them failed.
inline int Main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return AnyFailed() ? 1 : 0;
}


// Runs fn in a child process whose standard output (the boot log) is
// discarded; fn writes its result to the descriptor it is given. Returns
// what the child wrote, or an error text when it did not exit with 0.
inline bool InChild(const std::function<int(int fd)>& fn, std::string& output, std::string& error) {
    int p[2];
    if (pipe(p) != 0) {
        error = "pipe failed";
        return false;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        error = "fork failed";
        return false;
    }
    if (pid == 0) {
        close(p[0]);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        const int code = fn(p[1]);
        std::fflush(nullptr);
        _exit(code);
    }
    close(p[1]);
    output.clear();
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) output.append(buf, static_cast<size_t>(n));
    }
    close(p[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    error = WIFEXITED(status) ? "child exited with " + std::to_string(WEXITSTATUS(status))
                              : "child killed by signal " + std::to_string(WTERMSIG(status));
    return false;
}

}  // namespace bench

#define RADIO_BENCHMARK_MAIN() \
    int main(int argc, char** argv) { return bench::Main(argc, argv); }
