// Flash file system on the NOR model with the device's own busy times:
// sustained file write throughput in virtual time, write amplification
// (flash bytes programmed per byte the user wrote), erases per MB written,
// and the start plus mount of a volume whose directory is nearly full.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "bench/bench_run.h"
#include "plat/board.h"
#include "plat/hooks.h"
#include "plat/kernel.h"
#include "platform/board/nor_flash.h"
#include "storage/flash.h"
#include "storage/fs_api.h"
#include "storage/fs_volume.h"
#include "system/os_msg.h"
#include "system/os_reset.h"
#include "system/os_task.h"

namespace {

constexpr uint32_t kRegionBase = 0x060000;
constexpr uint32_t kRegionBlocks = 48;

struct Shared {
    FS_Request request;
    FS_FileHandle* handle;
    char name[16];
    uint8_t data[4096];
    volatile bool done;
    volatile uint32_t code;
    cyg_thread thread;
    cyg_handle_t thread_handle;
    uint8_t stack[32768];
};
Shared g;

void (*g_body)() = nullptr;

void Entry(cyg_addrword_t) {
    g_body();
    plat::RequestStop();
    cyg_thread_delay(1);
}

// One start of the whole system on the mapped flash, running g_body on a
// thread of its own; false (the benchmark failed) when the boot did not end
// by the body's stop.
bool Boot(benchmark::State& state) {
    bench::PowerOn();
    plat::SetBootLogPrefix(nullptr);
    plat::BootConfig c;
    c.quiet = true;
    c.reset_entry = [] { OS_ResetEntry(); };
    c.user_start = [] {
        cyg_user_start();
        cyg_thread_create(30, &Entry, 0, "bench", g.stack, sizeof g.stack, &g.thread_handle, &g.thread);
        cyg_thread_resume(g.thread_handle);
    };
    return bench::CheckEnd(state, plat::RunKernel(c));
}

// The start-up starts the volume (the "DATABASE task") and mounts it (the
// "FILESYSTEM task", which formats a blank one): wait for both.
void WaitMounted() {
    while (!FS_IsMounted() || FS_IsFormatting()) cyg_thread_delay(1);
}

void WaitQuiet() {
    while (!FS_VolumeIdle()) cyg_thread_delay(1);
}

void OpenDone(uint32_t code, FS_FileHandle* h, FS_Request*, uint32_t) {
    g.code = code;
    g.handle = h;
    g.done = true;
}
void Done(uint32_t code, FS_Request*, uint32_t) {
    g.code = code;
    g.done = true;
}

void CreateFile(const char* name) {
    std::snprintf(g.name, sizeof g.name, "%s", name);
    std::memset(&g.request, 0, sizeof g.request);
    g.request.operand1 = OS_PtrToU32(g.name);
    g.request.completion = OS_FnToU32(&OpenDone);
    g.done = false;
    FS_PostCreate(&g.request);
    while (!g.done) cyg_thread_delay(1);
}

void WriteAt(uint32_t position, uint32_t length) {
    std::memset(&g.request, 0, sizeof g.request);
    g.request.operand1 = OS_PtrToU32(g.handle);
    g.request.operand2 = position;
    g.request.length = length;
    g.request.data = g.data;
    g.request.completion = OS_FnToU32(&Done);
    g.done = false;
    FS_PostWrite(&g.request);
    while (!g.done) cyg_thread_delay(1);
}

plat::NorFlash* Device() {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    return plat::MapNorFlashMemory();
}

// ---- sustained writes

uint32_t g_total_kb = 0;
uint64_t g_t0 = 0, g_t1 = 0;
plat::NorFlash* g_dev = nullptr;

void WriteBody() {
    WaitMounted();
    WaitQuiet();
    CreateFile("bench");
    for (uint32_t i = 0; i < sizeof g.data; ++i) g.data[i] = static_cast<uint8_t>(i * 7);
    g_dev->ResetCounters();
    g_t0 = plat::Now();
    // A 256 KB file rewritten over and over in 4 KB requests.
    constexpr uint32_t kSpan = 256 * 1024;
    for (uint32_t k = 0; k < g_total_kb / 4; ++k) {
        for (uint32_t i = 0; i < sizeof g.data; ++i) g.data[i] = static_cast<uint8_t>(i * 7 + k);
        WriteAt((k * 4096) % kSpan, 4096);
    }
    g_t1 = plat::Now();
}

void BM_FileWrite(benchmark::State& state) {
    g_total_kb = static_cast<uint32_t>(bench::Scaled(state.range(0), 48));
    double wall = 0, user_bytes = 0, programmed = 0, erases = 0, virtual_s = 0;
    for (auto _ : state) {
        g_dev = Device();
        g_body = &WriteBody;
        const auto t0 = std::chrono::steady_clock::now();
        if (!Boot(state)) return;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        user_bytes += g_total_kb * 1024.0;
        virtual_s += static_cast<double>(g_t1 - g_t0) / (plat::kCountsPerMs * 1000.0);
        for (uint32_t b = 0; b < kRegionBlocks; ++b) {
            const uint32_t block = plat::NorFlash::BlockOf(kRegionBase + b * 0x10000);
            programmed += 2.0 * g_dev->ProgramCount(block);
            erases += g_dev->EraseCount(block);
        }
    }
    state.counters["user_KB_per_virtual_s"] = user_bytes / 1024.0 / virtual_s;
    state.counters["write_amplification"] = programmed / user_bytes;
    state.counters["erases_per_MB"] = erases / (user_bytes / (1024.0 * 1024.0));
    state.counters["virtual_s"] = virtual_s / static_cast<double>(state.iterations());
    state.counters["wall_s"] = wall / static_cast<double>(state.iterations());
}

// ---- start and mount of a nearly full directory: the virtual time from the
// boot's start until the mounted volume has served its first request (the
// start-up starts and mounts it)

std::vector<uint8_t> g_image;
double g_mount_virtual_ms = 0;
uint32_t g_files = 0, g_free = 0;

void FillBody() {
    WaitMounted();
    WaitQuiet();
    // 60 files of 24 KB: about 3000 of the directory's 3177 pages.
    char name[16];
    for (uint32_t f = 0; f < static_cast<uint32_t>(bench::Scaled(60, 10)); ++f) {
        std::snprintf(name, sizeof name, "f%02u", static_cast<unsigned>(f));
        CreateFile(name);
        for (uint32_t k = 0; k < 6; ++k) WriteAt(k * 4096, 4096);
        FS_Close(&g.handle);
    }
    WaitQuiet();
}

void MountBody() {
    WaitMounted();
    // The pool's release runs as the first request: wait for it with a sync.
    std::memset(&g.request, 0, sizeof g.request);
    g.request.completion = OS_FnToU32(&Done);
    g.done = false;
    FS_PostSync(&g.request);
    while (!g.done) cyg_thread_delay(1);
    g_mount_virtual_ms = static_cast<double>(plat::Now()) / plat::kCountsPerMs;
    FS_VolumeInfo info{};
    FS_GetVolumeInfo(&info);
    g_files = info.files;
    g_free = info.free_pages;
}

void BM_MountFullVolume(benchmark::State& state) {
    plat::NorFlash* dev = Device();
    g_body = &FillBody;
    if (!Boot(state)) return;
    g_image.resize(kRegionBlocks * 0x10000);
    for (uint32_t i = 0; i < g_image.size(); ++i) g_image[i] = dev->PeekByte(kRegionBase + i);
    double wall = 0, virtual_ms = 0;
    for (auto _ : state) {
        dev->PowerOn();
        dev->PokeBytes(kRegionBase, g_image.data(), static_cast<uint32_t>(g_image.size()));
        g_body = &MountBody;
        const auto t0 = std::chrono::steady_clock::now();
        if (!Boot(state)) return;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        virtual_ms += g_mount_virtual_ms;
    }
    state.counters["virtual_ms"] = virtual_ms / static_cast<double>(state.iterations());
    state.counters["wall_ms_per_boot"] = 1000.0 * wall / static_cast<double>(state.iterations());
    state.counters["files"] = g_files;
    state.counters["free_dir_pages"] = g_free;
}

}  // namespace

BENCHMARK(BM_FileWrite)->Arg(6144)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MountFullVolume)->Iterations(bench::Smoke() ? 1 : 3)->Unit(benchmark::kMillisecond)->UseRealTime();
RADIO_BENCHMARK_MAIN();
