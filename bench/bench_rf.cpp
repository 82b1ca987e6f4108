// RF retune figures against the FPGA model: one transmit retune is the
// synthesiser words for the new frequency (SYNTH_SetTxFrequency, which runs
// SYNTH_ComputeWords once), the transmit profile image built from them and
// its commit into the standby bank with the slot switch. Scanning retunes
// many times a second. Wall time per retune is the "us_per_call" counter
// ("instructions_per_call" where the host allows the counter). Each
// iteration is one boot.
#include <benchmark/benchmark.h>

#include <cstdint>

#include <cyg/kernel/kapi.h>

#include "bench/bench_run.h"
#include "plat/board.h"
#include "platform/board/fpga_model.h"
#include "radio_hw/fpga.h"
#include "radio_hw/synth.h"
#include "system/os_identity.h"

namespace {

double g_seconds;
int64_t g_instructions;
uint32_t g_index;

// The computation alone, or the whole retune with the commit on the bus.
template <bool kCommit>
void Retune() {
    static FPGA_TxProfileRecord record{};
    static FPGA_RegisterImage image;
    // A 12.5 kHz channel raster across 403-450 MHz.
    const uint32_t hz = 403000000 + (g_index++ % 3760) * 12500;
    SYNTH_SetTxFrequency(hz, &record.synth);
    if constexpr (kCommit) {
        FPGA_BuildTxProfile(&record, &image);
        FPGA_CommitTxProfile(&image);
    }
}

template <bool kCommit>
void Run(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    const long calls = bench::Scaled(20000);
    double total = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        bench::PowerOn();
        plat::Fpga().Reset();
        FPGA_ResetForTest();
        SYNTH_ResetForTest();
        OS_SetBoardCode("QXDB4-PUC1-K1");
        static long s_calls;
        s_calls = calls;
        const plat::RunEnd end = bench::RunOnBenchThread([](cyg_addrword_t) {
            SYNTH_LoadParameters();
            FPGA_ResetBanks();
            FPGA_TxSlotAlloc(0);
            FPGA_TxSlotAlloc(1);
            const bench::CallCost cost = bench::TimeCalls(s_calls, Retune<kCommit>);
            g_seconds = cost.seconds;
            g_instructions = cost.instructions;
            plat::RequestStop();
        });
        if (!bench::CheckEnd(state, end)) return;
        total += g_seconds;
        instructions = instructions < 0 || g_instructions < 0 ? -1 : instructions + g_instructions;
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(calls);
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["us_per_call"] = total * 1e6 / n;
    if (instructions >= 0) state.counters["instructions_per_call"] = static_cast<double>(instructions) / n;
}

void BM_TxWords(benchmark::State& state) { Run<false>(state); }
BENCHMARK(BM_TxWords)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TxRetuneAndCommit(benchmark::State& state) { Run<true>(state); }
BENCHMARK(BM_TxRetuneAndCommit)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
