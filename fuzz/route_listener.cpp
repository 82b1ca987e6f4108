// Datagrams arriving at the default-route listener's UDP port 520, from any
// neighbour, through the IP stack on a test interface, with its 180 s
// time-out running in virtual time.
//
// Input: steps of an op byte (low 2 bits the op, bits 2-3 a source from a
// table of four addresses, the rest n):
//   0  a datagram: a length byte, then that many bytes of the input
//   1  a RIP version 1 response header (2, 1, 0, 0) followed by a length
//      byte's worth of the input: the entries
//   2  virtual time runs for n x 10 s (the time-out fires past 180 s)
//   3  a listener registers (again)
// Findings: a fatal stop, a read or write outside a datagram
// (AddressSanitizer), a heap block left after a datagram, a listener
// called with an unchanged pair or with a pair other than the one the
// listener stores, a time-out longer than 180 s, and a listener that has
// left the listening state.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "board_run.h"
#include "net/ipsock.h"
#include "pers/pers_route_listener.h"
#include "system/os_heap.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "tests/net/ip_test_interface.h"

namespace {

// 0.0.0.0 and the broadcast address as sources are dropped by the stack.
constexpr uint32_t kSources[4] = {nettest::Ip(10, 0, 0, 1), nettest::Ip(192, 168, 7, 254), 0, 0xFFFFFFFF};
constexpr uint32_t kRadio = nettest::Ip(10, 0, 0, 2);
nettest::TestInterface* g_link;

const uint8_t* g_data;
size_t g_size;

struct Heard {
    bool any;
    uint32_t gateway;
    uint32_t metric;
};
Heard g_heard;

void Listener(uint32_t gateway, uint32_t metric) {
    if (g_heard.any && g_heard.gateway == gateway && g_heard.metric == metric) {
        fuzz::Finding("a listener was called with an unchanged pair");
    }
    g_heard = Heard{true, gateway, metric};
}

// Registering calls at once with the current pair, changed or not.
void Register() {
    g_heard.any = false;
    PERS_RouteAddListener(Listener);
}

uint32_t LiveBlocks() {
    OS_HeapStats heap;
    OS_HeapGetStats(&heap);
    OS_TimerStats timers;
    OS_TimerGetStats(&timers);
    return heap.live_count - timers.live - timers.deleted;
}

PERS_RouteState State() {
    PERS_RouteState s{};
    PERS_RouteGetStateForTest(&s);
    return s;
}

void Pump() {
    while (fuzz::RunCalls(OS_TASK_CP) != 0) {
    }
}

void Check() {
    const PERS_RouteState s = State();
    if (s.state != PERS_ROUTE_LISTENING) fuzz::Finding("the listener left the listening state");
    // The timer counts whole ticks and starts one more than asked.
    if (s.timer_ms > PERS_ROUTE_TIMEOUT_MS + OS_TICK_MS) fuzz::Finding("a time-out longer than 180 s");
    if (g_heard.any && (g_heard.gateway != s.gateway || g_heard.metric != s.metric)) {
        fuzz::Finding("the listener heard another pair than the one stored");
    }
}

void Deliver(const uint8_t* bytes, uint16_t length, uint32_t source) {
    const uint32_t before = LiveBlocks();
    g_link->Inject(nettest::Udp(source, PERS_ROUTE_PORT, kRadio, PERS_ROUTE_PORT,
                                std::vector<uint8_t>(bytes, bytes + length)));
    Pump();
    if (LiveBlocks() != before) fuzz::Finding("a heap block is left after a datagram");
}

void Body() {
    IPSOCK_ResetForTest();
    static nettest::TestInterface link;
    g_link = &link;
    link.sent.clear();
    link.Add(kRadio, nettest::Ip(255, 255, 255, 0), true);
    PERS_RouteResetForTest();
    PERS_RouteListenerInit();
    Pump();
    if (State().state != PERS_ROUTE_LISTENING) fuzz::Finding("the listener does not reach the listening state");
    Register();
    fuzz::Input in(g_data, g_size);
    while (in.left() > 0) {
        const uint8_t op = in.U8();
        const uint32_t source = kSources[(op >> 2) & 3];
        const uint32_t n = op >> 4;
        switch (op & 3) {
            case 0: {
                const size_t length = std::min<size_t>(in.U8(), in.left());
                // The datagram in a block of its own length, so that a read
                // past its end is seen.
                uint8_t* d = new uint8_t[length + 1];
                if (length > 0) std::memcpy(d, in.rest(), length);
                in.Skip(length);
                Deliver(d, static_cast<uint16_t>(length), source);
                delete[] d;
                break;
            }
            case 1: {
                const size_t length = std::min<size_t>(in.U8(), in.left());
                uint8_t* d = new uint8_t[length + 4];
                d[0] = 2;
                d[1] = 1;
                d[2] = 0;
                d[3] = 0;
                if (length > 0) std::memcpy(d + 4, in.rest(), length);
                in.Skip(length);
                Deliver(d, static_cast<uint16_t>(length + 4), source);
                delete[] d;
                break;
            }
            case 2:
                cyg_thread_delay(n * 10000 / OS_TICK_MS);
                Pump();
                break;
            default: Register(); break;
        }
        Check();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    spine::MapRam();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return -1;
    g_data = data;
    g_size = size;
    g_heard = Heard{};
    // Room for every step to be the longest wait.
    fuzz::RunOnBoard(Body, nullptr, 0, (3600 + 150 * static_cast<uint64_t>(size)) * 1000);
    return 0;
}
