// The host's IP side: golden packets (headers and checksums worked out
// by hand from RFC 791/768/792), echo answers, received UDP by port, and
// what it refuses.
#include "sim/ip_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/ppp_peer.h"

namespace ip_host_test {

namespace {

using Bytes = std::vector<uint8_t>;
using namespace sim::ipwire;
// Addresses are plain numbers with the first octet in the top byte, so 0xC0 is 192, and the golden
// packet carries this one as c0 00 02 02.
constexpr uint32_t kHost = 0xC0000202;   // 192.0.2.2
constexpr uint32_t kRadio = 0xC0000201;  // 192.0.2.1

// The 13 bytes fix both length fields and the UDP checksum of the golden datagram, so a change
// here means working that packet out again.
const Bytes kGetTime = {0x41, 0x01, 0x2a, 0x32, 0x01, 0xb4, 0x74, 0x69, 0x6d, 0x65, 0x02, 0x76, 0x30};

TEST(IpHostWire, ChecksumOfTheRfc1071Example) {
    const Bytes b = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    EXPECT_EQ(Checksum(b.data(), b.size()), 0x220d);
    // An odd last byte is padded with zero on the right: 0x01 counts as 0x0100, whose complement
    // is 0xFEFF.
    const Bytes odd = {0x01};
    EXPECT_EQ(Checksum(odd.data(), odd.size()), 0xFEFF);
}

TEST(IpHostWire, GoldenUdpDatagramOfAGet) {
    // Total length 0x29 is 41, the 20 header bytes, 8 of UDP header and 13 of payload; the UDP
    // length 0x15 is 21, without the IP header.
    const Bytes golden = {0x45, 0x00, 0x00, 0x29, 0x00, 0x01, 0x00, 0x00, 0x40, 0x11, 0xf6, 0xbf, 0xc0, 0x00,
                          0x02, 0x02, 0xc0, 0x00, 0x02, 0x01, 0x9c, 0x40, 0x16, 0x33, 0x00, 0x15, 0x48, 0x20,
                          0x41, 0x01, 0x2a, 0x32, 0x01, 0xb4, 0x74, 0x69, 0x6d, 0x65, 0x02, 0x76, 0x30};
    EXPECT_EQ(Udp(kHost, 40000, kRadio, 5683, kGetTime, 1), golden);
    const Ipv4Packet ip = ParseIpv4(golden);
    ASSERT_TRUE(ip.valid);
    EXPECT_EQ(ip.source, kHost);
    EXPECT_EQ(ip.destination, kRadio);
    UdpDatagram udp;
    ASSERT_TRUE(ParseUdp(ip, &udp));
    EXPECT_EQ(udp.source_port, 40000);
    EXPECT_EQ(udp.destination_port, 5683);
    EXPECT_EQ(udp.payload, kGetTime);
}

TEST(IpHostWire, DamagedPacketsAreRefused) {
    const Bytes good = Udp(kRadio, 5683, kHost, 40000, kGetTime, 9);
    struct Case {
        const char* name;
        size_t at;
        uint8_t xor_with;
        bool ip_valid;
    };
    // Offsets count from the IP header: 26 is the UDP checksum (20 + 6) and 30 the third payload
    // byte. Flipping 0x80 in byte 3 turns length 41 into 169, more than the packet holds.
    const Case cases[] = {
        {"header checksum", 10, 0x01, false},
        {"version", 0, 0x10, false},
        {"total length beyond the data", 3, 0x80, false},
        {"fragment", 6, 0x20, false},
        {"UDP checksum", 26, 0x01, true},
        {"UDP payload", 30, 0x01, true},
    };
    for (const Case& c : cases) {
        Bytes p = good;
        p[c.at] ^= c.xor_with;
        const Ipv4Packet ip = ParseIpv4(p);
        // The IP header checksum covers the first 20 bytes alone, so damage further on must still
        // parse as IPv4 and be refused by ParseUdp.
        if (c.at >= 20) {
            ASSERT_TRUE(ip.valid) << c.name;
            UdpDatagram udp;
            EXPECT_FALSE(ParseUdp(ip, &udp)) << c.name;
        } else {
            EXPECT_EQ(ip.valid, c.ip_valid) << c.name;
        }
    }
    // A zero UDP checksum is "none" and not checked.
    Bytes none = good;
    none[26] = none[27] = 0;
    UdpDatagram udp;
    EXPECT_TRUE(ParseUdp(ParseIpv4(none), &udp));
}

TEST(IpHost, AnswersEchoAndDeliversUdpByPort) {
    std::vector<Bytes> out;
    sim::IpHost host(kHost, [&](const Bytes& p) {
        out.push_back(p);
        return true;
    });
    std::vector<Bytes> at5683;
    host.BindUdp(40000, [&](uint32_t from, uint16_t port, const Bytes& payload) {
        EXPECT_EQ(from, kRadio);
        EXPECT_EQ(port, 5683);
        at5683.push_back(payload);
    });
    // The radio pings the host: the reply mirrors ident, sequence and data.
    const Bytes data = {1, 2, 3, 4, 5};
    host.OnPacket(Echo(kRadio, kHost, 8, 0x1234, 7, data, 3));
    ASSERT_EQ(out.size(), 1u);
    const Ipv4Packet reply = ParseIpv4(out[0]);
    ASSERT_TRUE(reply.valid);
    EXPECT_EQ(reply.destination, kRadio);
    EXPECT_EQ(reply.protocol, kProtoIcmp);
    // Summed with its own checksum field included, an intact ICMP message gives 0.
    EXPECT_EQ(Checksum(reply.payload.data(), reply.payload.size()), 0);
    EXPECT_EQ(reply.payload[0], 0);
    EXPECT_EQ(Bytes(reply.payload.begin() + 4, reply.payload.end()), (Bytes{0x12, 0x34, 0, 7, 1, 2, 3, 4, 5}));
    EXPECT_EQ(host.echo_requests_answered(), 1u);

    host.OnPacket(Echo(kRadio, kHost, 0, 9, 10, data));
    ASSERT_EQ(host.echo_replies().size(), 1u);
    EXPECT_EQ(host.echo_replies()[0].sequence, 10);

    host.OnPacket(Udp(kRadio, 5683, kHost, 40000, kGetTime));
    // Nothing is bound to 40001, so this datagram must land in unclaimed() and not reach the
    // callback for 40000.
    host.OnPacket(Udp(kRadio, 5683, kHost, 40001, kGetTime));
    ASSERT_EQ(at5683.size(), 1u);
    EXPECT_EQ(at5683[0], kGetTime);
    EXPECT_EQ(host.unclaimed().size(), 1u);

    // Port unreachable from the radio is kept with its quote.
    Bytes quote = Udp(kHost, 40000, kRadio, 9, kGetTime);
    // An ICMP error quotes the IP header and the first 8 bytes behind it, 20 + 8 = 28, which here
    // is just the UDP header with its ports.
    quote.resize(28);
    Bytes icmp(8 + quote.size(), 0);
    icmp[0] = 3;  // destination unreachable
    icmp[1] = 3;  // port unreachable
    std::copy(quote.begin(), quote.end(), icmp.begin() + 8);
    // The sum must be taken while bytes 2 and 3 are still zero; the result then goes in high byte
    // first.
    const uint16_t c = Checksum(icmp.data(), icmp.size());
    icmp[2] = static_cast<uint8_t>(c >> 8);
    icmp[3] = static_cast<uint8_t>(c);
    host.OnPacket(Ipv4(kRadio, kHost, kProtoIcmp, icmp));
    ASSERT_EQ(host.icmp_errors().size(), 1u);
    EXPECT_EQ(host.icmp_errors()[0].code, 3);

    Bytes bad = Udp(kRadio, 5683, kHost, 40000, kGetTime);
    bad.back() ^= 0xFF;
    host.OnPacket(bad);
    EXPECT_EQ(host.bad_packets(), 1u);
    EXPECT_EQ(at5683.size(), 1u);

    EXPECT_TRUE(host.SendUdp(kRadio, 40000, 5683, kGetTime));
    EXPECT_TRUE(host.Ping(kRadio, 1, 2, data));
    // The echo reply, this datagram and the ping make three, so none of the packets received in
    // between drew an answer.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(ParseIpv4(out[1]).source, kHost);
}

TEST(IpHost, OverAPppPeerNothingLeavesBeforeIpcp) {
    sim::PppPeer ppp;
    sim::IpHost host(ppp);
    EXPECT_EQ(host.address(), 0u);
    // With no IPCP exchange run the host's address is still 0, and the send must report false.
    EXPECT_FALSE(host.SendUdp(kRadio, 40000, 5683, kGetTime));
}

}  // namespace

}  // namespace ip_host_test
