// NOR flash driver on the device model: programming and erasing with the
// device's busy times in virtual time. Reports bytes per wall second and the
// virtual seconds that pass per wall second.
#include <benchmark/benchmark.h>

#include <chrono>

#include <cyg/kernel/kapi.h>

#include "bench/bench_run.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "platform/board/nor_flash.h"
#include "storage/flash.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/os_time.h"

namespace {

cyg_thread g_obj;
uint8_t g_stack[16384];
cyg_handle_t g_handle;
// Nothing here fills this buffer, so the bytes written are all zero; its size is also the upper
// limit for g_bytes.
uint8_t g_data[0x10000];
uint32_t g_bytes;
bool g_erase;

void Worker(cyg_addrword_t) {
    for (uint32_t s = 0; s < 4; ++s) {
        OS_KickWatchdog();  // no watchdog task in this boot
        if (g_erase) {
            FLASH_EraseSectorRam(9, s);
        } else {
            FLASH_WriteRegion(7, s, 0, g_bytes, g_data);
        }
    }
    plat::RequestStop();
    cyg_thread_delay(1);
}

void Run(benchmark::State& state, bool erase) {
    // Run is entered once per benchmark argument, and the static keeps the RAM mapping to a single
    // call per process.
    static bool ram = plat::MapRamAnonymous();
    (void)ram;
    plat::MapNorFlashMemory();
    // The worker takes no arguments from here, so the mode and length reach it through globals set
    // before the kernel runs.
    g_erase = erase;
    g_bytes = static_cast<uint32_t>(state.range(0));
    double virtual_s = 0;
    double wall_s = 0;
    for (auto _ : state) {
        plat::BootConfig c;
        c.quiet = true;
        c.user_start = [] {
            OS_HeapInit();
            OS_TimeBaseInit();
            FLASH_ResetForTest();
            FLASH_Init();
            cyg_thread_create(20, &Worker, 0, "flash", g_stack, sizeof g_stack, &g_handle, &g_obj);
            // eCos creates threads suspended, so without this resume the worker would not run and
            // request the stop.
            cyg_thread_resume(g_handle);
        };
        const auto t0 = std::chrono::steady_clock::now();
        if (!bench::CheckEnd(state, plat::RunKernel(c))) return;
        wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Counts divided by counts per second: the virtual time covers the whole boot, start-up
        // included, as the wall time does.
        virtual_s += static_cast<double>(plat::Now()) / (plat::kCountsPerMs * 1000.0);
    }
    // The 4 must match the worker's loop: 4096-byte writes give 16384 bytes per boot, erases
    // 262144.
    const uint64_t per_boot = erase ? 4ull * 0x10000 : 4ull * g_bytes;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * per_boot));
    state.counters["virtual_s_per_wall_s"] = virtual_s / wall_s;
    state.counters["virtual_ms_per_boot"] = 1000.0 * virtual_s / static_cast<double>(state.iterations());
}

void BM_ProgramSectors(benchmark::State& state) { Run(state, false); }
void BM_EraseSectors(benchmark::State& state) { Run(state, true); }

}  // namespace

BENCHMARK(BM_ProgramSectors)->Arg(4096)->Arg(0x10000)->Unit(benchmark::kMillisecond)->UseRealTime();
// The 0 is a placeholder, since Run reads range(0) even when erasing.
BENCHMARK(BM_EraseSectors)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
RADIO_BENCHMARK_MAIN();
