// Serial flash driver on the device model: 64 KiB read and 64 KiB program
// through the public entry points, with the device's busy times in virtual
// time. Reports bytes per wall second (the driver and the model together)
// and the virtual time one pass takes.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/bench_run.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "platform/board/serial_flash.h"
#include "storage/sflash.h"

namespace {

constexpr uint32_t kBase = 0x200000;
uint8_t g_data[0x10000];
uint32_t g_bytes = 0;
bool g_program = false;

void Worker(cyg_addrword_t) {
    if (g_program) {
        FLASH_SerialFlashProgram(kBase, g_data, g_bytes);
    } else {
        FLASH_SerialFlashRead(kBase, g_data, g_bytes);
    }
    plat::RequestStop();
    cyg_thread_delay(1);
}

void Run(benchmark::State& state, bool program) {
    static bool board = plat::SetUpBoard(nullptr);  // the reset entry sets board registers
    (void)board;
    plat::SerialFlash* dev = plat::MapSerialFlashMemory();
    g_program = program;
    g_bytes = static_cast<uint32_t>(bench::Scaled(state.range(0), 64));
    for (uint32_t i = 0; i < sizeof g_data; ++i) g_data[i] = static_cast<uint8_t>(i * 13);
    double virtual_s = 0;
    double wall_s = 0;
    for (auto _ : state) {
        bench::PowerOn();
        dev->FillErased();
        const auto t0 = std::chrono::steady_clock::now();
        if (!bench::CheckEnd(state, bench::RunOnBenchThread(&Worker, [] { SF_Init(); }))) return;
        wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        virtual_s += static_cast<double>(plat::Now()) / (plat::kCountsPerMs * 1000.0);
    }
    if (dev->protocol_faults() != 0) bench::Fail(state, "serial flash: " + dev->last_fault());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_bytes));
    state.counters["virtual_ms_per_pass"] = 1000.0 * virtual_s / static_cast<double>(state.iterations());
    state.counters["virtual_s_per_wall_s"] = virtual_s / wall_s;
}

void BM_SerialFlashRead(benchmark::State& state) { Run(state, false); }
void BM_SerialFlashProgram(benchmark::State& state) { Run(state, true); }

}  // namespace

BENCHMARK(BM_SerialFlashRead)->Arg(0x10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SerialFlashProgram)->Arg(0x10000)->Unit(benchmark::kMillisecond)->UseRealTime();
RADIO_BENCHMARK_MAIN();
