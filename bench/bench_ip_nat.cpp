// Forwarding through the NAT: 100-byte UDP packets handed to the stack's
// input by the link they arrive on, forwarded, translated by the NAT of
// radio interface x0 and handed to the other interface's output, each way:
//   out  from the computer's point-to-point link to x0 (new source address
//        and port, entries searched by inside address and port),
//   in   answers from the peers on x0 to the computer (entries searched
//        by outside port and peer).
// The argument is the number of flows the packets cycle through (each flow
// has its own NAT entry; 32 fill the UDP table). The buffer of each packet
// is taken from the stack's pool and filled as a link's receive path does.
// Counters (bench_calls.h): packets_per_second, us_per_packet,
// instructions_per_packet. A run fails when a packet does not leave through the expected interface
// translated, or an error is reported.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_calls.h"
#include "bench/bench_run.h"
#include "net/ipstack.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/net/nat_netifs.h"

namespace {

using nattest::Bytes;

constexpr uint16_t kPacketBytes = 100;

struct Shared {
    int flows = 1;
    bool outgoing = true;
    std::vector<Bytes> packets;
};
Shared g;
bench::CallRun g_run;

nattest::Netifs g_netifs;
size_t g_next = 0;

// The outputs count what leaves, and check the translation.
err_t OutsideOutput(netif*, pbuf* p, const ip4_addr_t*) {
    uint8_t src[4];
    pbuf_copy_partial(p, src, 4, 12);
    const uint32_t a = (uint32_t{src[0]} << 24) | (uint32_t{src[1]} << 16) | (uint32_t{src[2]} << 8) | src[3];
    if (g.outgoing && a == nattest::kOutside) {
        g_run.good++;
    } else {
        g_run.wrong++;
    }
    return ERR_OK;
}
err_t InsideOutput(netif*, pbuf* p, const ip4_addr_t*) {
    uint8_t dst[4];
    pbuf_copy_partial(p, dst, 4, 16);
    const uint32_t a = (uint32_t{dst[0]} << 24) | (uint32_t{dst[1]} << 16) | (uint32_t{dst[2]} << 8) | dst[3];
    if (!g.outgoing && a == nattest::kHost) {
        g_run.good++;
    } else {
        g_run.wrong++;
    }
    return ERR_OK;
}

uint16_t InsidePort(int flow) { return static_cast<uint16_t>(20000 + flow); }

// One packet of the cycle into the stack, as its link hands it over.
void Forward() {
    const Bytes& b = g.packets[g_next];
    g_next = g_next + 1 == g.packets.size() ? 0 : g_next + 1;
    pbuf* p = pbuf_alloc(PBUF_RAW, kPacketBytes, PBUF_POOL);
    if (p == nullptr) {
        g_run.wrong++;
        return;
    }
    pbuf_take(p, b.data(), kPacketBytes);
    netif& from = g.outgoing ? g_netifs.in : g_netifs.x0;
    if (from.input(p, &from) != ERR_OK) pbuf_free(p);
}

void Body(cyg_addrword_t) {
    g_netifs.Add();
    g_netifs.x0.output = OutsideOutput;
    g_netifs.in.output = InsideOutput;
    ip_set_forwarding(1);
    ipnat_add(&g_netifs.x0, 0);
    const std::vector<uint8_t> payload(kPacketBytes - 28, 0x5A);
    // The flows' entries, made by one packet each from inside.
    for (int f = 0; f < g.flows; ++f) {
        Bytes b = nettest::Udp(nattest::kHost, InsidePort(f), nattest::kPeer, 53, payload);
        nattest::Through(true, &g_netifs.x0, b);
    }
    g.packets.clear();
    for (int f = 0; f < g.flows; ++f) {
        g.packets.push_back(
            g.outgoing ? nettest::Udp(nattest::kHost, InsidePort(f), nattest::kPeer, 53, payload)
                       : nettest::Udp(nattest::kPeer, 53, nattest::kOutside,
                                      static_cast<uint16_t>(IPNAT_FIRST_DYNAMIC_PORT + f), payload));
    }
    g_next = 0;
    bench::BeginCallRun(g_run);
    cyg_scheduler_lock();
    OS_SetContextMarker(OS_TASK_CP);
    g_run.cost = bench::TimeCalls(g_run.calls, Forward);
    OS_SetContextMarker(OS_CONTEXT_NONE);
    cyg_scheduler_unlock();
    bench::EndCallRun();
    g_netifs.Remove();
    plat::RequestStop();
}

void Run(benchmark::State& state, bool outgoing) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    g.flows = static_cast<int>(state.range(0));
    g.outgoing = outgoing;
    g_run.calls = bench::Scaled(200000);
    bench::RunTimedCalls(state, g_run, Body, "packet", "a packet was not forwarded translated");
}

void BM_NatForwardOut(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_NatForwardOut)->Arg(1)->Arg(32)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NatForwardIn(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_NatForwardIn)->Arg(1)->Arg(32)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
