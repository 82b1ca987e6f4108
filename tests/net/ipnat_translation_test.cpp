// The IP NAT as the stack uses it: packets of the computer behind the
// dial-up link leave through x0 with x0's address and an outside port, the
// answers come back to the computer, static forwards reach inside services,
// ICMP errors are translated both ways, and the checksums of every rewritten
// packet verify with an independent checksum check. Packets the NAT cannot
// read safely (headers beyond the first buffer, forged ICMP quotes) pass
// untouched.
#include <gtest/gtest.h>

#include <string>

#include "system/os_heap.h"
#include "tests/drivers/driver_support.h"
#include "tests/net/nat_netifs.h"

namespace ipnat_translation_test {

namespace {

using drvtest::OnBoard;
using nattest::Bytes;
using nattest::kHost;
using nattest::kOutside;
using nattest::kPeer;
using nattest::kPeer2;
using nettest::Get16;
using nettest::Get32;

constexpr uint8_t kSyn = 0x02;
constexpr uint8_t kSynAck = 0x12;

// Runs body with x0 and the inside interface added and a NAT on x0.
void WithNat(const std::function<void(nattest::Netifs&)>& body) {
    const auto r = OnBoard([&] {
        nattest::Netifs n;
        n.Add();
        ASSERT_EQ(ipnat_add(&n.x0, 0), 0);
        body(n);
        n.Remove();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Source and destination of a packet as "a.b.c.d:port>a.b.c.d:port"
// (ports of TCP and UDP only).
std::string Ends(const Bytes& p) {
    auto ip = [](uint32_t a) {
        return std::to_string(a >> 24) + '.' + std::to_string(a >> 16 & 0xFF) + '.' + std::to_string(a >> 8 & 0xFF) +
               '.' + std::to_string(a & 0xFF);
    };
    const size_t ihl = nettest::HeaderLength(p);
    const bool ports = p.at(9) == nettest::kProtoTcp || p.at(9) == nettest::kProtoUdp;
    std::string s = ip(Get32(p, 12));
    if (ports) s += ':' + std::to_string(Get16(p, ihl));
    s += '>' + ip(Get32(p, 16));
    if (ports) s += ':' + std::to_string(Get16(p, ihl + 2));
    return s;
}

// Out through x0 / in from x0: the rewritten packet, its checksums checked.
Bytes Out(nattest::Netifs& n, Bytes p, int expect = 1) {
    EXPECT_EQ(nattest::Through(true, &n.x0, p), expect) << Ends(p);
    EXPECT_TRUE(nettest::ChecksumsValid(p)) << Ends(p);
    return p;
}
Bytes In(nattest::Netifs& n, Bytes p, int expect = 1) {
    EXPECT_EQ(nattest::Through(false, &n.x0, p), expect) << Ends(p);
    EXPECT_TRUE(nettest::ChecksumsValid(p)) << Ends(p);
    return p;
}

// The packet quoted by an ICMP error (after the 8-byte ICMP header).
Bytes Quoted(const Bytes& error) {
    const size_t at = nettest::HeaderLength(error) + 8;
    return Bytes(error.begin() + static_cast<long>(at), error.end());
}

TEST(IpNat, OutgoingFlowsGetOutsidePortsPerPeerAndAnswersComeBack) {
    WithNat([](nattest::Netifs& n) {
        // The same inside port to two peers: two entries, two outside ports.
        const Bytes a = Out(n, nettest::Tcp(kHost, 40000, kPeer, 80, kSyn));
        const Bytes b = Out(n, nettest::Tcp(kHost, 40000, kPeer2, 80, kSyn));
        EXPECT_EQ(Ends(a), "10.0.0.1:49152>198.51.100.7:80");
        EXPECT_EQ(Ends(b), "10.0.0.1:49153>198.51.100.8:80");
        // The flow's next packet keeps its entry.
        EXPECT_EQ(Ends(Out(n, nettest::Tcp(kHost, 40000, kPeer, 80, 0x10))), "10.0.0.1:49152>198.51.100.7:80");

        // Answers reach the inside host, each from its own peer only.
        EXPECT_EQ(Ends(In(n, nettest::Tcp(kPeer, 80, kOutside, 49152, kSynAck))),
                  "198.51.100.7:80>192.168.7.2:40000");
        EXPECT_EQ(Ends(In(n, nettest::Tcp(kPeer2, 80, kOutside, 49153, kSynAck))),
                  "198.51.100.8:80>192.168.7.2:40000");
        EXPECT_EQ(Ends(In(n, nettest::Tcp(kPeer2, 80, kOutside, 49152, kSynAck), 0)),
                  "198.51.100.8:80>10.0.0.1:49152");
        // UDP has its own table: its first flow also takes 49152.
        EXPECT_EQ(Ends(Out(n, nettest::Udp(kHost, 5000, kPeer, 53, {1, 2, 3}))), "10.0.0.1:49152>198.51.100.7:53");
        EXPECT_EQ(Ends(In(n, nettest::Udp(kPeer, 53, kOutside, 49152, {4, 5}))), "198.51.100.7:53>192.168.7.2:5000");
        // Nothing matches: delivered to the radio unchanged.
        EXPECT_EQ(Ends(In(n, nettest::Udp(kPeer, 53, kOutside, 49153, {4}), 0)), "198.51.100.7:53>10.0.0.1:49153");
    });
}

TEST(IpNat, UdpWithoutChecksumStaysWithout) {
    WithNat([](nattest::Netifs& n) {
        Bytes p = nettest::Udp(kHost, 5000, kPeer, 53, {1, 2, 3, 4, 5});
        nettest::Put16(p, 26, 0);
        p = Out(n, p);
        EXPECT_EQ(Get16(p, 26), 0);
        EXPECT_EQ(Ends(p), "10.0.0.1:49152>198.51.100.7:53");
        Bytes r = nettest::Udp(kPeer, 53, kOutside, 49152, {9});
        nettest::Put16(r, 26, 0);
        r = In(n, r);
        EXPECT_EQ(Get16(r, 26), 0);
        EXPECT_EQ(Ends(r), "198.51.100.7:53>192.168.7.2:5000");
    });
}

TEST(IpNat, FullTableOverwritesItsLastDynamicEntryAndKeepsTheForward) {
    WithNat([](nattest::Netifs& n) {
        const ip4_addr_t host = nattest::Addr(kHost);
        ASSERT_EQ(ipnat_add_static_entry(&n.x0, 7000, 0, 7000, &host), 0);
        // 31 flows fill the other entries: outside ports 49153..49183.
        for (uint16_t i = 0; i < 31; ++i) {
            const Bytes p = Out(n, nettest::Udp(kHost, static_cast<uint16_t>(6000 + i), kPeer, 53, {1}));
            EXPECT_EQ(Get16(p, 20), 49153 + i);
        }
        // The 33rd takes the last entry's place and port.
        EXPECT_EQ(Ends(Out(n, nettest::Udp(kHost, 6100, kPeer2, 53, {1}))), "10.0.0.1:49183>198.51.100.8:53");
        EXPECT_EQ(Ends(In(n, nettest::Udp(kPeer2, 53, kOutside, 49183, {2}))), "198.51.100.8:53>192.168.7.2:6100");
        // The overwritten flow's answer no longer gets in; the others still do.
        In(n, nettest::Udp(kPeer, 53, kOutside, 49183, {2}), 0);
        EXPECT_EQ(Ends(In(n, nettest::Udp(kPeer, 53, kOutside, 49182, {2}))), "198.51.100.7:53>192.168.7.2:6029");
        // The forward is kept.
        EXPECT_EQ(Ends(In(n, nettest::Udp(kPeer2, 9, kOutside, 7000, {2}))), "198.51.100.8:9>192.168.7.2:7000");
    });
}

TEST(IpNat, StaticForwardReachesTheInsideServiceAndItsAnswersLeaveFromTheForwardedPort) {
    WithNat([](nattest::Netifs& n) {
        const ip4_addr_t host = nattest::Addr(kHost);
        ASSERT_EQ(ipnat_add_static_entry(&n.x0, 8080, IPNAT_PROTOCOL_TCP, 80, &host), 0);
        EXPECT_EQ(Ends(In(n, nettest::Tcp(kPeer, 33000, kOutside, 8080, kSyn))), "198.51.100.7:33000>192.168.7.2:80");
        EXPECT_EQ(Ends(Out(n, nettest::Tcp(kHost, 80, kPeer, 33000, kSynAck))), "10.0.0.1:8080>198.51.100.7:33000");
        // Any peer reaches it; UDP to 8080 does not.
        EXPECT_EQ(Ends(In(n, nettest::Tcp(kPeer2, 1, kOutside, 8080, kSyn))), "198.51.100.8:1>192.168.7.2:80");
        In(n, nettest::Udp(kPeer, 33000, kOutside, 8080, {1}), 0);
        // A forward to no inside host (address 0) leaves the packet to the radio.
        const ip4_addr_t none = nattest::Addr(0);
        ASSERT_EQ(ipnat_add_static_entry(&n.x0, 8081, IPNAT_PROTOCOL_TCP, 80, &none), 0);
        ASSERT_EQ(ipnat_add_static_entry(&n.x0, 8082, IPNAT_PROTOCOL_TCP, 80, nullptr), 0);
        In(n, nettest::Tcp(kPeer, 33000, kOutside, 8081, kSyn), 0);
        In(n, nettest::Tcp(kPeer, 33000, kOutside, 8082, kSyn), 0);
    });
}

TEST(IpNat, StaticEntriesAndConfigurationsAreRefusedAsDocumented) {
    const auto r = OnBoard([] {
        nattest::Netifs n;
        n.Add();
        const ip4_addr_t host = nattest::Addr(kHost);
        EXPECT_EQ(ipnat_add(nullptr, 0), ERR_VAL);
        EXPECT_EQ(ipnat_add_static_entry(&n.x0, 80, 1, 80, &host), ERR_VAL);  // no configuration yet
        const uint32_t blocks = [] {
            OS_HeapStats s;
            OS_HeapGetStats(&s);
            return s.live_count;
        }();
        ASSERT_EQ(ipnat_add(&n.x0, 0), ERR_OK);
        EXPECT_EQ(ipnat_add(&n.x0, 0), ERR_USE);
        EXPECT_EQ(ipnat_add_static_entry(&n.x0, 80, 1, 80, &host), ERR_OK);
        EXPECT_EQ(ipnat_add_static_entry(&n.x0, 80, 1, 81, &host), ERR_USE);
        EXPECT_EQ(ipnat_add_static_entry(&n.x0, 80, 0, 80, &host), ERR_OK);  // the UDP table is another
        for (uint16_t i = 1; i < IPNAT_PORT_ENTRIES; ++i) {
            EXPECT_EQ(ipnat_add_static_entry(&n.x0, static_cast<uint16_t>(100 + i), 1, 80, nullptr), ERR_OK);
        }
        EXPECT_EQ(ipnat_add_static_entry(&n.x0, 99, 1, 80, &host), ERR_MEM);
        // A table of forwards only: a new outgoing flow passes untranslated.
        Bytes p = nettest::Tcp(kHost, 40000, kPeer, 80, kSyn);
        EXPECT_EQ(nattest::Through(true, &n.x0, p), 0);
        EXPECT_EQ(Ends(p), "192.168.7.2:40000>198.51.100.7:80");
        // Removal forgets everything and gives the memory back.
        ipnat_remove(&n.x0);
        OS_HeapStats s;
        OS_HeapGetStats(&s);
        EXPECT_EQ(s.live_count, blocks);
        EXPECT_EQ(ipnat_add_static_entry(&n.x0, 80, 1, 80, &host), ERR_VAL);
        EXPECT_EQ(nattest::Through(false, &n.x0, p), 0);
        // Taken down and set up again: translated afresh.
        ASSERT_EQ(ipnat_add(&n.x0, 0), ERR_OK);
        EXPECT_EQ(nattest::Through(true, &n.x0, p), 1);
        EXPECT_EQ(Ends(p), "10.0.0.1:49152>198.51.100.7:80");
        n.Remove();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(IpNat, StrictPortsAlsoMatchTheRemotePort) {
    const auto r = OnBoard([] {
        nattest::Netifs n;
        n.Add();
        ASSERT_EQ(ipnat_add(&n.x0, 1), 0);
        Out(n, nettest::Udp(kHost, 5000, kPeer, 53, {1}));
        In(n, nettest::Udp(kPeer, 54, kOutside, 49152, {1}), 0);
        EXPECT_EQ(Ends(In(n, nettest::Udp(kPeer, 53, kOutside, 49152, {1}))), "198.51.100.7:53>192.168.7.2:5000");
        n.Remove();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(IpNat, ThirdPingOverwritesTheFirstEchoEntry) {
    WithNat([](nattest::Netifs& n) {
        EXPECT_EQ(Ends(Out(n, nettest::Echo(kHost, kPeer, 7, 1))), "10.0.0.1>198.51.100.7");
        Out(n, nettest::Echo(kHost, kPeer, 7, 2));
        Out(n, nettest::Echo(kHost, kPeer, 7, 3));
        // The reply to the first is the radio's own now.
        EXPECT_EQ(Ends(In(n, nettest::Echo(kPeer, kOutside, 7, 1, 0), 0)), "198.51.100.7>10.0.0.1");
        // The others reach the host, once each; a wrong peer does not.
        In(n, nettest::Echo(kPeer2, kOutside, 7, 3, 0), 0);
        EXPECT_EQ(Ends(In(n, nettest::Echo(kPeer, kOutside, 7, 3, 0))), "198.51.100.7>192.168.7.2");
        EXPECT_EQ(Ends(In(n, nettest::Echo(kPeer, kOutside, 7, 2, 0))), "198.51.100.7>192.168.7.2");
        In(n, nettest::Echo(kPeer, kOutside, 7, 2, 0), 0);
        // Requests from outside are the radio's to answer.
        In(n, nettest::Echo(kPeer, kOutside, 7, 2, 8), 0);
    });
}

TEST(IpNat, ErrorsFromOutsideReachTheInsideHostWithItsPacketRestored) {
    WithNat([](nattest::Netifs& n) {
        // A short UDP datagram, quoted whole, so its own checksum shows too.
        const Bytes sent = Out(n, nettest::Udp(kHost, 5000, kPeer, 53, {1, 2, 3, 4}));
        const Bytes error = In(n, nettest::IcmpError(kPeer, kOutside, 3, 3, sent, sent.size()));
        EXPECT_EQ(Ends(error), "198.51.100.7>192.168.7.2");
        const Bytes quote = Quoted(error);
        EXPECT_EQ(Ends(quote), "192.168.7.2:5000>198.51.100.7:53");
        EXPECT_TRUE(nettest::ChecksumsValid(quote));
        EXPECT_EQ(quote, nettest::Udp(kHost, 5000, kPeer, 53, {1, 2, 3, 4}));

        // A TCP segment quoted with 8 transport bytes (the usual 28).
        const Bytes seg = Out(n, nettest::Tcp(kHost, 40000, kPeer, 80, kSyn));
        const Bytes e2 = In(n, nettest::IcmpError(kPeer2, kOutside, 11, 0, seg));
        EXPECT_EQ(Ends(Quoted(e2)), "192.168.7.2:40000>198.51.100.7:80");
        EXPECT_EQ(nettest::Fold(nettest::SumWords(Quoted(e2).data(), 20)), 0);  // quoted header checksum

        // An error about a ping: the echo entry goes with it.
        const Bytes ping = Out(n, nettest::Echo(kHost, kPeer, 9, 9));
        const Bytes e3 = In(n, nettest::IcmpError(kPeer, kOutside, 3, 1, ping));
        EXPECT_EQ(Ends(Quoted(e3)), "192.168.7.2>198.51.100.7");
        In(n, nettest::Echo(kPeer, kOutside, 9, 9, 0), 0);

        // Errors about what the radio itself sent stay with the radio.
        In(n, nettest::IcmpError(kPeer, kOutside, 3, 3, nettest::Udp(kOutside, 49152, kPeer2, 53, {1})), 0);
        In(n, nettest::IcmpError(kPeer, kOutside, 3, 3, nettest::Udp(kOutside, 1234, kPeer, 53, {1})), 0);
    });
}

TEST(IpNat, ErrorsOfTheInsideHostLeaveWithTheOutsideAddressAndPort) {
    WithNat([](nattest::Netifs& n) {
        const ip4_addr_t host = nattest::Addr(kHost);
        ASSERT_EQ(ipnat_add_static_entry(&n.x0, 5353, 0, 53, &host), 0);
        const Bytes arrived = In(n, nettest::Udp(kPeer, 999, kOutside, 5353, {7, 7}));
        const Bytes error = Out(n, nettest::IcmpError(kHost, kPeer, 3, 3, arrived, arrived.size()));
        EXPECT_EQ(Ends(error), "10.0.0.1>198.51.100.7");
        EXPECT_EQ(Quoted(error), nettest::Udp(kPeer, 999, kOutside, 5353, {7, 7}));
        // Unknown quoted port: sent as it is.
        const Bytes other = nettest::IcmpError(kHost, kPeer, 3, 3, nettest::Udp(kPeer, 999, kHost, 54, {1}));
        EXPECT_EQ(Out(n, other, 0), other);
    });
}

// Forged quotes: a quoted header length below 20 bytes, or a quote shorter
// than its header length + 8, is not translated in either direction.
TEST(IpNat, ForgedQuotesAreLeftUntouched) {
    WithNat([](nattest::Netifs& n) {
        const Bytes sent = Out(n, nettest::Udp(kHost, 5000, kPeer, 53, {1, 2, 3, 4}));
        const ip4_addr_t host = nattest::Addr(kHost);
        ASSERT_EQ(ipnat_add_static_entry(&n.x0, 5353, 0, 53, &host), 0);
        const Bytes arrived = In(n, nettest::Udp(kPeer, 999, kOutside, 5353, {7, 7}));
        struct Case {
            const char* what;
            uint8_t first_byte;  // version and IHL of the quoted header
            size_t quote;
        };
        for (const Case& c : {Case{"IHL 15 in a 28-byte quote", 0x4F, 28}, Case{"IHL 4", 0x44, 28},
                              Case{"IHL 0", 0x40, 28}, Case{"IHL 6 in a 28-byte quote", 0x46, 28},
                              Case{"a quote of 27 bytes", 0x45, 27}, Case{"a quote of 20 bytes", 0x45, 20}}) {
            SCOPED_TRACE(c.what);
            Bytes q = sent;
            q[0] = c.first_byte;
            Bytes e = nettest::IcmpError(kPeer, kOutside, 3, 3, q, c.quote);
            EXPECT_EQ(In(n, e, 0), e);
            Bytes a = arrived;
            a[0] = c.first_byte;
            e = nettest::IcmpError(kHost, kPeer, 3, 3, a, c.quote);
            EXPECT_EQ(Out(n, e, 0), e);
        }
        // The same errors with honest quotes are translated.
        In(n, nettest::IcmpError(kPeer, kOutside, 3, 3, sent));
        Out(n, nettest::IcmpError(kHost, kPeer, 3, 3, arrived));
    });
}

// Headers that are not wholly in the first buffer, or lengths that disagree
// with the buffers, leave a packet as it is; an ICMP error whose message
// runs on into a second buffer gets its checksum over the whole chain.
TEST(IpNat, OnlyHeadersInTheFirstBufferAreTranslated) {
    WithNat([](nattest::Netifs& n) {
        const Bytes udp = nettest::Udp(kHost, 5000, kPeer, 53, Bytes(40, 3));
        for (size_t split : {size_t{10}, size_t{20}, size_t{27}}) {
            Bytes p = udp;
            EXPECT_EQ(nattest::Through(true, &n.x0, p, split), 0) << split;
            EXPECT_EQ(p, udp);
        }
        Bytes p = udp;
        EXPECT_EQ(nattest::Through(true, &n.x0, p, 28), 1);
        EXPECT_TRUE(nettest::ChecksumsValid(p));

        Bytes longer = udp;  // total length beyond the buffers
        nettest::Put16(longer, 2, static_cast<uint16_t>(udp.size() + 1));
        nettest::Put16(longer, 10, 0);
        nettest::Put16(longer, 10, nettest::Fold(nettest::SumWords(longer.data(), 20)));
        p = longer;
        EXPECT_EQ(nattest::Through(true, &n.x0, p), 0);
        Bytes fragment = udp;  // a later fragment
        nettest::Put16(fragment, 6, 0x0010);
        p = fragment;
        EXPECT_EQ(nattest::Through(true, &n.x0, p), 0);

        // An error quoting a long datagram, split after the quoted headers.
        const Bytes big = Out(n, nettest::Udp(kHost, 5001, kPeer, 53, Bytes(101, 0x5A)));
        Bytes e = nettest::IcmpError(kPeer, kOutside, 3, 3, big, big.size());
        EXPECT_EQ(nattest::Through(false, &n.x0, e, 20 + 8 + 28 + 3), 1);
        EXPECT_TRUE(nettest::ChecksumsValid(e));
        EXPECT_EQ(Quoted(e), nettest::Udp(kHost, 5001, kPeer, 53, Bytes(101, 0x5A)));
        // Split inside the quoted headers: untouched.
        e = nettest::IcmpError(kPeer, kOutside, 3, 3, big, big.size());
        const Bytes before = e;
        EXPECT_EQ(nattest::Through(false, &n.x0, e, 20 + 8 + 27), 0);
        EXPECT_EQ(e, before);
    });
}

TEST(IpNat, InterfacesWithoutConfigurationPassEverything) {
    WithNat([](nattest::Netifs& n) {
        const Bytes p = nettest::Udp(kHost, 5000, kPeer, 53, {1});
        Bytes q = p;
        EXPECT_EQ(nattest::Through(true, &n.in, q), 0);
        EXPECT_EQ(q, p);
        EXPECT_EQ(ipnat_output_trans(nullptr, &n.x0), 0);
        EXPECT_EQ(ipnat_input_trans(nullptr, nullptr), 0);
    });
}

}  // namespace

}  // namespace ipnat_translation_test
