// Packet data from the Tier III start to the air and back, with every
// module real except the Tier III procedures (the double), layer 2's send
// slot (a recorder the test completes) and the computer behind the radio
// (a test link into the IP stack, whose datagrams the stack forwards to
// the bearer's interface and which the ICMP errors reach):
// - the start in Tier III mode opens the link, initialises the channel
//   service and posts the options record; the procedures raise the link;
// - the first datagram sets up the channel (grant, activation, context up)
//   and is sent; the next waits in the interface's queue until the first
//   is done;
// - a pre-emption suspends the bearer; when the channel is not regained
//   within 10 s the datagram in hand is answered with host unreachable;
// - the stop closes the link, and an offer to the closed bearer is declined.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "callproc/arbiter/cp_arbiter.h"
#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/l2/dmr_l2_ops.h"
#include "dmr/packet_data/dmr_bearer.h"
#include "dmr/packet_data/dmr_link.h"
#include "dmr/packet_data/dmr_pd_service.h"
#include "dmr/services/dmr_t3_app.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_requests.h"
#include "net/ipif.h"
#include "otap/otap_bearer.h"
#include "signalling/sig_services.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/be_bytes.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_pbuf.h"
#include "system/util_standin_log.h"
#include "tests/dmr/packet_data/pd_support.h"
#include "tests/drivers/driver_support.h"
#include "tests/location/reporting/loc_test_support.h"
#include "tests/radio_hw/rf_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "tests/drivers/board_start.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_options.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"

namespace dmr_pd_scenario_test {

namespace {

using drvtest::OnBoard;

constexpr uint32_t kAddress = 0x0A000107;  // 10.0.1.7
constexpr uint32_t kPeer = 0xC0A80102;     // 192.168.1.2

using pdtest::Settle;

void Wait(uint32_t ms) {
    cyg_thread_delay((ms + 9) / 10);
    Settle();
}

// The trunked configuration with the bearer of the Tier III network on.
void Begin() {
    trktest::TrunkedConfig config;
    config.Set(DMR_BEARER_PARAM_ENABLE, trktest::kTier3Network, {1});
    config.Set(DMR_BEARER_PARAM_ADDRESS, trktest::kTier3Network, {10, 0, 1, 7});
    pdtest::InstallDatabase1(config);
    trktest::ForgetTrunkingModules();
    loctest::Reset();
    LOC_EngineStart();  // as the "PERS task" start does: the application configures reporting
    TRK_LoadNetworkRecord(trktest::kTier3Network);
    pdtest::ResetModules();
    // The application waits for the provider's options record (the case
    // starts the Tier III layer itself).
    TRKAPP_ResetBindingForTest();
    TRKAPP_StartRequest request{};
    be::Put32(request.bytes + TRKAPP_START_PROTOCOL_AT, TRKAPP_PROTOCOL_TIER3);
    TRKAPP_StartBinding(&request, 0);
}

// A UDP datagram of the computer to kPeer with a marker after the headers.
std::vector<uint8_t> Datagram(uint8_t marker) {
    std::vector<uint8_t> payload(12, 0);
    payload[0] = marker;
    return nettest::Udp(pdtest::kComputer, 5000, kPeer, 5001, payload);
}

// The computer sends: the stack forwards it to the bearer's interface.
void Output(uint8_t marker) { pdtest::Inside().Inject(Datagram(marker)); }

// The ICMP errors that reached the computer since the last call.
std::vector<std::vector<uint8_t>> Errors() { return pdtest::Inside().Take(); }

// The last send job's request and the marker of the datagram it carries.
DMR_PdSendRequest LastSend() {
    uint8_t job[36] = {};
    T3_PdJobsForTest(T3_PD_JOB_SEND, job);
    DMR_PdSendRequest request;
    std::memcpy(&request, job, sizeof request);
    return request;
}
uint8_t Marker(const DMR_PdSendRequest& request) { return request.length > 28 ? request.data.get()[28] : 0; }

// Layer 2's send slot: the data transfer's sends wait here until the test
// completes the last one.
struct L2Send {
    uint16_t channel;
    uint32_t type;
    uint16_t handle;
    DMR_L2Completion* completion;
};
std::vector<L2Send> g_l2Sends;
uint16_t RecordL2Send(uint16_t channel, uint32_t type, uint8_t, uint32_t, UTIL_Pbuf* payload, uint8_t,
                      const DMR_L2BurstTime*, uint32_t, uint32_t, const DMR_L2DataContext*,
                      DMR_L2Completion* completion) {
    UTIL_PbufFreeChain(payload);
    g_l2Sends.push_back({channel, type, static_cast<uint16_t>(0x100 + g_l2Sends.size()), completion});
    return g_l2Sends.back().handle;
}
void CompleteL2Send(uint32_t status) {
    const L2Send s = g_l2Sends.back();
    s.completion(s.channel, s.type, s.handle, status);
}

// A second packet-data client of the channel service that only listens.
void Ignore(const void*) {}
const DMR_PdClientOps kListener{Ignore, Ignore, Ignore, Ignore, Ignore};
uint8_t g_listenerSlot = DMR_PD_NO_SLOT;

TEST(DmrPacketDataScenario, FromTheTier3StartToHostUnreachableAfterAPreemption) {
    const auto r = OnBoard([] {
        Begin();
        boardstart::InitTaskQueue(OS_TASK_BUSY_BEE);  // the deferred start of acquisition waits there
        DMR_L2OpsResetForTest();
        const_cast<DMR_L2Ops*>(DMR_L2CurrentOps())->send = RecordL2Send;
        g_l2Sends.clear();

        // The trunked application starts Tier III (protocol mode 2).
        std::array<uint8_t, T3_START_BLOCK_BYTES> block{};
        be::Put32(block.data() + 8, 2);
        T3_AppPostStart(block.data());
        Settle();
        EXPECT_EQ(TRK_GetActiveProtocol(), 2);
        EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE) << "call control started";
        ASSERT_EQ(TRKAPP_IsRunning(), 1u);
        EXPECT_EQ(TRKAPP_GetOptionsRecord()->reportDataOps.get(), static_cast<const void*>(&T3_StatusOps));
        ASSERT_EQ(T3_LinkSlotForTest(), 0);
        EXPECT_TRUE(LINK_InUseForTest(0));
        EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_IDLE);
        EXPECT_EQ(T3_DataListenersForTest(), 3u) << "channel service initialised beside the two offer listeners";
        const DMR_PdRegistration listener{&g_listenerSlot, [] {}};
        DMR_PdSvcPostRegister(&kListener, &listener);

        // The procedures want the link: the interface comes up as the default.
        T3_LinkRequest(1);
        Settle();
        EXPECT_EQ(T3_LinkStateForTest(), T3_LINK_UP);
        const uint16_t index = DMR_BearerInterface();
        EXPECT_TRUE(IPIF_IsUp(index));
        const netif* n = IPLINK_GetNetif(index);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(lwip_ntohl(ip4_addr_get_u32(netif_ip4_addr(n))), kAddress);
        EXPECT_EQ(n->mtu, 200);
        EXPECT_EQ(netif_default, n);

        // The first datagram sets up the channel and goes to the send job.
        Output(1);
        Settle();
        EXPECT_EQ(DMR_PdArbGetState(), DMR_PD_ARB_ACTIVE);
        EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_ACTIVATE, nullptr), 1u);
        EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_SEND, nullptr), 0u);
        T3_DeliverStateForTest(0);  // context up
        Settle();
        EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_CONNECTED);
        DMR_PdSendRequest sent = LastSend();
        EXPECT_EQ(sent.destination, DMR_PD_IP_GATEWAY);
        EXPECT_EQ(sent.sendOptions, 2 | 4) << "options A 0 and B 1 of the configuration";
        EXPECT_EQ(sent.length, 40);
        EXPECT_EQ(Marker(sent), 1);

        EXPECT_EQ(std::memcmp(sent.data.get() + 12, Datagram(1).data() + 12, 8), 0) << "the computer's addresses";

        // The second waits in the interface until the first is sent.
        Output(2);
        Settle();
        EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_SEND, nullptr), 1u);
        ASSERT_EQ(g_l2Sends.size(), 1u);
        EXPECT_EQ(g_l2Sends[0].type, DMR_L2_SVC_IP);
        CompleteL2Send(DMR_L2_STATUS_DONE);
        Settle();
        ASSERT_EQ(T3_PdJobsForTest(T3_PD_JOB_SEND, nullptr), 2u);
        sent = LastSend();
        EXPECT_EQ(Marker(sent), 2);
        EXPECT_TRUE(Errors().empty());

        // A higher-priority user takes the channel while the second is in
        // flight: the bearer is suspended and gives the channel up.
        CP_ArbiterClient other{};
        CP_ArbiterRegister(&other, [](uint32_t*) {}, [](uint32_t*) {}, [](uint32_t*) {}, 9);
        CP_ArbiterRequest(&other, 7);
        Settle();
        EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_SUSPENDED);
        EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_RELEASE, nullptr), 1u);
        T3_DeliverStateForTest(1);  // the context ends; the send fails
        Settle();
        EXPECT_TRUE(DMR_BearerHasCurrent()) << "kept for the regained channel";
        EXPECT_TRUE(Errors().empty());

        // Not regained within 10 s: host unreachable to the computer, the
        // request withdrawn.
        Wait(DMR_BEARER_YIELD_MS - 100);
        EXPECT_TRUE(Errors().empty());
        Wait(200);
        const std::vector<std::vector<uint8_t>> errors = Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(nettest::IcmpTypeCode(errors[0]), 0x0301);
        EXPECT_EQ(nettest::Src(errors[0]), kAddress);
        EXPECT_EQ(nettest::Dst(errors[0]), pdtest::kComputer);
        EXPECT_EQ(nettest::Dst(nettest::Quoted(errors[0])), kPeer);
        EXPECT_TRUE(nettest::ChecksumsValid(errors[0]));
        EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_IDLE);
        EXPECT_FALSE(DMR_BearerHasCurrent());
        CP_ArbiterRelease(&other);
        Settle();
        EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_ACTIVATE, nullptr), 1u) << "no new channel without data";

        // The application stops the stack (the record's stop): the link
        // closes; an offer now is declined.
        TRKAPP_StopForState(TRKAPP_BIND_STOPPING, 0);
        Settle();
        EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_CLOSED);
        EXPECT_FALSE(LINK_InUseForTest(0));
        EXPECT_EQ(IPLINK_GetNetif(index), nullptr);
        EXPECT_EQ(TRKAPP_GetBindingState(), TRKAPP_BIND_IDLE) << "the application heard that the stack stopped";
        const uint32_t before = T3_OfferAnswersForTest(nullptr, nullptr);
        T3_DeliverOfferForTest(1, 0, DMR_PD_IP_GATEWAY, 0x44);
        Settle();
        uint32_t number = 0;
        uint32_t accept = 1;
        ASSERT_EQ(T3_OfferAnswersForTest(&number, &accept), before + 1);
        EXPECT_EQ(number, 0x44u);
        EXPECT_EQ(accept, 0u) << "declined";
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace dmr_pd_scenario_test
