// The OTAP copy job on area 1 (the 5.25 MiB firmware copy at 0x580000 into
// the one at 0xAC0000, 1 KiB per step in the "FS_CLIENT task") on a booted
// radio with a mounted file system and the serial flash model's busy times,
// in virtual and wall seconds per MiB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "bench/bench_run.h"
#include "otap/otap_areas.h"
#include "plat/board.h"
#include "plat/hooks.h"
#include "plat/kernel.h"
#include "storage/fs_api.h"
#include "system/os_msg.h"
#include "system/os_reset.h"
#include "system/os_task.h"

namespace {

volatile int g_result = -1;
cyg_thread g_thread;
cyg_handle_t g_handle;
alignas(16) uint8_t g_stack[65536];
double g_virtualS = 0;

void Done(bool ok) { g_result = ok ? 1 : 0; }

void Body(cyg_addrword_t) {
    while (!FS_IsMounted() || FS_IsFormatting()) cyg_thread_delay(1);
    const uint64_t t0 = plat::Now();
    g_result = -1;
    OS_PostCall(OS_TASK_FS_CLIENT, [](void*) {
        if (!OTAP_CopyJobResume(1, &Done)) g_result = 0;
    });
    while (g_result < 0) cyg_thread_delay(1);
    g_virtualS = static_cast<double>(plat::Now() - t0) / (plat::kCountsPerMs * 1000.0);
    plat::RequestStop();
    cyg_thread_delay(1);
}

void BM_OtapCopyArea1(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    double virtualS = 0, wallS = 0;
    for (auto _ : state) {
        bench::PowerOn();
        OTAP_AreasResetForTest();
        plat::SetBootLogPrefix(nullptr);
        plat::BootConfig c;
        c.quiet = true;
        c.reset_entry = [] { OS_ResetEntry(); };
        c.user_start = [] {
            cyg_user_start();
            cyg_thread_create(30, &Body, 0, const_cast<char*>("bench"), g_stack, sizeof g_stack, &g_handle,
                              &g_thread);
            cyg_thread_resume(g_handle);
        };
        const auto t0 = std::chrono::steady_clock::now();
        if (!bench::CheckEnd(state, plat::RunKernel(c))) return;
        wallS += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        virtualS += g_virtualS;
        if (g_result != 1) {
            bench::Fail(state, "the copy job failed");
            return;
        }
    }
    const double mib = static_cast<double>(OTAP_AREA1_SIZE) / (1 << 20) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * OTAP_AREA1_SIZE));
    state.counters["virtual_s_per_MiB"] = virtualS / mib;
    state.counters["wall_s_per_MiB"] = wallS / mib;
}

}  // namespace

BENCHMARK(BM_OtapCopyArea1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

RADIO_BENCHMARK_MAIN();
