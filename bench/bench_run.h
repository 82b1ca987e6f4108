// Shared by the benchmark programs: a boot that ends otherwise than the
// benchmark expects, or any other failed run, marks its benchmark as failed
// and makes the program exit non-zero, so figures of a broken run are never
// taken for results.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/board_irq.h"
#include "drivers/pipe_port.h"
#include "drivers/socket_port.h"
#include "drivers/uart.h"
#include "net/ipsock.h"
#include "net/portmgr.h"
#include "system/smlog.h"
#include "plat/kernel.h"
#include "storage/db_update.h"
#include "storage/flash.h"
#include "storage/fs_api.h"
#include "storage/fs_volume.h"
#include "storage/nv_store.h"
#include "system/os_crash.h"

namespace bench {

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
    PORTMGR_ResetForTest();
    SMLOG_ResetForTest();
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

}  // namespace bench

#define RADIO_BENCHMARK_MAIN() \
    int main(int argc, char** argv) { return bench::Main(argc, argv); }
