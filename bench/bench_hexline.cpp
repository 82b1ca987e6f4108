// Hex-line framing throughput in fast virtual time: UART port index 1 at
// 115200 bit/s with its hardware channel looped back, one hex-line client
// on it sending 32-byte messages (65 characters a line) and receiving them
// again, the send queue kept full. The figure is wall-clock hex-line
// characters per second through the whole path: encoding, the send queue
// and transmit pump, the UART model, collection and decoding of the lines
// and the "PERS task" calls in between.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <cyg/kernel/kapi.h>

#include "bench/bench_run.h"
#include "bench/bench_tasks.h"
#include "drivers/board_irq.h"
#include "drivers/port.h"
#include "drivers/uart.h"
#include "net/hexline.h"
#include "net/portmgr.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "platform/board/board_devices.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_reset.h"
#include "system/os_task.h"
#include "system/os_time.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kHw = 0;  // hardware channel of UART port index 1
constexpr uint32_t kMessage = 32;
constexpr uint32_t kLineChars = 2 * kMessage + 1;

long g_lines;
long g_received;
long g_sent;
bool g_failed;
double g_seconds;
double g_virtual_seconds;

void OnLine(const HEXLINE_Line* line) {
    if (line->count != kMessage || line->data[0] != static_cast<uint8_t>(g_received)) g_failed = true;
    OS_Free(line->data);
    ++g_received;
}

void Run(cyg_addrword_t) {
    OS_InitTaskSystem();
    bench::OpenTaskQueues({OS_TASK_PERS});
    HAL_InitBoardInterrupts();
    UART_InitAll();
    PORTMGR_ResetForTest();
    HEXLINE_ResetForTest();
    PORT_Port* port = nullptr;
    PORT_OpenUart(1, &port, 1);
    PORT_Settings s{};
    PORT_GetSettings(port, &s);
    s.baud_code = PORT_BAUD_115200;
    PORT_SetSettings(port, &s);
    PORTMGR_TestSetPort(1, PORTMGR_NO_FUNCTION, port);
    const HEXLINE_OpenRecord open{port, OnLine, nullptr};
    HEXLINE_Register(&open);
    g_received = g_sent = 0;
    const auto t0 = Clock::now();
    const uint64_t v0 = OS_GetTimeMs();
    // A line takes about 5.6 ms on the line at 115200 bit/s.
    const long limit = g_lines * 20 + 1000;
    for (long i = 0; i < limit && g_received < g_lines; ++i) {
        while (g_sent < g_lines && HEXLINE_QueuedForTest(port) < HEXLINE_QUEUE_LIMIT) {
            auto* data = static_cast<uint8_t*>(OS_Malloc(kMessage));
            std::memset(data, 0xA5, kMessage);
            data[0] = static_cast<uint8_t>(g_sent);
            const HEXLINE_SendRecord send{port, data, kMessage, 0};
            HEXLINE_Send(&send);
            ++g_sent;
        }
        cyg_thread_delay(1);
        OS_KickWatchdog();  // no watchdog task in this boot
        bench::RunTaskCalls(OS_TASK_PERS);  // this boot has no task threads
    }
    g_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    g_virtual_seconds = static_cast<double>(OS_GetTimeMs() - v0) / 1000.0;
    g_failed = g_failed || g_received != g_lines;
    HEXLINE_ResetForTest();
    PORTMGR_ResetForTest();
    plat::RequestStop();
}

void BM_HexLines115200(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    g_lines = bench::Scaled(2000, 100);
    uint64_t chars = 0;
    for (auto _ : state) {
        bench::PowerOn();
        plat::Board().PowerOn();
        g_failed = false;
        plat::Board().uart.SetSink(kHw, [](uint8_t b) { plat::Board().uart.Inject(kHw, &b, 1); });
        const plat::RunEnd end = bench::RunOnBenchThread(&Run);
        plat::Board().uart.SetSink(kHw, nullptr);
        if (!bench::CheckEnd(state, end)) break;
        if (g_failed) {
            bench::Fail(state, "not every line came back whole and in order: " + std::to_string(g_received));
            break;
        }
        chars += static_cast<uint64_t>(g_received) * kLineChars;
    }
    state.counters["lines"] = static_cast<double>(g_received);
    state.counters["wall_s"] = g_seconds;
    state.counters["virtual_s"] = g_virtual_seconds;
    // bytes_per_second: hex-line characters per wall second.
    state.SetBytesProcessed(static_cast<int64_t>(chars));
}
BENCHMARK(BM_HexLines115200)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv); }
