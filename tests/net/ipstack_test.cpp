// The stack additions as packets show them: the echo switch (the radio
// stops answering pings, pings through the NAT still pass), the forwarding
// path's ICMP errors (time exceeded, fragmentation needed, net unreachable
// for no route or a route back, none about ICMP or to multicast), the
// forwarding switch, source routing of sockets, the computer reached over
// its link although a radio interface with netmask 0 comes first, and the
// ICMP error builder's packet.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lwip/udp.h"

#include "net/ipnat.h"
#include "net/ipstack.h"
#include "tests/drivers/driver_support.h"
#include "tests/net/net_stack.h"

namespace ipstack_test {

namespace {

using drvtest::OnBoard;
using nettest::Packet;

constexpr uint32_t kRadio = nettest::Ip(10, 0, 0, 1);        // x0
constexpr uint32_t kLink = nettest::Ip(192, 168, 7, 1);      // the radio's end of the inside link
constexpr uint32_t kComputer = nettest::Ip(192, 168, 7, 2);  // the inside host
constexpr uint32_t kPeer = nettest::Ip(198, 51, 100, 7);     // beyond the radio network

std::vector<Packet> g_air;  // what x0 sent
void Transmit(pbuf* p) { g_air.push_back(nettest::Bytes(p)); }

nettest::Wire g_inside;

// The inside link, then x0 (so x0, with netmask 0, comes first in the
// stack's list), MTU 200, the default.
uint16_t Start(bool nat = false) {
    nettest::StartStack();
    g_air.clear();
    g_inside = nettest::Wire{};
    g_inside.Add(kLink, 0xFFFFFFFF, kComputer);
    const uint16_t i = IPLINK_AddRadioInterface(Transmit);
    IPLINK_SetAddress(i, kRadio);
    IPLINK_SetNetmask(i, 0);
    IPLINK_SetGateway(i, 0);
    IPLINK_SetMtu(i, 200);
    IPLINK_SetUp(i);
    IPLINK_SetDefault(i);
    if (nat) IPLINK_EnableNat(i);
    return i;
}

void Stop(uint16_t i) {
    IPLINK_Remove(i);
    g_inside.Remove();
}

void OnRadio(const std::function<void()>& body) {
    const auto r = OnBoard([&] { body(); });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(IpStack, EchoSwitchStopsTheRadiosAnswersButNotPingsThroughTheNat) {
    for (const bool echo : {true, false}) {
        SCOPED_TRACE(echo);
        OnRadio([echo] {
            const uint16_t i = Start(true);
            icmp_set_echo_enabled(echo ? 1 : 0);
            const uint32_t dropped = icmp_get_echo_dropped();
            // To the radio over the air and from the computer.
            nettest::InjectRadio(i, nettest::Echo(kPeer, kRadio, 7, 1));
            g_inside.Inject(nettest::Echo(kComputer, kLink, 7, 2));
            const std::vector<Packet> air = std::exchange(g_air, {});
            const std::vector<Packet> inside = g_inside.Take();
            if (echo) {
                ASSERT_EQ(air.size(), 1u);
                EXPECT_EQ(nettest::IcmpTypeCode(air[0]), 0x0000);
                EXPECT_EQ(nettest::Dst(air[0]), kPeer);
                ASSERT_EQ(inside.size(), 1u);
                EXPECT_EQ(nettest::IcmpTypeCode(inside[0]), 0x0000);
                EXPECT_EQ(icmp_get_echo_dropped(), dropped);
            } else {
                EXPECT_TRUE(air.empty());
                EXPECT_TRUE(inside.empty());
                EXPECT_EQ(icmp_get_echo_dropped(), dropped + 2);
            }
            // The computer pings the peer: out through the NAT, the reply
            // (to the radio's address) comes back to the computer.
            g_inside.Inject(nettest::Echo(kComputer, kPeer, 9, 3));
            ASSERT_EQ(g_air.size(), 1u);
            EXPECT_EQ(nettest::Src(g_air[0]), kRadio);
            EXPECT_TRUE(nettest::ChecksumsValid(g_air[0]));
            g_air.clear();
            nettest::InjectRadio(i, nettest::Echo(kPeer, kRadio, 9, 3, 0));
            const std::vector<Packet> reply = g_inside.Take();
            ASSERT_EQ(reply.size(), 1u);
            EXPECT_EQ(nettest::IcmpTypeCode(reply[0]), 0x0000);
            EXPECT_EQ(nettest::Dst(reply[0]), kComputer);
            EXPECT_TRUE(nettest::ChecksumsValid(reply[0]));
            icmp_set_echo_enabled(1);
            Stop(i);
        });
    }
}

// What the computer gets back (ICMP type.code of each, about the packet
// it sent) and whether anything went out on the air.
TEST(IpStack, ForwardingAnswersTheComputerWithIcmpErrors) {
    struct Case {
        const char* name;
        Packet packet;
        bool radio;         // x0 present (else no route at all)
        bool insideDefault; // the inside link is the default route
        uint16_t answer;    // type << 8 | code, 0xFFFF none
        bool onAir;
    };
    Packet big = nettest::Ipv4({kComputer, kPeer, nettest::kProtoUdp, 64, true}, Packet(1480, 0));
    nettest::Put16(big, 20, 1024), nettest::Put16(big, 22, 7), nettest::Put16(big, 24, 1480);
    nettest::FixChecksums(big);
    Packet bigNoDf = big;
    bigNoDf[6] = 0;
    nettest::FixChecksums(bigNoDf);
    const Case cases[] = {
        {"forwarded", nettest::Udp(kComputer, 1024, kPeer, 7, {1}), true, false, 0xFFFF, true},
        {"TTL 1", nettest::Udp(kComputer, 1024, kPeer, 7, {1}, 1), true, false, 0x0B00, false},
        {"TTL 1 ICMP", nettest::Echo(kComputer, kPeer, 1, 1, 8, 1), true, false, 0xFFFF, false},
        {"1500 bytes DF over MTU 200", big, true, false, 0x0304, false},
        {"1500 bytes over MTU 200", bigNoDf, true, false, 0xFFFF, false},
        {"no route", nettest::Udp(kComputer, 1024, kPeer, 7, {1}), false, false, 0x0300, false},
        {"no route, ICMP", nettest::Echo(kComputer, kPeer, 1, 1), false, false, 0xFFFF, false},
        {"no route, multicast", nettest::Udp(kComputer, 1024, nettest::Ip(239, 1, 2, 3), 7, {1}), false, false,
         0xFFFF, false},
        {"route back to the link", nettest::Udp(kComputer, 1024, kPeer, 7, {1}), false, true, 0x0300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnRadio([&c] {
            uint16_t i = 0xFFFF;
            if (c.radio) {
                i = Start();
            } else {
                nettest::StartStack();
                g_air.clear();
                g_inside = nettest::Wire{};
                g_inside.Add(kLink, 0xFFFFFFFF, kComputer);
            }
            if (c.insideDefault) netif_set_default(&g_inside.nif);
            g_inside.Inject(c.packet);
            const std::vector<Packet> back = g_inside.Take();
            if (c.answer == 0xFFFF) {
                EXPECT_TRUE(back.empty());
            } else {
                ASSERT_EQ(back.size(), 1u);
                EXPECT_EQ(nettest::IcmpTypeCode(back[0]), c.answer);
                EXPECT_EQ(nettest::Dst(back[0]), kComputer);
                EXPECT_TRUE(nettest::ChecksumsValid(back[0]));
                const Packet quoted = nettest::Quoted(back[0]);
                ASSERT_GE(quoted.size(), 28u);
                EXPECT_EQ(Packet(quoted.begin() + 12, quoted.begin() + 20),
                          Packet(c.packet.begin() + 12, c.packet.begin() + 20));
            }
            EXPECT_EQ(g_air.size(), c.onAir ? 1u : 0u);
            if (i != 0xFFFF) IPLINK_Remove(i);
            g_inside.Remove();
        });
    }
}

TEST(IpStack, ForwardingSwitchOffDropsSilently) {
    OnRadio([] {
        const uint16_t i = Start();
        EXPECT_EQ(ip_get_forwarding(), 1);
        ip_set_forwarding(0);
        EXPECT_EQ(ip_get_forwarding(), 0);
        g_inside.Inject(nettest::Udp(kComputer, 1024, kPeer, 7, {1}));
        nettest::InjectRadio(i, nettest::Udp(kPeer, 7, kComputer, 1024, {1}));
        EXPECT_TRUE(g_air.empty());
        EXPECT_TRUE(g_inside.Take().empty());
        // The radio's own traffic is not forwarding.
        g_inside.Inject(nettest::Echo(kComputer, kLink, 1, 1));
        EXPECT_EQ(g_inside.Take().size(), 1u);
        ip_set_forwarding(1);
        Stop(i);
    });
}

// A UDP socket of the radio sends one datagram; the interface it left by.
std::string SendFrom(uint32_t local, uint32_t to, nettest::Wire& lan) {
    udp_pcb* pcb = udp_new();
    const ip4_addr_t l = nettest::Addr(local);
    const ip_addr_t any = IPADDR4_INIT(0);
    EXPECT_EQ(udp_bind(pcb, local == 0 ? &any : &l, 5000), ERR_OK);
    pbuf* p = pbuf_alloc(PBUF_TRANSPORT, 4, PBUF_RAM);
    const ip4_addr_t t = nettest::Addr(to);
    const err_t e = udp_sendto(pcb, p, &t, 7);
    pbuf_free(p);
    udp_remove(pcb);
    std::string s = e != ERR_OK ? "error" : "";
    if (!g_air.empty()) s += "x0";
    if (!lan.Take().empty()) s += "lan";
    if (!g_inside.Take().empty()) s += "link";
    g_air.clear();
    return s;
}

TEST(IpStack, SocketsLeaveByTheirAddressElseByDestination) {
    OnRadio([] {
        const uint16_t i = Start();
        // Another network comes after x0 and is the default; its netmask 0
        // takes every destination as well.
        nettest::Wire lan;
        lan.Add(nettest::Ip(172, 16, 0, 1), 0, 0, "en");
        netif_set_default(&lan.nif);
        EXPECT_EQ(SendFrom(kRadio, kPeer, lan), "x0");
        EXPECT_EQ(SendFrom(0, kPeer, lan), "lan");
        EXPECT_EQ(SendFrom(nettest::Ip(172, 16, 0, 1), kPeer, lan), "lan");
        // The computer is reached over its link although x0 comes first; a
        // socket bound to x0's address stays on x0, which cannot send there.
        EXPECT_EQ(SendFrom(0, kComputer, lan), "link");
        EXPECT_EQ(SendFrom(kLink, kComputer, lan), "link");
        EXPECT_EQ(SendFrom(kRadio, kComputer, lan), "x0");
        lan.Remove();
        Stop(i);
    });
}

TEST(IpStack, ComputerGetsNatRepliesAndTheRadiosAnswersWithX0First) {
    OnRadio([] {
        const uint16_t i = Start(true);
        g_inside.Inject(nettest::Udp(kComputer, 1024, kPeer, 7, {1}));
        ASSERT_EQ(g_air.size(), 1u);
        const uint16_t outsidePort = nettest::Get16(g_air[0], 20);
        EXPECT_EQ(nettest::Src(g_air[0]), kRadio);
        g_air.clear();
        nettest::InjectRadio(i, nettest::Udp(kPeer, 7, kRadio, outsidePort, {2}));
        std::vector<Packet> back = g_inside.Take();
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(nettest::Dst(back[0]), kComputer);
        EXPECT_EQ(nettest::Get16(back[0], 22), 1024);
        EXPECT_TRUE(nettest::ChecksumsValid(back[0]));
        // The radio's own answer: a queue overflow's source quench.
        IPLINK_ConfigureQueue(i, 0, 15);
        IPLINK_SetDown(i);  // idle again, and the NAT is forgotten
        IPLINK_SetUp(i);
        IPLINK_ConfigureQueue(i, 1, 15);
        g_inside.Inject(nettest::Udp(kComputer, 1024, kPeer, 7, {3}));  // handed over
        g_inside.Inject(nettest::Udp(kComputer, 1024, kPeer, 7, {4}));  // queued
        g_inside.Inject(nettest::Udp(kComputer, 1024, kPeer, 7, {5}));  // beyond the limit
        back = g_inside.Take();
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(nettest::IcmpTypeCode(back[0]), 0x0400);
        EXPECT_EQ(nettest::Src(back[0]), kRadio);
        EXPECT_EQ(nettest::Dst(back[0]), kComputer);
        Stop(i);
    });
}

TEST(IpStack, IcmpErrorBuilderMakesACompletePacket) {
    OnRadio([] {
        nettest::StartStack();
        for (const size_t size : {size_t{29}, size_t{24}}) {
            SCOPED_TRACE(size);
            Packet offending = nettest::Udp(kComputer, 1024, kPeer, 7, {9});
            offending.resize(size);
            pbuf* p = nettest::Buffer(offending);
            const ip4_addr_t from = nettest::Addr(kRadio);
            pbuf* e = icmp_build_dest_unreach(p, &from, 3, 1);
            ASSERT_NE(e, nullptr);
            const Packet b = nettest::Bytes(e);
            const size_t quote = size < 28 ? size : 28;
            ASSERT_EQ(b.size(), 28 + quote);
            EXPECT_EQ(b[0], 0x45);
            EXPECT_EQ(b[1], 0);
            EXPECT_EQ(nettest::Get16(b, 2), b.size());
            EXPECT_EQ(nettest::Get16(b, 4), 0);
            EXPECT_EQ(nettest::Get16(b, 6), 0);
            EXPECT_EQ(b[8], 255);
            EXPECT_EQ(b[9], nettest::kProtoIcmp);
            EXPECT_EQ(nettest::Src(b), kRadio);
            EXPECT_EQ(nettest::Dst(b), kComputer);
            EXPECT_EQ(nettest::IcmpTypeCode(b), 0x0301);
            EXPECT_EQ(nettest::Get32(b, 24), 0u);
            EXPECT_EQ(Packet(b.begin() + 28, b.end()), Packet(offending.begin(), offending.begin() + quote));
            EXPECT_TRUE(nettest::ChecksumsValid(b));
            pbuf_free(e);
            // Without a source address the source is 0.
            e = icmp_build_dest_unreach(p, nullptr, 11, 0);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(nettest::Src(nettest::Bytes(e)), 0u);
            pbuf_free(e);
            pbuf_free(p);
        }
    });
}

TEST(IpStack, LcpEchoIntervalIsKept) {
    EXPECT_EQ(lcp_get_echo_interval(), 0u);
    lcp_set_echo_interval(30);
    EXPECT_EQ(lcp_get_echo_interval(), 30u);
    lcp_set_echo_interval(0);
}

}  // namespace

}  // namespace ipstack_test
