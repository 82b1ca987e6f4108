// One IP datagram of 1500 bytes through the DMR packet-data bearer, each
// way, with the channel already set up: out, a computer's datagram arrives
// on the inside link, the IP stack forwards it to the bearer's interface,
// which hands a copy to the bearer's link output (holder copy); the bearer
// sends it through the channel service to the Tier III double, the send
// completes and the interface is told it is ready; in, a received chain is
// copied into a stack buffer and input, and the stack forwards it to the
// computer. The "CP task" and "PERS task" queues are run by the benchmark
// thread. Counters:
//   us_per_datagram            wall microseconds per datagram;
//   instructions_per_datagram  (where the host allows the counter).
// A run fails when a datagram is not sent or delivered once, or an ICMP
// error reaches the computer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "bench/bench_radio.h"
#include "bench/bench_run.h"
#include "callproc/arbiter/cp_arbiter.h"
#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/packet_data/dmr_bearer.h"
#include "dmr/packet_data/dmr_link.h"
#include "dmr/packet_data/dmr_pd_service.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_requests.h"
#include "lwip/init.h"
#include "lwip/ip4.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "net/ipif.h"
#include "net/ipstack.h"
#include "plat/board.h"
#include "platform/board/board_devices.h"
#include "signalling/sig_services.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_pbuf.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"
#include "trunking/core/trk_network.h"

namespace {

std::vector<uint8_t> g_datagram;  // from the computer to the peer
std::vector<uint8_t> g_received;  // from the peer to the computer

constexpr uint16_t kBytes = 1500;
constexpr uint32_t kPeer = 0xC0A80009;
constexpr uint32_t kLink = 0xC0A80701;      // 192.168.7.1: the radio's end of the inside link
constexpr uint32_t kComputer = 0xC0A80702;  // 192.168.7.2: the computer

ip4_addr_t Addr(uint32_t value) {
    ip4_addr_t a;
    ip4_addr_set_u32(&a, lwip_htonl(value));
    return a;
}

// The inside link to the computer: what reaches the computer is counted.
netif g_inside;
uint32_t g_delivered;  // packets other than ICMP
uint32_t g_icmp;

err_t InsideOutput(netif*, pbuf* p, const ip4_addr_t*) {
    uint8_t protocol = 0;
    pbuf_copy_partial(p, &protocol, 1, 9);
    (protocol == 1 ? g_icmp : g_delivered)++;
    return ERR_OK;
}

err_t InsideInit(netif* n) {
    n->output = InsideOutput;
    n->mtu = 1500;
    n->flags = NETIF_FLAG_LINK_UP;
    return ERR_OK;
}

// The stack as at start-up, with forwarding on and the inside link up.
void StartStack() {
    netif_list = nullptr;
    netif_default = nullptr;
    lwip_init();
    IPLINK_Init();
    ip_set_forwarding(1);
    g_inside = netif{};
    const ip4_addr_t a = Addr(kLink), m = Addr(0xFFFFFFFF), g = Addr(kComputer);
    netif_add(&g_inside, &a, &m, &g, nullptr, InsideInit, ip4_input);
    netif_set_up(&g_inside);
    g_delivered = 0;
    g_icmp = 0;
}

void FromComputer() {
    pbuf* p = pbuf_alloc(PBUF_RAW, kBytes, PBUF_RAM);
    if (p == nullptr) return;
    pbuf_take(p, g_datagram.data(), kBytes);
    g_inside.input(p, &g_inside);
}

// The trunked configuration with the bearer of network 0 on, MTU 1500.
const std::vector<uint8_t>& Database1() {
    static std::vector<uint8_t> image;
    if (image.empty()) {
        codeplug::Config config;
        std::vector<std::string> errors;
        codeplug::ParseConfig(codeplug::EmbeddedTrunkedConfig(), codeplug::BuiltInSchema(), config, errors);
        auto set = [&config](uint32_t id, std::vector<uint32_t> values) {
            config.tables[id >> 16][id >> 8 & 0xFF].cells[{id & 0xFF, 0}] = std::move(values);
        };
        set(DMR_BEARER_PARAM_ENABLE, {1});
        set(DMR_BEARER_PARAM_ADDRESS, {10, 1, 2, 3});
        set(DMR_BEARER_PARAM_MTU, {kBytes});
        image = codeplug::ConfigDatabaseImage(config, 1);
    }
    return image;
}

void Settle() {
    while (benchradio::RunQueue(OS_TASK_PERS) + benchradio::RunQueue(OS_TASK_CP) != 0) {
    }
}

void NoUpResult(uint8_t, uint32_t, uint32_t) {}
void NoDownDone(uint8_t) {}
const LINK_ClientCallbacks kUser{NoUpResult, NoDownDone, nullptr, nullptr};

void OneOut() {
    FromComputer();
    Settle();
    T3_DeliverSendResultForTest(0);
    Settle();
}

void OneIn() {
    UTIL_Pbuf* chain = UTIL_PbufAllocCopy(g_received.data(), kBytes);
    uint8_t answer = 1;
    DMR_BearerOnReceive(6, 0, 0x00ABCDEF, 0x000123, chain, 0, nullptr, nullptr, &answer);
    Settle();
}

bool g_failed;
double g_seconds;
int64_t g_instructions;
long g_calls;
void (*g_one)();

// Boots, opens the bearer, sets up the channel with a first datagram, then
// times g_calls datagrams of g_one.
void Run(cyg_addrword_t) {
    OS_InitTaskSystem();
    for (uint32_t id : {OS_TASK_CP, OS_TASK_PERS}) {
        const OS_TaskRecord* row = OS_GetTaskRecord(id);
        OS_QueueInit(OS_GetTaskQueue(id), row->pool.get(), row->pool_units, 0, 0, 0);
    }
    TRK_SetCurrentNetwork(0);
    CP_ArbiterResetForTest();
    SIG_StunResetForTest();
    SIG_InitRadioEventList();
    DMR_L2DataLinkResetForTest();
    DMR_L2DataLinkReset();
    DMR_PdSvcResetForTest();
    DMR_BearerResetForTest();
    LINK_ResetForTest();
    StartStack();
    T3_PdDoubleResetForTest();
    const DMR_PdT3Callbacks t3{T3_PdSendJob, T3_PdActivateJob, T3_PdReleaseJob};
    DMR_PdSvcPostInit(&t3);
    LINK_Up(LINK_Open(LINK_TYPE_DMR_BEARER, &kUser, 0));
    Settle();
    FromComputer();
    Settle();
    T3_DeliverStateForTest(0);
    Settle();
    T3_DeliverSendResultForTest(0);
    Settle();
    g_failed = DMR_BearerGetState() != DMR_BEARER_CONNECTED;
    const uint32_t sendsBefore = T3_PdJobsForTest(T3_PD_JOB_SEND, nullptr);
    const uint32_t inputsBefore = g_delivered;
    const bench::CallCost cost = bench::TimeCalls(g_calls, g_one);
    const uint32_t sends = T3_PdJobsForTest(T3_PD_JOB_SEND, nullptr) - sendsBefore;
    const uint32_t inputs = g_delivered - inputsBefore;
    const uint32_t expected = static_cast<uint32_t>(g_calls);
    g_failed = g_failed || g_icmp != 0 ||
               (g_one == OneOut ? sends != expected || inputs != 0 : inputs != expected || sends != 0);
    g_seconds = cost.seconds;
    g_instructions = cost.instructions;
    DMR_BearerResetForTest();
    netif_list = nullptr;
    netif_default = nullptr;
    IPLINK_Init();
    plat::RequestStop();
}

void RunDatagrams(benchmark::State& state, void (*one)()) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    // Experimental protocol 253 with a sound header: the stack forwards
    // it as it is.
    for (auto [d, from, to] : {std::tuple{&g_datagram, kComputer, kPeer}, std::tuple{&g_received, kPeer, kComputer}}) {
        d->assign(kBytes, 0x5A);
        uint8_t* h = d->data();
        h[0] = 0x45;
        h[1] = 0;
        be::Put16(h + 2, kBytes);
        be::Put32(h + 4, 0);
        h[8] = 64;
        h[9] = 253;
        be::Put16(h + 10, 0);
        be::Put32(h + 12, from);
        be::Put32(h + 16, to);
        uint32_t sum = 0;
        for (int i = 0; i < 20; i += 2) sum += be::Get16(h + i);
        while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
        be::Put16(h + 10, static_cast<uint16_t>(~sum));
    }
    g_calls = bench::Scaled(2000);
    g_one = one;
    double total = 0;
    int64_t instructions = 0;
    for (auto _ : state) {
        bench::PowerOn();
        plat::Board().PowerOn();
        bench::LoadMemDatabase1(Database1());
        g_failed = true;
        const plat::RunEnd end = bench::RunOnBenchThread(Run);
        bench::UnloadMemDatabases();
        if (!bench::CheckEnd(state, end)) return;
        if (g_failed) {
            bench::Fail(state, "a datagram was not carried once, or was answered with an ICMP error");
            return;
        }
        total += g_seconds;
        instructions = instructions < 0 || g_instructions < 0 ? -1 : instructions + g_instructions;
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(g_calls);
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["us_per_datagram"] = total * 1e6 / n;
    if (instructions >= 0) state.counters["instructions_per_datagram"] = static_cast<double>(instructions) / n;
}

void BM_BearerDatagramOut(benchmark::State& state) { RunDatagrams(state, OneOut); }
BENCHMARK(BM_BearerDatagramOut)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BearerDatagramIn(benchmark::State& state) { RunDatagrams(state, OneIn); }
BENCHMARK(BM_BearerDatagramIn)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
