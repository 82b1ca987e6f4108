// Dial-up networking in fast virtual time: the computer (sim::PppPeer) on
// the host side of the UART model, port index 1 at 115200 bit/s, the
// radio's stream service, PPP unit and IP stack on the other.
// - BM_DialupPingPayload: the computer keeps four 1400-byte pings in
//   flight; the figure is IP payload bytes (ICMP data, both ways) per wall
//   second, with the line's own rate (about 11.5 kB/s each way in virtual
//   time) as the bound the virtual clock sets.
// - BM_DialupPpposInputFrame: the cost of one received frame through the
//   dial-up receive path into pppos_input (unescaping, FCS, the IP input
//   of an echo reply, which the stack drops quietly), for a 64-byte and a
//   1500-byte packet.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "bench/bench_config.h"
#include "bench/bench_run.h"
#include "bench/bench_tasks.h"
#include "drivers/board_irq.h"
#include "drivers/port.h"
#include "drivers/uart.h"
#include "lwip/init.h"
#include "lwip/ip4.h"
#include "lwip/netif.h"
#include "net/dialup.h"
#include "net/ipif.h"
#include "net/ipstack.h"
#include "net/portmgr.h"
#include "net/serial_stream.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "platform/board/board_devices.h"
#include "signalling/stun/sig_stun.h"
#include "sim/ppp_peer.h"
#include "system/os_defer.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_wdog.h"
#include "tests/net/net_packets.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr unsigned kHw = 0;  // hardware channel of UART port index 1
constexpr uint32_t kPort = 1;
constexpr uint32_t kRadio = nettest::Ip(192, 0, 2, 1);
constexpr uint32_t kComputer = nettest::Ip(192, 0, 2, 2);
constexpr size_t kPingData = 1400 - 28;  // ICMP data of a 1400-byte packet
constexpr unsigned kInFlight = 4;

sim::PppPeer* g_peer;
bool g_up;
long g_pings;       // echo replies wanted
long g_replies;     // echo replies taken
double g_seconds;   // wall time of the pings
uint64_t g_frames;  // frames timed for the input cost
double g_ns_small, g_ns_large;

int64_t NowUs() { return static_cast<int64_t>(OS_GetTimeMs()) * 1000; }

const std::vector<uint8_t>& Db1() { return benchcfg::DialupDatabase1(); }

void RunTasks() {
    bench::RunTasksUntilIdle({OS_TASK_CP, OS_TASK_SISCM_LOW_LATENCY, OS_TASK_PERS});
}

// One kernel tick: the computer's bytes onto the line, the radio's tasks.
void Step() {
    cyg_thread_delay(1);
    OS_KickWatchdog();  // no watchdog task in this boot
    const Bytes out = g_peer->Poll(NowUs());
    if (!out.empty()) plat::Board().uart.Inject(kHw, out.data(), out.size());
    RunTasks();
}

Bytes Echo(uint8_t type, uint16_t seq, size_t data) {
    Bytes t(8 + data, 0x41);
    t[0] = type;
    t[1] = 0;
    t[2] = t[3] = 0;
    nettest::Put16(t, 4, 7);
    nettest::Put16(t, 6, seq);
    return nettest::Ipv4({kComputer, kRadio, nettest::kProtoIcmp, 64}, t);
}

// The radio as the "PERS task" start leaves it with the stream service
// bound to port index 1 (the port manager opens the UART on binding).
void StartRadio() {
    OS_InitTaskSystem();
    for (uint32_t id : {OS_TASK_CP, OS_TASK_PERS, OS_TASK_SISCM_LOW_LATENCY, OS_TASK_BUSY_BEE}) {
        const OS_TaskRecord* row = OS_GetTaskRecord(id);
        OS_QueueInit(OS_GetTaskQueue(id), row->pool.get(), row->pool_units, 0, 0, 0);
    }
    HAL_InitBoardInterrupts();
    UART_InitAll();
    bench::LoadMemDatabase1(Db1());
    netif_list = nullptr;
    netif_default = nullptr;
    lwip_init();
    IPLINK_Init();
    ip_set_forwarding(1);
    icmp_set_echo_enabled(1);
    SIG_StunResetForTest();
    SIG_InitRadioEventList();
    PORTMGR_ResetForTest();
    PORTMGR_SerialResetForTest();
    DIALUP_ResetForTest();
    DIALUP_Init(nullptr);
    PORTMGR_BindService(kPort, PORTMGR_SERIAL_FUNCTION, &PORTMGR_SerialServiceOps);
    RunTasks();
    for (int i = 0; i < 1000 && !g_peer->ip_up(); ++i) Step();
    g_up = g_peer->ip_up() && DIALUP_GetRecord(kPort)->state == DIALUP_UP;
}

void StopRadio() {
    PORTMGR_UnbindPort(kPort);
    for (int i = 0; i < 20; ++i) Step();
    PORTMGR_SerialResetForTest();
    PORTMGR_ResetForTest();
    bench::UnloadMemDatabases();
}

void Pings(cyg_addrword_t) {
    StartRadio();
    if (g_up) {
        uint16_t seq = 0;
        long sent = 0;
        g_replies = 0;
        const auto t0 = Clock::now();
        const long limit = g_pings * 200 + 1000;  // ticks: a ping takes about 250 ms both ways
        for (long i = 0; i < limit && g_replies < g_pings; ++i) {
            while (sent - g_replies < static_cast<long>(kInFlight) && sent < g_pings) {
                if (!g_peer->SendIp(Echo(8, ++seq, kPingData))) break;
                ++sent;
            }
            Step();
            for (const Bytes& p : g_peer->TakeIp()) {
                if (p.size() == 28 + kPingData && p[9] == nettest::kProtoIcmp && p[20] == 0) ++g_replies;
            }
        }
        g_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    StopRadio();
    plat::RequestStop();
}

void InputCost(cyg_addrword_t) {
    StartRadio();
    if (g_up) {
        PORT_Port* port = DIALUP_GetRecord(kPort)->portObject;
        const Bytes small = sim::pppwire::Frame(sim::pppwire::kProtoIp, Echo(0, 1, 64 - 28));
        const Bytes large = sim::pppwire::Frame(sim::pppwire::kProtoIp, Echo(0, 2, 1500 - 28));
        for (auto [frame, ns] : {std::pair{&small, &g_ns_small}, std::pair{&large, &g_ns_large}}) {
            const auto t0 = Clock::now();
            for (uint64_t i = 0; i < g_frames; ++i) {
                DIALUP_ReceiveBytes(port, frame->data(), static_cast<uint32_t>(frame->size()));
            }
            *ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / static_cast<double>(g_frames);
        }
        g_up = DIALUP_GetRecord(kPort)->state == DIALUP_UP;
    }
    StopRadio();
    plat::RequestStop();
}

bool RunWithPeer(benchmark::State& state, cyg_thread_entry_t* entry) {
    bench::PowerOn();
    plat::Board().PowerOn();
    sim::PppPeer peer;
    g_peer = &peer;
    g_up = false;
    plat::Board().uart.SetSink(kHw, [](uint8_t b) { g_peer->OnBytes(NowUs(), &b, 1); });
    const plat::RunEnd end = bench::RunOnBenchThread(entry);
    plat::Board().uart.SetSink(kHw, nullptr);
    g_peer = nullptr;
    if (!bench::CheckEnd(state, end)) return false;
    if (Db1().empty()) {
        bench::Fail(state, "the dial-up configuration could not be built");
        return false;
    }
    if (!g_up) {
        bench::Fail(state, "the link did not come up (or did not stay up)");
        return false;
    }
    return true;
}

void BM_DialupPingPayload(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    g_pings = bench::Scaled(200, 50);
    uint64_t bytes = 0;
    for (auto _ : state) {
        if (!RunWithPeer(state, &Pings)) break;
        if (g_replies != g_pings) {
            bench::Fail(state, "echo replies " + std::to_string(g_replies) + " of " + std::to_string(g_pings));
            break;
        }
        bytes += static_cast<uint64_t>(g_replies) * kPingData * 2;
    }
    state.counters["replies"] = static_cast<double>(g_replies);
    state.counters["wall_s"] = g_seconds;
    state.counters["payload_B_per_wall_s"] = g_seconds > 0 ? static_cast<double>(bytes) / g_seconds : 0;
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_DialupPingPayload)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DialupPpposInputFrame(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    g_frames = static_cast<uint64_t>(bench::Scaled(20000, 100));
    for (auto _ : state) {
        if (!RunWithPeer(state, &InputCost)) break;
    }
    state.counters["ns_per_64B_frame"] = g_ns_small;
    state.counters["ns_per_1500B_frame"] = g_ns_large;
}
BENCHMARK(BM_DialupPpposInputFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv); }
