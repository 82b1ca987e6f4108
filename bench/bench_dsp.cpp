// DSP link figures against the DSP model: one request answered with a
// one-word reply (DSP_SendMessage through the link, the model's answer, the
// interrupt and the deferred dispatch), and one mode-1 codec flush (the
// image blocks into a message-25 request). Wall time per call is the
// "us_per_call" counter; "instructions_per_call" counts the instructions of
// the host thread that runs the boot (the model's work included), absent
// where the host does not allow the counter. Each iteration is one boot.
#include <benchmark/benchmark.h>

#include <cstdint>

#include <cyg/kernel/kapi.h>

#include "bench/bench_run.h"
#include "drivers/audio_route.h"
#include "maintenance/dsp_boot.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "platform/board/board_devices.h"
#include "platform/board/nor_flash.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/dsp_messages.h"
#include "sim/factory_image.h"
#include "system/os_heap.h"
#include "system/os_reset.h"
#include "system/os_time.h"
#include "system/os_timer.h"

namespace {

void (*g_call)();
int g_calls;
double g_seconds;
int64_t g_instructions;  // -1: the counter is not available
bool g_failed;

// One boot: the DSP booted from the factory program and the link started,
// then the calls on a kernel thread, timed.
plat::RunEnd Boot(void (*call)(), int calls) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    bench::PowerOn();
    plat::Board().PowerOn();
    const std::vector<uint8_t> image = sim::DspRegionImage();
    plat::MappedNorFlash()->PokeBytes(FLASH_GetRegion(DSP_IMAGE_REGION)->device_offset, image.data(),
                                      static_cast<uint32_t>(image.size()));
    DSP_LinkResetForTest();
    IO_AudioResetForTest();
    g_call = call;
    g_calls = calls;
    g_failed = false;
    return bench::RunOnBenchThread([](cyg_addrword_t) {
        if (!DSP_BootFromFlash()) {
            g_failed = true;
            plat::RequestStop();
            return;
        }
        DSP_LinkStart();
        IO_AudioInit();
        IO_CodecEnterMode1();
        const bench::CallCost cost = bench::TimeCalls(g_calls, g_call);
        g_seconds = cost.seconds;
        g_instructions = cost.instructions;
        plat::RequestStop();
    });
}

void Run(benchmark::State& state, void (*call)()) {
    const int calls = static_cast<int>(bench::Scaled(2000));
    double total = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        if (!bench::CheckEnd(state, Boot(call, calls))) return;
        if (g_failed) {
            bench::Fail(state, "the DSP did not boot");
            return;
        }
        total += g_seconds;
        instructions = instructions < 0 || g_instructions < 0 ? -1 : instructions + g_instructions;
    }
    const double n = static_cast<double>(state.iterations()) * calls;
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["us_per_call"] = total * 1e6 / n;
    if (instructions >= 0) state.counters["instructions_per_call"] = static_cast<double>(instructions) / n;
}

void BM_DspRequestOneWordReply(benchmark::State& state) {
    Run(state, [] { benchmark::DoNotOptimize(DSP_QueryValue1()); });
}
BENCHMARK(BM_DspRequestOneWordReply)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CodecMode1Flush(benchmark::State& state) { Run(state, [] { IO_CodecApplyMode1Blocks(); }); }
BENCHMARK(BM_CodecMode1Flush)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
