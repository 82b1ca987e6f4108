// BZDIFF40 patches: otap-diff's time and patch size on 256 KiB and 5 MiB
// pairs (an image with scattered changed words, an inserted block and a
// moved section), and the radio's applier on a mounted file system in
// virtual and wall seconds per MiB of new content. The applier reads and
// programs a RAM-backed area, so the figures are the applier's own (zlib,
// file reads, one call-message per step), without the flash's busy times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "bench/bench_run.h"
#include "otap/otap_patch.h"
#include "plat/board.h"
#include "plat/hooks.h"
#include "plat/kernel.h"
#include "storage/fs_api.h"
#include "system/os_ptr32.h"
#include "system/os_reset.h"
#include "tools/otap/otap_diff.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An image-like old content (runs of instruction-like words with repeats)
// and its new version.
void Pair(size_t n, Bytes& old, Bytes& neu) {
    std::mt19937 r(42);
    old.resize(n);
    for (size_t i = 0; i < n; i += 4) {
        const uint32_t w = (r() % 4 == 0) ? r() : (0x4E800000u | (r() & 0xFFFF));
        std::memcpy(&old[i], &w, std::min<size_t>(4, n - i));
    }
    neu = old;
    for (size_t i = 101; i < n; i += 509) neu[i] = static_cast<uint8_t>(neu[i] + 8);  // moved addresses
    const size_t at = n / 3;
    Bytes block(n / 64);
    for (auto& b : block) b = static_cast<uint8_t>(r());
    neu.insert(neu.begin() + static_cast<ptrdiff_t>(at), block.begin(), block.end());
    // A section moved from the end to the middle.
    const size_t len = n / 16;
    Bytes tail(neu.end() - static_cast<ptrdiff_t>(len), neu.end());
    neu.resize(neu.size() - len);
    neu.insert(neu.begin() + static_cast<ptrdiff_t>(n / 2), tail.begin(), tail.end());
}

void BM_OtapDiff(benchmark::State& state) {
    Bytes old, neu, patch;
    Pair(static_cast<size_t>(bench::Scaled(state.range(0), 16)), old, neu);
    std::string error;
    for (auto _ : state) {
        if (!otapdiff::MakePatch(old, neu, patch, error)) {
            bench::Fail(state, error);
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * neu.size()));
    state.counters["patch_bytes"] = static_cast<double>(patch.size());
    state.counters["patch_per_new_permille"] = 1000.0 * static_cast<double>(patch.size()) / double(neu.size());
}

// ---- the radio's applier

constexpr uint32_t kArea = 2u << 20;
Bytes g_copy[2];
Bytes g_patch;
volatile int g_result = -1;
uint8_t g_name[16] = "pb";
cyg_thread g_thread;
cyg_handle_t g_handle;
alignas(16) uint8_t g_stack[65536];

bool RamRead(uint32_t copy, uint32_t, uint32_t offset, void* buffer, uint32_t length) {
    if (uint64_t{offset} + length > kArea) return false;
    std::memcpy(buffer, &g_copy[copy][offset], length);
    return true;
}

bool RamWrite(uint32_t, uint32_t offset, const void* buffer, uint32_t length) {
    if (uint64_t{offset} + length > kArea) return false;
    std::memcpy(&g_copy[1][offset], buffer, length);
    return true;
}

const OTAP_PatchFlash kRam{&RamRead, &RamWrite};

void Done(uint8_t r) { g_result = r; }

volatile bool g_fsDone = false;
FS_FileHandle* g_file = nullptr;
FS_Request g_request;

void Opened(uint32_t, FS_FileHandle* h, FS_Request*, uint32_t) {
    g_file = h;
    g_fsDone = true;
}
void Written(uint32_t, FS_Request*, uint32_t) { g_fsDone = true; }

void Wait() {
    while (!g_fsDone) cyg_thread_delay(1);
    g_fsDone = false;
}

double g_virtualS = 0;

void Body(cyg_addrword_t) {
    while (!FS_IsMounted() || FS_IsFormatting()) cyg_thread_delay(1);
    std::memset(&g_request, 0, sizeof g_request);
    g_request.operand1 = OS_PtrToU32(g_name);
    g_request.completion = OS_FnToU32(&Opened);
    FS_PostCreate(&g_request);
    Wait();
    for (uint32_t at = 0; at < g_patch.size(); at += 4096) {
        std::memset(&g_request, 0, sizeof g_request);
        g_request.operand1 = OS_PtrToU32(g_file);
        g_request.operand2 = at;
        g_request.length = std::min<uint32_t>(4096, static_cast<uint32_t>(g_patch.size()) - at);
        g_request.data = &g_patch[at];
        g_request.completion = OS_FnToU32(&Written);
        FS_PostWrite(&g_request);
        Wait();
    }
    FS_Seek(g_file, 0);
    OTAP_PatchSetFlashForTest(&kRam);
    const uint64_t t0 = plat::Now();
    g_result = -1;
    const OTAP_PatchRequest r{g_file, 1, 0, &Done};
    OTAP_PostApplyPatch(&r);
    while (g_result < 0) cyg_thread_delay(1);
    g_virtualS = static_cast<double>(plat::Now() - t0) / (plat::kCountsPerMs * 1000.0);
    OTAP_PatchSetFlashForTest(nullptr);
    plat::RequestStop();
    cyg_thread_delay(1);
}

void BM_OtapApply(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    Bytes old, neu;
    Pair(static_cast<size_t>(bench::Scaled(state.range(0), 16)), old, neu);
    std::string error;
    if (!otapdiff::MakePatch(old, neu, g_patch, error)) {
        bench::Fail(state, error);
        return;
    }
    g_copy[0].assign(kArea, 0);
    std::memcpy(g_copy[0].data(), old.data(), old.size());
    double virtualS = 0, wallS = 0;
    for (auto _ : state) {
        g_copy[1].assign(kArea, 0xFF);
        bench::PowerOn();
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
        if (g_result != 0 || std::memcmp(g_copy[1].data(), neu.data(), neu.size()) != 0) {
            bench::Fail(state, "the applier did not rebuild the new content");
            return;
        }
    }
    const double mib = static_cast<double>(neu.size()) / (1 << 20) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * neu.size()));
    state.counters["virtual_s_per_MiB"] = virtualS / mib;
    state.counters["wall_s_per_MiB"] = wallS / mib;
}

}  // namespace

BENCHMARK(BM_OtapDiff)->Arg(256 << 10)->Arg(5 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OtapApply)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

RADIO_BENCHMARK_MAIN();
