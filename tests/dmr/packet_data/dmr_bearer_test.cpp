// The packet-data bearer between the IP interfaces and the real channel
// service, arbiter and Tier III double: opening with the bearer off or on,
// the first datagram setting up the channel, refusals and failed sends
// answered with host unreachable, pre-emption (kept datagram, yield timer),
// the idle release, received datagrams, and the link registry's checks.
// The datagrams come from a computer on the inside link and are forwarded
// by the IP stack to the bearer's interface; the ICMP errors the bearer
// causes reach that computer.
#include "dmr/packet_data/dmr_bearer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "callproc/arbiter/cp_arbiter.h"
#include "callproc/context/cp_nat_rules.h"
#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/packet_data/dmr_link.h"
#include "dmr/packet_data/dmr_pd_service.h"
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
#include "tests/radio_hw/rf_support.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_network.h"

namespace dmr_bearer_test {

namespace {

using drvtest::OnBoard;

constexpr uint32_t kAddress = 0x0A010203;  // 10.1.2.3
constexpr uint32_t kPeer = 0xC0A80009;     // 192.168.0.9
using pdtest::kComputer;

std::string g_log;  // what the link's user heard, in order
std::vector<uint32_t> g_icmp;  // ICMP error kinds the computer got, in order

void Note(const std::string& s) { g_log += s + ' '; }
void OnUp(uint8_t slot, uint32_t failed, uint32_t address) {
    Note("U" + std::to_string(slot) + "," + std::to_string(failed) + "," + std::to_string(address));
}
void OnDown(uint8_t slot) { Note("D" + std::to_string(slot)); }
const LINK_ClientCallbacks kUser{OnUp, OnDown, nullptr, nullptr};

using pdtest::Report;

std::string Drain() {
    pdtest::Settle();
    std::string s = g_log;
    g_log.clear();
    return s;
}

// Virtual time passes (10 ms ticks), then the posted work runs.
void Wait(uint32_t ms) {
    cyg_thread_delay((ms + 9) / 10);
    Drain();
}

// Database 1: the trunked configuration with the bearer of network 0 on
// at kAddress, then the case's edits.
void LoadConfig(bool enabled, const std::function<void(trktest::TrunkedConfig&)>& edit) {
    trktest::TrunkedConfig config;
    config.Set(DMR_BEARER_PARAM_ENABLE, 0, {enabled ? 1u : 0u});
    config.Set(DMR_BEARER_PARAM_ADDRESS, 0, {10, 1, 2, 3});
    if (edit) edit(config);
    pdtest::InstallDatabase1(config);
    TRK_SetCurrentNetwork(trktest::kTier3Network);
}

// Everything reset, the channel service initialised, the bearer opened
// through the registry and brought up.
uint8_t g_slot = LINK_NO_SLOT;
void Begin(bool enabled = true, const std::function<void(trktest::TrunkedConfig&)>& edit = {}) {
    LoadConfig(enabled, edit);
    pdtest::ResetModules();
    g_log.clear();
    g_icmp.clear();
    const DMR_PdT3Callbacks t3{T3_PdSendJob, T3_PdActivateJob, T3_PdReleaseJob};
    DMR_PdSvcPostInit(&t3);
    g_slot = LINK_Open(LINK_TYPE_DMR_BEARER, &kUser, 0);
    EXPECT_EQ(g_slot, 0);
    LINK_Up(g_slot);
    EXPECT_EQ(Drain(), "U0," + std::to_string(enabled ? 0 : 1) + "," + std::to_string(enabled ? kAddress : 0) + " ");
}

// An IPv4 datagram from the computer to kPeer (an experimental protocol)
// with a marker byte after the header.
std::vector<uint8_t> Datagram(uint8_t marker, uint16_t length = 28, uint32_t source = kComputer,
                              uint32_t destination = kPeer) {
    std::vector<uint8_t> body(length - 20u, 0);
    body[0] = marker;
    return nettest::Ipv4({source, destination, 253, 64}, body);
}

// The same as forwarded by the stack: one hop less.
std::vector<uint8_t> Forwarded(std::vector<uint8_t> d) {
    d[8]--;
    nettest::FixChecksums(d);
    return d;
}

// The computer sends a datagram: the stack forwards it to the bearer's
// interface.
void Output(uint8_t marker) { pdtest::Inside().Inject(Datagram(marker)); }

// The marker of the datagram in the last send job (its data is still the
// bearer's while the send is in flight).
uint8_t SentMarker() {
    uint8_t job[36];
    if (T3_PdJobsForTest(T3_PD_JOB_SEND, job) == 0) return 0;
    DMR_PdSendRequest request;
    std::memcpy(&request, job, sizeof request);
    return request.length > 20 ? request.data.get()[20] : 0;
}

// The kinds of the ICMP errors that reached the computer so far (each
// from the bearer's interface, about a datagram to kPeer).
std::vector<uint32_t> IcmpKinds() {
    for (const std::vector<uint8_t>& p : pdtest::Inside().Take()) {
        EXPECT_TRUE(nettest::ChecksumsValid(p));
        EXPECT_EQ(nettest::Src(p), kAddress);
        EXPECT_EQ(nettest::Dst(p), kComputer);
        EXPECT_EQ(nettest::Dst(nettest::Quoted(p)), kPeer);
        switch (nettest::IcmpTypeCode(p)) {
            case 0x0300: g_icmp.push_back(IPIF_ICMP_NET_UNREACHABLE); break;
            case 0x0301: g_icmp.push_back(IPIF_ICMP_HOST_UNREACHABLE); break;
            case 0x0400: g_icmp.push_back(IPIF_ICMP_SOURCE_QUENCH); break;
            case 0x0B00: g_icmp.push_back(IPIF_ICMP_TIME_EXCEEDED); break;
            default: ADD_FAILURE() << "not an ICMP error"; break;
        }
    }
    return g_icmp;
}


// The first datagram while idle: registration, grant, activation and the
// context up; the held datagram goes to the send job.
void ConnectWith(uint8_t marker) {
    Output(marker);
    Drain();
    EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_CONNECTING);
    EXPECT_EQ(DMR_BearerHeldCount(), 1u);
    EXPECT_EQ(DMR_BearerClientSlot(), 0);
    EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_ACTIVATE, nullptr), 1u);
    EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_SEND, nullptr), 0u);
    T3_DeliverStateForTest(0);
    Drain();
    EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_CONNECTED);
    EXPECT_EQ(SentMarker(), marker);
}

// A higher-priority owner of the shared channel.
CP_ArbiterClient g_other{};
void OtherTakesTheChannel() {
    g_other = CP_ArbiterClient{};
    CP_ArbiterRegister(&g_other, [](uint32_t*) {}, [](uint32_t*) {}, [](uint32_t*) {}, 9);
    CP_ArbiterRequest(&g_other, 7);
    Drain();
}

TEST(DmrBearer, DisabledTakesASlotButNoInterface) {
    const auto r = OnBoard([] {
        Begin(false);
        EXPECT_TRUE(LINK_InUseForTest(0));
        EXPECT_EQ(IPLINK_GetNetif(0), nullptr);
        EXPECT_EQ(netif_default, nullptr);
        EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_CLOSED);
        LINK_Down(g_slot);
        EXPECT_EQ(Drain(), "D0 ");
        LINK_Close(g_slot);
        EXPECT_EQ(Drain(), "");
        EXPECT_FALSE(LINK_InUseForTest(0));
        otaptest::TakeBearerEvents();
        EXPECT_EQ(otaptest::BearerEvents().size(), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(DmrBearer, OpenConfiguresTheInterfaceAndOtapHearsOnlyOfAProfile) {
    struct Case {
        uint32_t profileSet;
        uint32_t profile;
        uint32_t events;  // bearer up and down
    };
    for (const Case c : {Case{1, 7, 2}, Case{0, 7, 0}, Case{1, 0xFFFF, 0}}) {
        SCOPED_TRACE(c.profileSet * 100000 + c.profile);
        const auto r = OnBoard([c] {
            Begin(true, [c](trktest::TrunkedConfig& config) {
                config.Set(DMR_BEARER_PARAM_OTAP_SET, 0, {c.profileSet});
                config.Set(DMR_BEARER_PARAM_OTAP_PROFILE, 0, {c.profile});
                config.Set(DMR_BEARER_PARAM_MTU, 0, {576});
            });
            const uint16_t index = DMR_BearerInterface();
            const netif* n = IPLINK_GetNetif(index);
            ASSERT_NE(n, nullptr);
            EXPECT_TRUE(IPIF_IsUp(index));
            EXPECT_EQ(lwip_ntohl(ip4_addr_get_u32(netif_ip4_addr(n))), kAddress);
            EXPECT_EQ(ip4_addr_get_u32(netif_ip4_netmask(n)), 0u);
            EXPECT_EQ(n->mtu, 576);
            EXPECT_EQ(netif_default, n);
            EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_IDLE);
            LINK_Down(g_slot);
            EXPECT_EQ(Drain(), "D0 ");
            EXPECT_FALSE(IPIF_IsUp(index));
            otaptest::TakeBearerEvents();
            ASSERT_EQ(otaptest::BearerEvents().size(), c.events);
            if (c.events != 0) {
                const otaptest::BearerEvent* up = &otaptest::BearerEvents()[0];
                EXPECT_EQ(up->up, 1);
                EXPECT_EQ(up->bearerId, kAddress);
                EXPECT_EQ(up->record.kind, 1);
                EXPECT_EQ(up->record.sizeLimit, 200);
                EXPECT_EQ(up->record.rate, 4800u);
                EXPECT_EQ(up->record.metric, 3u);
                EXPECT_EQ(up->record.profile, c.profile);
                EXPECT_EQ(otaptest::BearerEvents()[1].up, 0);
                EXPECT_EQ(otaptest::BearerEvents()[1].bearerId, kAddress);
            }
            // Close removes the interface and frees the registry slot.
            LINK_Close(g_slot);
            Drain();
            EXPECT_EQ(IPLINK_GetNetif(index), nullptr);
            EXPECT_FALSE(LINK_InUseForTest(g_slot));
            EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_CLOSED);
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

TEST(DmrBearer, FirstDatagramConnectsIsSentAndTheNextFollowsAfterReady) {
    const auto r = OnBoard([] {
        Begin();
        ConnectWith(1);
        uint8_t job[36];
        ASSERT_EQ(T3_PdJobsForTest(T3_PD_JOB_SEND, job), 1u);
        DMR_PdSendRequest request;
        std::memcpy(&request, job, sizeof request);
        EXPECT_EQ(request.kind, 1u);
        EXPECT_EQ(request.destination, DMR_PD_IP_GATEWAY);
        EXPECT_EQ(request.three, 3u);
        EXPECT_EQ(request.sendOptions, 2 | 4);  // option A 0, option B 1
        EXPECT_EQ(request.eight, 8);
        EXPECT_EQ(request.length, 28);
        // The computer's datagram as forwarded: no NAT, its own source.
        EXPECT_EQ(std::memcmp(request.data.get(), Forwarded(Datagram(1)).data(), 28), 0);
        // A second datagram waits in the interface while one is in flight.
        Output(2);
        Drain();
        EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_SEND, nullptr), 1u);
        // Sent: ready, and the waiting one goes out at once on the channel.
        T3_DeliverSendResultForTest(0);
        Drain();
        EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_SEND, nullptr), 2u);
        EXPECT_EQ(SentMarker(), 2);
        T3_DeliverSendResultForTest(0);
        Drain();
        EXPECT_FALSE(DMR_BearerHasCurrent());
        EXPECT_EQ(DMR_BearerHeldCount(), 0u);
        EXPECT_TRUE(IcmpKinds().empty());
        EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_ACTIVATE, nullptr), 1u);
        // The interface was told: the next one goes to the channel at once.
        Output(3);
        Drain();
        EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_SEND, nullptr), 3u);
        EXPECT_EQ(SentMarker(), 3);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The source address and port and the first payload byte of the UDP
// datagram in the last send job.
struct SentUdp {
    uint32_t source;
    uint16_t port;
    uint8_t marker;
};
SentUdp LastUdp() {
    uint8_t job[36];
    if (T3_PdJobsForTest(T3_PD_JOB_SEND, job) == 0) return {};
    DMR_PdSendRequest request;
    std::memcpy(&request, job, sizeof request);
    if (request.length < 29) return {};
    const uint8_t* d = request.data.get();
    return {be::Get32(d + 12), be::Get16(d + 20), d[28]};
}

TEST(DmrBearer, NatTranslatesTheComputersTrafficAgainAfterDownAndUp) {
    const auto r = OnBoard([] {
        // NAT configuration 5 (no port forwards are configured).
        Begin(true, [](trktest::TrunkedConfig& config) { config.Set(DMR_BEARER_PARAM_NAT, 0, {5}); });
        auto udp = [](uint8_t marker) {
            pdtest::Inside().Inject(nettest::Udp(kComputer, 1024, kPeer, 7, {marker}));
            Drain();
        };
        udp(1);
        T3_DeliverStateForTest(0);
        Drain();
        ASSERT_EQ(DMR_BearerGetState(), DMR_BEARER_CONNECTED);
        SentUdp sent = LastUdp();
        EXPECT_EQ(sent.marker, 1);
        EXPECT_EQ(sent.source, kAddress) << "the computer's datagram leaves with the radio's address";
        EXPECT_EQ(sent.port, 49152);
        T3_DeliverSendResultForTest(0);
        Drain();
        // Down makes the NAT forget the interface; up sets it up again.
        LINK_Down(g_slot);
        EXPECT_EQ(Drain(), "D0 ");
        LINK_Up(g_slot);
        EXPECT_EQ(Drain(), "U0,0," + std::to_string(kAddress) + " ");
        EXPECT_EQ(Report(IPIF_ERR_NAT_AGAIN), nullptr) << "set up once per up";
        udp(2);
        sent = LastUdp();
        EXPECT_EQ(sent.marker, 2);
        EXPECT_EQ(sent.source, kAddress);
        EXPECT_EQ(sent.port, 49152);
        // Closing removes the interface and its NAT (none outlives the test).
        LINK_Close(g_slot);
        Drain();
        EXPECT_EQ(IPLINK_GetNetif(0), nullptr);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(DmrBearer, RefusedChannelOrFailedSendAnswersHostUnreachable) {
    const auto r = OnBoard([] {
        Begin();
        // Refused: another owner holds the channel.
        OtherTakesTheChannel();
        Output(1);
        Drain();
        EXPECT_EQ(IcmpKinds(), std::vector<uint32_t>{IPIF_ICMP_HOST_UNREACHABLE});
        EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_IDLE);
        EXPECT_EQ(DMR_BearerHeldCount(), 0u);
        CP_ArbiterRelease(&g_other);
        Drain();
        // Connected, a failed send is answered and the link is ready again.
        ConnectWith(2);
        T3_DeliverSendResultForTest(9);
        Drain();
        EXPECT_EQ(IcmpKinds(), (std::vector<uint32_t>{IPIF_ICMP_HOST_UNREACHABLE, IPIF_ICMP_HOST_UNREACHABLE}));
        EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_CONNECTED);
        EXPECT_FALSE(DMR_BearerHasCurrent());
        // The interface was told: the next one goes to the channel at once.
        Output(3);
        Drain();
        EXPECT_EQ(SentMarker(), 3);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(DmrBearer, RegistrationWithoutASlotClosesAndLaterDatagramsAreAnsweredAtOnce) {
    const auto r = OnBoard([] {
        Begin();
        // Two other clients fill the service's table.
        uint8_t a = 0, b = 0;
        const DMR_PdRegistration ra{&a, nullptr};
        const DMR_PdRegistration rb{&b, nullptr};
        static const DMR_PdClientOps kNone{};
        DMR_PdSvcPostRegister(&kNone, &ra);
        DMR_PdSvcPostRegister(&kNone, &rb);
        Drain();
        // The first datagram finds no slot: reported, closed, answered; the
        // queued second one follows and is answered at once.
        Output(1);
        Output(2);
        Drain();
        EXPECT_NE(Report(271), nullptr);
        EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_CLOSED);
        EXPECT_EQ(IcmpKinds(), (std::vector<uint32_t>{IPIF_ICMP_HOST_UNREACHABLE, IPIF_ICMP_HOST_UNREACHABLE}));
        Output(3);
        Drain();
        EXPECT_EQ(IcmpKinds().size(), 3u);
        Output(4);
        Drain();
        EXPECT_EQ(IcmpKinds().size(), 4u);
        // Closed, an offer is declined.
        DMR_BearerOnOffer(44);
        Drain();
        uint32_t number = 0;
        uint32_t accept = 1;
        EXPECT_EQ(T3_OfferAnswersForTest(&number, &accept), 1u);
        EXPECT_EQ(number, 44u);
        EXPECT_EQ(accept, 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Pre-empted with a send in flight: Continue makes the bearer yield; the
// context ends and fails the send, which is kept.
void SuspendWithASendInFlight() {
    ConnectWith(1);
    OtherTakesTheChannel();
    EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_SUSPENDED);
    EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_RELEASE, nullptr), 1u);
    T3_DeliverStateForTest(1);
    Drain();
    EXPECT_TRUE(DMR_BearerHasCurrent());
    EXPECT_TRUE(IcmpKinds().empty());
}

TEST(DmrBearer, SendFailedWhileSuspendedIsKeptAndSentFirstAfterRegaining) {
    const auto r = OnBoard([] {
        Begin();
        SuspendWithASendInFlight();
        // Regained before the yield timer: the kept datagram goes first.
        Wait(5000);
        CP_ArbiterRelease(&g_other);
        Drain();
        EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_CONNECTING);
        T3_DeliverStateForTest(0);
        Drain();
        EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_CONNECTED);
        EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_SEND, nullptr), 2u);
        EXPECT_EQ(SentMarker(), 1);
        T3_DeliverSendResultForTest(0);
        Drain();
        EXPECT_FALSE(DMR_BearerHasCurrent());
        // The yield timer was stopped by the resume.
        Wait(6000);
        EXPECT_TRUE(IcmpKinds().empty());
        EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_CONNECTED);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(DmrBearer, SuspendedTooLongYieldsWithHostUnreachableAndWithdrawsTheRequest) {
    const auto r = OnBoard([] {
        Begin();
        SuspendWithASendInFlight();
        // Two more wait in the interface meanwhile: the bearer is not
        // handed them.
        const uint32_t held = DMR_BearerHeldCount();
        Output(2);
        Output(3);
        Drain();
        EXPECT_EQ(DMR_BearerHeldCount(), held);
        Wait(9900);
        EXPECT_TRUE(IcmpKinds().empty());
        // The kept one is answered; the interface is told once, so the
        // waiting ones come one at a time and, the channel still taken,
        // each is refused and answered: none is lost in the store.
        Wait(200);
        EXPECT_EQ(IcmpKinds(), std::vector<uint32_t>(3, IPIF_ICMP_HOST_UNREACHABLE));
        EXPECT_EQ(DMR_BearerHeldCount(), 0u);
        EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_IDLE);
        EXPECT_FALSE(DMR_BearerHasCurrent());
        // The interface was told: another is handed over and, the channel
        // still taken, answered at once.
        Output(4);
        Drain();
        EXPECT_EQ(IcmpKinds(), std::vector<uint32_t>(4, IPIF_ICMP_HOST_UNREACHABLE));
        // The service stopped: when the other owner finishes, the bearer's
        // request is dropped, not granted again.
        CP_ArbiterRelease(&g_other);
        Drain();
        EXPECT_EQ(DMR_PdArbGetState(), DMR_PD_ARB_IDLE);
        EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_ACTIVATE, nullptr), 1u);
        EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_IDLE);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(DmrBearer, IdleTimeZeroReleasesTheChannelOneTickAfterANotice) {
    const auto r = OnBoard([] {
        Begin();
        ConnectWith(1);
        T3_DeliverSendResultForTest(0);
        Drain();
        // Connected with nothing pending: no timer runs until a notice.
        Wait(1000);
        EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_CONNECTED);
        const uint32_t resumed = 0;
        DMR_BearerClientOps.suspendResume(&resumed);
        Drain();
        EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_CONNECTED);
        Wait(20);
        EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_RELEASING);
        EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_RELEASE, nullptr), 1u);
        T3_DeliverStateForTest(1);
        Drain();
        EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_IDLE);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(DmrBearer, ReceivedDatagramGoesToTheStackWhileUp) {
    // The interfaces have no hardware address, so the DMR source teaches
    // nothing; the datagram is forwarded to the computer while the
    // interface is up, and dropped while it is down.
    struct Case {
        uint32_t source;
        bool up;
    };
    for (const Case c : {Case{0x00ABCDEF, true}, Case{0, true}, Case{0x00ABCDEF, false}}) {
        SCOPED_TRACE(c.source + (c.up ? 1 : 0));
        const auto r = OnBoard([c] {
            Begin();
            if (!c.up) {
                LINK_Down(g_slot);
                Drain();
            }
            // From the peer to the computer, in two nodes.
            const std::vector<uint8_t> d = Datagram(9, 40, kPeer, kComputer);
            UTIL_Pbuf* chain = UTIL_PbufAllocCopy(d.data(), 24);
            UTIL_PbufConcat(chain, UTIL_PbufAllocCopy(d.data() + 24, 16));
            uint8_t answer = 7;
            DMR_BearerOnReceive(6, 0, c.source, 0x123, chain, 0, nullptr, nullptr, &answer);
            EXPECT_EQ(answer, 0);
            Drain();
            const std::vector<std::vector<uint8_t>> arrived = pdtest::Inside().Take();
            if (c.up) {
                ASSERT_EQ(arrived.size(), 1u);
                EXPECT_EQ(arrived[0], Forwarded(d));
            } else {
                EXPECT_TRUE(arrived.empty());
            }
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

TEST(DmrBearer, ReceivedDatagramThatIsNoSoundPacketIsDropped) {
    const auto r = OnBoard([] {
        Begin();
        std::vector<uint8_t> d = Datagram(9, 28, kPeer, kComputer);
        d[10] ^= 0x55;  // header checksum broken
        DMR_BearerOnReceive(6, 0, 1, 0, UTIL_PbufAllocCopy(d.data(), 28), 0, nullptr, nullptr, nullptr);
        Drain();
        EXPECT_TRUE(pdtest::Inside().Take().empty());
        // A sound one still passes.
        d[10] ^= 0x55;
        DMR_BearerOnReceive(6, 0, 1, 0, UTIL_PbufAllocCopy(d.data(), 28), 0, nullptr, nullptr, nullptr);
        Drain();
        EXPECT_EQ(pdtest::Inside().Take().size(), 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(DmrBearer, NetworkOfferWhileIdleConnects) {
    const auto r = OnBoard([] {
        Begin();
        T3_DeliverOfferForTest(1, 0, DMR_PD_IP_GATEWAY, 77);
        Drain();
        // The offered context is taken up (an accept, no decline) instead
        // of a new activation.
        uint32_t number = 0;
        uint32_t accept = 0;
        EXPECT_EQ(T3_OfferAnswersForTest(&number, &accept), 1u);
        EXPECT_EQ(number, 77u);
        EXPECT_EQ(accept, 1u);
        EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_ACTIVATE, nullptr), 0u);
        T3_DeliverStateForTest(0);
        Drain();
        EXPECT_EQ(DMR_BearerGetState(), DMR_BEARER_CONNECTED);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The registry's misuse stops: a third open, another link type, a refused
// open, and close/up/down of a slot not in use.
TEST(LinkRegistry, MisuseIsFatal) {
    struct Case {
        const char* name;
        void (*run)();
    };
    const Case cases[] = {
        {"third open",
         [] {
             LINK_Open(LINK_TYPE_DMR_BEARER, &kUser, 0);
             LINK_Open(LINK_TYPE_DMR_BEARER, &kUser, 0);
             LINK_Open(LINK_TYPE_DMR_BEARER, &kUser, 0);
         }},
        {"other type", [] { LINK_Open(1, &kUser, 0); }},
        {"refused argument", [] { LINK_Open(LINK_TYPE_DMR_BEARER, &kUser, 0xFFFF); }},
        {"null callbacks", [] { LINK_Open(LINK_TYPE_DMR_BEARER, nullptr, 0); }},
        {"close free slot", [] { LINK_Close(1); }},
        {"up bad slot", [] { LINK_Up(2); }},
        {"down bad slot", [] { LINK_Down(LINK_NO_SLOT); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = OnBoard([&c] {
            LINK_ResetForTest();
            DMR_BearerResetForTest();
            c.run();
            ADD_FAILURE() << "not stopped";
        });
        EXPECT_TRUE(r.fatal);
    }
}

}  // namespace

}  // namespace dmr_bearer_test
