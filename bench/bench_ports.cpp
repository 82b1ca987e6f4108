// UART throughput in fast virtual time: port index 1 at 460800 bit/s with
// its hardware channel looped back (what it sends arrives again), the
// writer and the reader on one kernel thread. The figure is wall-clock bytes
// per second through the whole path: transmit ring, FIFO model, the vector-12
// service routine, the receive ring and the reads.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include <cyg/kernel/kapi.h>

#include "bench/bench_run.h"
#include "drivers/board_irq.h"
#include "drivers/port.h"
#include "drivers/uart.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "platform/board/board_devices.h"
#include "system/os_heap.h"
#include "system/os_reset.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/smlog.h"

namespace {

using Clock = std::chrono::steady_clock;

uint32_t g_bytes;
uint32_t g_received;
double g_seconds;

void Loop(cyg_addrword_t) {
    HAL_InitBoardInterrupts();
    UART_InitAll();
    PORT_Port* port = nullptr;
    PORT_OpenUart(1, &port, 1);
    PORT_Settings s = PORT_DEFAULT_SETTINGS;
    s.baud_code = PORT_BAUD_460800;
    PORT_SetSettings(port, &s);
    static uint8_t out[600], in[600];
    for (unsigned i = 0; i < sizeof out; ++i) out[i] = static_cast<uint8_t>(i);
    uint32_t sent = 0;
    g_received = 0;
    const auto t0 = Clock::now();
    while (g_received < g_bytes) {
        const uint32_t left = g_bytes - sent;
        uint16_t n = PORT_GetTxSpace(port);
        if (n > left) n = static_cast<uint16_t>(left);
        if (n > sizeof out) n = sizeof out;
        if (n != 0) sent += PORT_Write(port, out, n);
        const uint16_t got = PORT_Read(port, in, sizeof in);
        g_received += got;
        if (got == 0) cyg_thread_delay(1);
    }
    g_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    plat::RequestStop();
}

void BM_UartLoop460800(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    g_bytes = std::getenv("RADIO_BENCH_SMOKE") != nullptr ? 4096 : 1u << 20;
    double seconds = 0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        plat::Board().PowerOn();
        plat::Board().uart.SetSink(0, [](uint8_t b) { plat::Board().uart.Inject(0, &b, 1); });
        HAL_SetBoardInterruptMaskShadow(0);
        HAL_BoardInterruptsResetForTest();
        UART_ResetForTest();
        bench::RunOnBenchThread(&Loop);
        plat::Board().uart.SetSink(0, nullptr);
        seconds += g_seconds;
        bytes += g_received;
    }
    (void)seconds;
    // bytes_per_second: wall clock (real time), the boot included.
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_UartLoop460800)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The producer's path of the event journal: take a record buffer, write a
// few fields, commit it; the store is a stand-in that releases each record
// at once. The heap is not called on this path: the heap's high-water
// count of live blocks, at its current count before, stays where it was.
void ReleaseAtOnce(SMLOG_RecordBuffer* r) { SMLOG_ReleaseRecord(r); }

double g_ns_per_record;
uint64_t g_heap_calls;

void Produce(cyg_addrword_t) {
    SMLOG_StartForTest(7, &ReleaseAtOnce);
    constexpr int kRecords = 100000;
    OS_HeapStats before;
    OS_HeapGetStats(&before);
    const auto t0 = Clock::now();
    for (int i = 0; i < kRecords; ++i) {
        uint8_t* cursor = nullptr;
        SMLOG_RecordBuffer* r = SMLOG_BeginRecord(7, &cursor);
        if (r == nullptr) continue;
        SMLOG_PutU8(&cursor, 1);
        SMLOG_PutU32(&cursor, static_cast<uint32_t>(i));
        SMLOG_CommitRecord(r);
    }
    g_ns_per_record = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kRecords;
    OS_HeapStats after;
    OS_HeapGetStats(&after);
    g_heap_calls = before.max_live_count == before.live_count && after.max_live_count != before.max_live_count;
    plat::RequestStop();
}

void BM_JournalBeginCommit(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    double ns = 0;
    for (auto _ : state) {
        SMLOG_ResetForTest();
        bench::RunOnBenchThread(&Produce);
        ns += g_ns_per_record;
        if (g_heap_calls != 0) state.SkipWithError("the producer's path called the heap");
    }
    state.counters["ns_per_record"] = ns / static_cast<double>(state.iterations());
}
BENCHMARK(BM_JournalBeginCommit)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
