// RF retune figures against the FPGA model: one transmit retune is the
// synthesiser words for the new frequency (SYNTH_SetTxFrequency, which runs
// SYNTH_ComputeWords once), the transmit profile image built from them and
// its commit into the standby bank with the slot switch. Scanning retunes
// many times a second. Wall time per retune is the "us_per_call" counter
// ("instructions_per_call" where the host allows the counter). Each
// iteration is one boot.
//
// One receive-on request through the "IO_HI task": the post, the request's
// handling with the load of the object (profile commit, DSP messages,
// filter), the FPGA model's on-sequence and interrupt, the posted
// completion and the callback. Two objects alternate so that every request
// loads one. The bench thread runs the "IO_HI task"'s queue itself; scanning
// posts many of these a second.
#include <benchmark/benchmark.h>

#include <cstdint>

#include <cyg/kernel/kapi.h>

#include <string>
#include <vector>

#include "bench/bench_radio.h"
#include "bench/bench_run.h"
#include "drivers/audio_route.h"
#include "drivers/board_ctrl.h"
#include "maintenance/dsp_boot.h"
#include "plat/board.h"
#include "platform/board/board_devices.h"
#include "platform/board/fpga_model.h"
#include "platform/board/nor_flash.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_cal.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/tx_limiter.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/synth.h"
#include "radio_hw/txrx_ctrl.h"
#include "sim/factory_image.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_callafter.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config_image.h"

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

// ---- receive-on request

// Database 0 of the built-in default configuration.
const std::vector<uint8_t>& DefaultDb0() {
    static const std::vector<uint8_t> image = [] {
        codeplug::Config config;
        std::vector<std::string> errors;
        codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), codeplug::BuiltInSchema(), config, errors);
        return codeplug::ConfigDatabaseImage(config, 0);
    }();
    return image;
}

IOTXRX_SequenceObject* g_rx[2];
bool g_done;
bool g_failed;

void RxOnDone(void* event) {
    const auto* e = static_cast<const IOTXRX_SequenceEvent*>(event);
    g_done = true;
    g_failed |= e->event != 3 || e->code != 0;
}

// Runs the call-messages queued for the "IO_HI task".
void RunIoHi() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_IO_HI);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
        reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
        OS_MsgDone(q, call->function);
    }
}

void RxOnRequest() {
    g_done = false;
    OS_KickWatchdog();  // each request takes the on-sequence's time, virtually
    IOTXRX_PostSequence(g_rx[g_index++ & 1], RxOnDone);
    while (!g_done) {
        RunIoHi();
        FPGA_RxState();  // a status read lets the model's time run
    }
}

void BM_RxOnRequest(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    const long calls = bench::Scaled(5000);
    double total = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        benchradio::PowerOnRadio();
        static long s_calls;
        s_calls = calls;
        g_failed = false;
        const plat::RunEnd end = bench::RunOnBenchThread([](cyg_addrword_t) {
            if (!benchradio::StartRadio({OS_TASK_IO_HI, OS_TASK_CP, OS_TASK_PERS})) {
                g_failed = true;
                plat::RequestStop();
                return;
            }
            DB_MemSetImage(0, DefaultDb0().data(), static_cast<uint32_t>(DefaultDb0().size()));
            DB_InstallVersion(0, DB_OpenInstance(0, 1));
            IOTXRX_Start();
            for (uint32_t i = 0; i < 2; ++i) {
                const IOTXRX_RxRecord rec{403000000 + i * 12500, 1, 10, 0, 0};
                g_rx[i] = IOTXRX_CreateRxObject(&rec);
                IOTXRX_ApplyRxRecord(g_rx[i], &rec);
            }
            const bench::CallCost cost = bench::TimeCalls(s_calls, RxOnRequest);
            g_seconds = cost.seconds;
            g_instructions = cost.instructions;
            IOTXRX_Stop();
            plat::RequestStop();
        });
        if (!bench::CheckEnd(state, end)) return;
        if (g_failed) {
            bench::Fail(state, "a receive-on request failed");
            return;
        }
        total += g_seconds;
        instructions = instructions < 0 || g_instructions < 0 ? -1 : instructions + g_instructions;
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(calls);
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["us_per_call"] = total * 1e6 / n;
    if (instructions >= 0) state.counters["instructions_per_call"] = static_cast<double>(instructions) / n;
}
BENCHMARK(BM_RxOnRequest)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
