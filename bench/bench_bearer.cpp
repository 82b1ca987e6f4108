// One IP datagram of 1500 bytes through the DMR packet-data bearer, each
// way, with the channel already set up: out, the interface hands it to the
// bearer's link output (holder copy), the bearer sends it through the
// channel service to the Tier III double, the send completes and the
// interface is told it is ready; in, a received chain is copied, turned
// into an IP-stack datagram, taught to ARP and input. The "CP task" and
// "PERS task" queues are run by the benchmark thread. Counters:
//   us_per_datagram            wall microseconds per datagram;
//   instructions_per_datagram  (where the host allows the counter).
// A run fails when a datagram is not sent or input once, or is answered
// with an ICMP error.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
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
#include "net/ipif.h"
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

constexpr uint16_t kBytes = 1500;
constexpr uint32_t kAddress = 0x0A010203;
constexpr uint32_t kPeer = 0xC0A80009;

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

std::vector<uint8_t> g_datagram;

void OneOut() {
    IPIF_OutputForTest(DMR_BearerInterface(), g_datagram.data(), kBytes);
    Settle();
    T3_DeliverSendResultForTest(0);
    Settle();
}

void OneIn() {
    UTIL_Pbuf* chain = UTIL_PbufAllocCopy(g_datagram.data(), kBytes);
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
    IPIF_ResetForTest();
    T3_PdDoubleResetForTest();
    const DMR_PdT3Callbacks t3{T3_PdSendJob, T3_PdActivateJob, T3_PdReleaseJob};
    DMR_PdSvcPostInit(&t3);
    LINK_Up(LINK_Open(LINK_TYPE_DMR_BEARER, &kUser, 0));
    Settle();
    IPIF_OutputForTest(DMR_BearerInterface(), g_datagram.data(), kBytes);
    Settle();
    T3_DeliverStateForTest(0);
    Settle();
    T3_DeliverSendResultForTest(0);
    Settle();
    g_failed = DMR_BearerGetState() != DMR_BEARER_CONNECTED;
    const uint32_t sendsBefore = T3_PdJobsForTest(T3_PD_JOB_SEND, nullptr);
    const uint32_t inputsBefore = IPIF_InputCountForTest();
    const bench::CallCost cost = bench::TimeCalls(g_calls, g_one);
    const uint32_t sends = T3_PdJobsForTest(T3_PD_JOB_SEND, nullptr) - sendsBefore;
    const uint32_t inputs = IPIF_InputCountForTest() - inputsBefore;
    const uint32_t expected = static_cast<uint32_t>(g_calls);
    g_failed = g_failed || IPIF_IcmpCountForTest() != 0 ||
               (g_one == OneOut ? sends != expected || inputs != 0 : inputs != expected || sends != 0) ||
               !IPIF_LinkReadyForTest(DMR_BearerInterface());
    g_seconds = cost.seconds;
    g_instructions = cost.instructions;
    DMR_BearerResetForTest();
    IPIF_ResetForTest();
    plat::RequestStop();
}

void RunDatagrams(benchmark::State& state, void (*one)()) {
    static bool board = plat::SetUpBoard(nullptr);
    (void)board;
    g_datagram.assign(kBytes, 0x5A);
    g_datagram[0] = 0x45;
    be::Put16(g_datagram.data() + 2, kBytes);
    be::Put32(g_datagram.data() + 12, kAddress);
    be::Put32(g_datagram.data() + 16, kPeer);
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
