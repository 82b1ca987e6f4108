// MAP27 link throughput in fast virtual time: the host's MAP27 far end on
// UART port index 1 at 115200 bit/s sends 2048-byte blocks as LTs to the
// radio's link, which acknowledges each and delivers it to the "PERS task"
// queue. The figure is wall-clock bytes per second of delivered blocks:
// framing, CRC, stuffing, the UART model, the 40 ms polling and the
// acknowledgements, one block in flight at a time (window 1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "bench/bench_run.h"
#include "drivers/board_irq.h"
#include "drivers/port.h"
#include "drivers/uart.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "platform/board/board_devices.h"
#include "sim/map27_peer.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "trunked_app/map27/map27_task.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kHw = 0;  // hardware channel of UART port index 1
constexpr uint32_t kBlock = 2048;

// The peer lives on the stack of the running benchmark iteration. The pointer is set before the
// bench thread starts and cleared after the UART sink is gone, so Step and the sink use it without
// a null test.
sim::Map27Peer* g_peer;
long g_blocks;
long g_delivered;
bool g_failed;
bool g_connected;
uint64_t g_frames;
double g_seconds;

// Scales the OS millisecond clock to the microseconds the peer works in, so the peer sees time
// move in steps of at least 1000.
int64_t NowUs() { return static_cast<int64_t>(OS_GetTimeMs()) * 1000; }

// Runs the task's queue and takes the blocks it delivered.
void Turn() {
    // Stands in for the two receiving tasks: the link's queue is emptied first, so a block it
    // delivers during this turn is taken from the PERS queue in the same turn.
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_MAP27);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* m = reinterpret_cast<OS_Message*>(b + 1);
        // The number is copied before the handler gets the message, so OS_MsgDone does not depend
        // on what the handler leaves in it.
        const uint16_t number = m->number;
        MAP27_TaskHandleMessage(m);
        OS_MsgDone(q, number);
    }
    OS_Queue* pers = OS_GetTaskQueue(OS_TASK_PERS);
    while (OS_MessageBlock* b = OS_QueueTake(pers)) {
        auto* m = reinterpret_cast<OS_Message*>(b + 1);
        const uint16_t number = m->number;
        if (number == MAP27_MSG_RECEIVED) {
            auto* block = reinterpret_cast<MAP27_BlockMessage*>(m);
            // The length is compared here, not the content. A wrong length fails the whole run,
            // though the block still counts as delivered.
            if (block->length != kBlock) g_failed = true;
            // The message carries its data in a separate heap block that the receiver has to free;
            // 200 blocks left unfreed would hold 409600 bytes.
            OS_Free(block->block.get());
            ++g_delivered;
        }
        OS_MsgDone(pers, number);
    }
}

void Step() {
    // The delay comes first so that OS time advances and the UART model can run. The peer's bytes
    // due at the new time are then injected before the queues are handled.
    cyg_thread_delay(1);
    OS_KickWatchdog();  // no watchdog task in this boot
    const std::vector<uint8_t> out = g_peer->Poll(NowUs());
    if (!out.empty()) plat::Board().uart.Inject(kHw, out.data(), out.size());
    Turn();
}

void Run(cyg_addrword_t) {
    OS_InitTaskSystem();
    // The queues need their pools before the port and the link start, since both may post from
    // then on.
    for (uint32_t id : {OS_TASK_MAP27, OS_TASK_PERS, OS_TASK_MPT_PAI}) {
        const OS_TaskRecord* row = OS_GetTaskRecord(id);
        OS_QueueInit(OS_GetTaskQueue(id), row->pool.get(), row->pool_units, 0, 0, 0);
    }
    HAL_InitBoardInterrupts();
    UART_InitAll();
    MAP27_ResetForTest();
    PORT_Port* port = nullptr;
    PORT_OpenUart(1, &port, 4);
    MAP27_AttachPort(port);
    PORT_Settings s{};
    // The current settings are read first so that the write below changes the baud code and leaves
    // the others as the open set them.
    PORT_GetSettings(port, &s);
    s.baud_code = PORT_BAUD_115200;
    PORT_SetSettings(port, &s);
    MAP27_ModeMessage mode{{sizeof(MAP27_ModeMessage), MAP27_MSG_MODE, 0}, 0};
    // Handed straight to the handler rather than queued: the message is a local object and belongs
    // to no queue pool, so no OS_MsgDone follows.
    MAP27_TaskHandleMessage(&mode.header);
    // Gives the link at most 500 steps to connect. A failure is recorded and the run goes on to
    // its normal end, where the failure text reports the connection state.
    for (int i = 0; i < 500 && !g_peer->connected(); ++i) Step();
    g_connected = g_peer->connected();
    g_failed = g_failed || !g_peer->connected();
    std::vector<uint8_t> block(kBlock);
    // 13 is odd, so i * 13 + 1 takes all 256 byte values in each run of 256 bytes, 8 times over in
    // a block. Whatever values the framing has to stuff are therefore present.
    for (uint32_t i = 0; i < kBlock; ++i) block[i] = static_cast<uint8_t>(i * 13 + 1);
    // All blocks are queued at the peer before the clock starts, so filling them in is not part of
    // the measured time.
    for (long i = 0; i < g_blocks; ++i) g_peer->Send(block);
    g_delivered = 0;
    const auto t0 = Clock::now();
    // At 115200 bit/s a block takes about 180 ms on the line.
    const long limit = g_blocks * 100 + 1000;
    // The step limit ends the run when the link stalls: 200 blocks allow 21000 steps. Stopping
    // short leaves g_delivered below g_blocks, which fails the run below.
    for (long i = 0; i < limit && g_delivered < g_blocks; ++i) Step();
    g_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    g_frames = g_peer->frames_received();
    if (std::getenv("MAP27_BENCH_LOG") != nullptr) {
        // The link view has to be read before MAP27_ResetForTest below clears the link's state.
        MAP27_LinkView v;
        MAP27_GetLinkView(&v);
        std::fprintf(stderr, "end %llu ms: radio state %u vs %u va %u vr %u credit %u ring %u; peer queued %zu idle %d bad %llu lts %llu\n",
                     static_cast<unsigned long long>(OS_GetTimeMs()), v.state, v.vs, v.va, v.vr, v.peer_credit, v.ring,
                     g_peer->queued(), g_peer->idle() ? 1 : 0, static_cast<unsigned long long>(g_peer->bad_frames()),
                     static_cast<unsigned long long>(g_peer->lts_sent()));
    }
    // Keeps a failure noted earlier, such as a wrong block length, even when the count is right.
    g_failed = g_failed || g_delivered != g_blocks;
    MAP27_DetachPort(port);
    MAP27_ResetForTest();
    plat::RequestStop();
}

void BM_Map27LtBlocks115200(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    g_blocks = bench::Scaled(200, 50);
    uint64_t bytes = 0;
    for (auto _ : state) {
        bench::PowerOn();
        plat::Board().PowerOn();
        sim::Map27Peer peer;
        g_peer = &peer;
        if (std::getenv("MAP27_BENCH_LOG") != nullptr) {
            peer.OnLog([](const std::string& l) { std::fprintf(stderr, "%llu %s\n", static_cast<unsigned long long>(OS_GetTimeMs()), l.c_str()); });
        }
        g_failed = false;
        // Each byte the radio sends reaches the peer singly, stamped with the current OS time.
        plat::Board().uart.SetSink(kHw, [](uint8_t b) { g_peer->OnBytes(NowUs(), &b, 1); });
        const plat::RunEnd end = bench::RunOnBenchThread(&Run);
        // The sink is removed before the peer goes out of scope; a byte sent later would otherwise
        // reach a destroyed object.
        plat::Board().uart.SetSink(kHw, nullptr);
        g_peer = nullptr;
        if (!bench::CheckEnd(state, end)) break;
        if (g_failed) {
            bench::Fail(state, "not every 2048-byte block was delivered: " + std::to_string(g_delivered) + " connected " + std::to_string(g_connected) + " frames " + std::to_string(g_frames));
            break;
        }
        bytes += static_cast<uint64_t>(g_delivered) * kBlock;
    }
    // Both counters come from globals that hold the last iteration's values, which is the whole
    // run with Iterations(1).
    state.counters["blocks"] = static_cast<double>(g_delivered);
    state.counters["wall_s"] = g_seconds;
    // The library divides these bytes by the real time of the whole iteration, power-on and
    // connecting included, whereas wall_s covers the delivery loop alone.
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Map27LtBlocks115200)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv); }
