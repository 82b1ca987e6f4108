// CoAP requests to the radio's API through PPP in fast virtual time: the
// computer (sim::PppPeer) on UART port index 1 at 115200 bit/s dials the
// radio of the dial-up configuration (0x01EC03 = 192.0.2.1), then keeps
// four confirmable GETs of time/v0 in flight, each a new message id, and
// takes the answers: the radio's PPP unit, IP stack, socket layer, the API
// frame, the CoAP layer and the time resource (clock read, payload encoded)
// all take part.
// Counters:
//   requests_per_wall_s      answered requests per wall second;
//   requests_per_virtual_s   the same per virtual second (the line's rate,
//                            about 11.5 kB/s each way, bounds it);
//   us_per_request           wall microseconds per answered request.
// A run fails when the link does not come up, an answer is not an ACK 2.05
// with a payload, or a request stays unanswered.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "api/api_frame.h"
#include "bench/bench_config.h"
#include "bench/bench_run.h"
#include "bench/bench_tasks.h"
#include "drivers/board_irq.h"
#include "drivers/board_ctrl.h"
#include "drivers/rtc.h"
#include "drivers/spibus.h"
#include "drivers/uart.h"
#include "net/dialup.h"
#include "net/ipif.h"
#include "net/ipsock.h"
#include "net/portmgr.h"
#include "net/serial_stream.h"
#include "plat/board.h"
#include "plat/kernel.h"
#include "platform/board/board_devices.h"
#include "signalling/stun/sig_stun.h"
#include "sim/coap_endpoint.h"
#include "sim/ppp_peer.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_wdog.h"
#include "system/syserr.h"
#include "tests/net/net_packets.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
namespace cw = sim::coapwire;

constexpr unsigned kHw = 0;  // hardware channel of UART port index 1
constexpr uint32_t kPort = 1;
constexpr uint32_t kRadio = nettest::Ip(192, 0, 2, 1);
constexpr uint32_t kComputer = nettest::Ip(192, 0, 2, 2);
constexpr uint16_t kComputerPort = 40000;
constexpr unsigned kInFlight = 4;
constexpr std::initializer_list<uint32_t> kTasks = {OS_TASK_CP, OS_TASK_SISCM_LOW_LATENCY, OS_TASK_PERS};

sim::PppPeer* g_peer;
bool g_up;
long g_requests;     // answers wanted
long g_answered;     // ACK 2.05 with a payload
long g_wrong;        // any other answer
uint32_t g_reports;  // error reports
double g_seconds;    // wall time of the requests
double g_virtual_s;  // virtual time of the requests

int64_t NowUs() { return static_cast<int64_t>(OS_GetTimeMs()) * 1000; }

const std::vector<uint8_t>& Db1() { return benchcfg::DialupDatabase1(); }

void CountReport(const SYSERR_EarlyReport*) { g_reports++; }

// One kernel tick: the computer's bytes onto the line, the radio's tasks.
void Step() {
    cyg_thread_delay(1);
    OS_KickWatchdog();  // no watchdog task in this boot
    const Bytes out = g_peer->Poll(NowUs());
    if (!out.empty()) plat::Board().uart.Inject(kHw, out.data(), out.size());
    bench::RunTasksUntilIdle(kTasks);
}

// The radio as the "PERS task" start leaves it: the IP stack and socket
// layer, the stream service bound to port index 1 with dial-up networking,
// the clock and the API endpoint on 192.0.2.1:5683.
void StartRadio() {
    OS_InitTaskSystem();
    bench::OpenTaskQueues({OS_TASK_CP, OS_TASK_PERS, OS_TASK_SISCM_LOW_LATENCY, OS_TASK_BUSY_BEE});
    HAL_InitBoardInterrupts();
    UART_InitAll();
    PWR_Init();
    SPIBUS_Init();
    RTC_Init();
    bench::LoadMemDatabase1(Db1());
    IPSOCK_Init(0, 1);
    IPLINK_Init();
    IPSOCK_InitSettings();
    SIG_StunResetForTest();
    SIG_InitRadioEventList();
    PORTMGR_ResetForTest();
    PORTMGR_SerialResetForTest();
    DIALUP_ResetForTest();
    DIALUP_Init(nullptr);
    PORTMGR_BindService(kPort, PORTMGR_SERIAL_FUNCTION, &PORTMGR_SerialServiceOps);
    API_Start();
    bench::RunTasksUntilIdle(kTasks);
    for (int i = 0; i < 1000 && !g_peer->ip_up(); ++i) Step();
    g_up = g_peer->ip_up() && DIALUP_GetRecord(kPort)->state == DIALUP_UP &&
           API_GetEndpointState() == API_STATE_BOUND;
}

void StopRadio() {
    PORTMGR_UnbindPort(kPort);
    for (int i = 0; i < 20; ++i) Step();
    PORTMGR_SerialResetForTest();
    PORTMGR_ResetForTest();
    bench::UnloadMemDatabases();
}

Bytes Request(uint16_t id) {
    const cw::Message m = cw::Request(cw::kCon, cw::kGet, id, {static_cast<uint8_t>(id)}, "time/v0");
    return nettest::Udp(kComputer, kComputerPort, kRadio, API_PORT, cw::Encode(m));
}

// An answer to one of the requests: an ACK 2.05 with a payload.
bool Answered(const Bytes& packet) {
    if (packet.size() < 28 || packet[9] != nettest::kProtoUdp) return false;
    const size_t at = nettest::HeaderLength(packet) + 8;
    cw::Message m;
    return cw::Decode(Bytes(packet.begin() + static_cast<long>(at), packet.end()), &m) && m.type == cw::kAck &&
           cw::CodeText(m.code) == "2.05" && !m.payload.empty();
}

void Requests(cyg_addrword_t) {
    SYSERR_SetReportSink(CountReport);
    StartRadio();
    if (g_up) {
        uint16_t id = 0;
        long sent = 0;
        g_answered = 0;
        g_wrong = 0;
        const auto t0 = Clock::now();
        const uint64_t v0 = OS_GetTimeMs();
        const long limit = g_requests * 50 + 1000;  // ticks: a request takes about 10 ms both ways
        for (long i = 0; i < limit && g_answered + g_wrong < g_requests; ++i) {
            while (sent - g_answered - g_wrong < static_cast<long>(kInFlight) && sent < g_requests) {
                if (!g_peer->SendIp(Request(++id))) break;
                ++sent;
            }
            Step();
            for (const Bytes& p : g_peer->TakeIp()) {
                if (Answered(p)) {
                    ++g_answered;
                } else {
                    ++g_wrong;
                }
            }
        }
        g_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        g_virtual_s = static_cast<double>(OS_GetTimeMs() - v0) / 1000.0;
    }
    StopRadio();
    SYSERR_SetReportSink(nullptr);
    plat::RequestStop();
}

void BM_CoapGetThroughPpp(benchmark::State& state) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    g_requests = bench::Scaled(2000, 20);
    long answered = 0;
    double seconds = 0;
    double virtual_s = 0;
    for (auto _ : state) {
        bench::PowerOn();
        plat::Board().PowerOn();
        sim::PppPeer peer;
        g_peer = &peer;
        g_up = false;
        g_reports = 0;
        plat::Board().uart.SetSink(kHw, [](uint8_t b) { g_peer->OnBytes(NowUs(), &b, 1); });
        const plat::RunEnd end = bench::RunOnBenchThread(Requests);
        plat::Board().uart.SetSink(kHw, nullptr);
        g_peer = nullptr;
        if (!bench::CheckEnd(state, end)) return;
        if (Db1().empty()) {
            bench::Fail(state, "the dial-up configuration could not be built");
            return;
        }
        if (!g_up) {
            bench::Fail(state, "the link or the API endpoint did not come up");
            return;
        }
        if (g_answered != g_requests || g_wrong != 0) {
            bench::Fail(state, "answered " + std::to_string(g_answered) + " of " + std::to_string(g_requests) +
                                   ", " + std::to_string(g_wrong) + " other answers");
            return;
        }
        if (g_reports != 0) {
            bench::Fail(state, "error reports while answering");
            return;
        }
        answered += g_answered;
        seconds += g_seconds;
        virtual_s += g_virtual_s;
    }
    state.SetItemsProcessed(answered);
    state.counters["requests_per_wall_s"] = static_cast<double>(answered) / seconds;
    state.counters["requests_per_virtual_s"] = static_cast<double>(answered) / virtual_s;
    state.counters["us_per_request"] = seconds * 1e6 / static_cast<double>(answered);
}
BENCHMARK(BM_CoapGetThroughPpp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
