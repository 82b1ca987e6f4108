// The NAT inside the stack: packets injected on the outside radio
// interface x0 and on the computer's point-to-point link go through the
// stack's input, its forwarding and the NAT, and what the stack hands each
// interface is checked (addresses, ports, TTL and checksums).
#include <gtest/gtest.h>

#include <string>

#include "net/ipstack.h"
#include "tests/drivers/driver_support.h"
#include "tests/net/nat_netifs.h"

namespace ipnat_stack_test {

namespace {

using drvtest::OnBoard;
using nattest::Bytes;
using nattest::kHost;
using nattest::kOutside;
using nattest::kPeer;
using nettest::Get16;
using nettest::Get32;

// Runs body with x0 and the computer's link up, forwarding on, the radio's
// own echo answering off, and a NAT on x0.
void WithStack(const std::function<void(nattest::Netifs&)>& body) {
    const auto r = OnBoard([&] {
        nattest::Netifs n;
        n.Add();
        ip_set_forwarding(1);
        icmp_set_echo_enabled(0);
        ASSERT_EQ(ipnat_add(&n.x0, 0), 0);
        body(n);
        n.Remove();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Injects a packet as the interface's link would and returns what the
// stack sent since, each packet's checksums checked.
struct Leaving {
    const netif* itf;
    Bytes bytes;
};
std::vector<Leaving> Inject(netif& from, const Bytes& b) {
    nattest::Sent().clear();
    pbuf* p = nattest::ToPbuf(b);
    EXPECT_NE(p, nullptr);
    if (p != nullptr && from.input(p, &from) != ERR_OK) pbuf_free(p);
    std::vector<Leaving> out;
    for (const nattest::Captured& c : nattest::Sent()) {
        EXPECT_TRUE(nettest::ChecksumsValid(c.bytes));
        out.push_back({c.itf, c.bytes});
    }
    nattest::Sent().clear();
    return out;
}

TEST(IpNatStack, PingsOfTheComputerPassWhileTheRadioDoesNotAnswer) {
    WithStack([](nattest::Netifs& n) {
        auto out = Inject(n.in, nettest::Echo(kHost, kPeer, 3, 1));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].itf, &n.x0);
        EXPECT_EQ(Get32(out[0].bytes, 12), kOutside);
        EXPECT_EQ(out[0].bytes[8], 63);  // TTL, one hop fewer

        out = Inject(n.x0, nettest::Echo(kPeer, kOutside, 3, 1, 0));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].itf, &n.in);
        EXPECT_EQ(Get32(out[0].bytes, 16), kHost);
        EXPECT_EQ(out[0].bytes[20], 0);  // still the reply

        // A ping to the radio itself goes unanswered, the reply to a request
        // the NAT no longer knows as well.
        EXPECT_TRUE(Inject(n.x0, nettest::Echo(kPeer, kOutside, 3, 2)).empty());
        EXPECT_TRUE(Inject(n.x0, nettest::Echo(kPeer, kOutside, 3, 1, 0)).empty());
    });
}

TEST(IpNatStack, ForwardedPortReachesTheComputerAndItsAnswersLeaveThroughX0) {
    WithStack([](nattest::Netifs& n) {
        const ip4_addr_t host = nattest::Addr(kHost);
        ASSERT_EQ(ipnat_add_static_entry(&n.x0, 8080, IPNAT_PROTOCOL_TCP, 80, &host), 0);
        auto out = Inject(n.x0, nettest::Tcp(kPeer, 33000, kOutside, 8080, 0x02));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].itf, &n.in);
        EXPECT_EQ(Get32(out[0].bytes, 16), kHost);
        EXPECT_EQ(Get16(out[0].bytes, 22), 80);
        EXPECT_EQ(Get16(out[0].bytes, 20), 33000);

        out = Inject(n.in, nettest::Tcp(kHost, 80, kPeer, 33000, 0x12, 5000, 1001));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].itf, &n.x0);
        EXPECT_EQ(Get32(out[0].bytes, 12), kOutside);
        EXPECT_EQ(Get16(out[0].bytes, 20), 8080);
    });
}

TEST(IpNatStack, UdpOfTheComputerGoesOutAndItsAnswersAndErrorsComeBack) {
    WithStack([](nattest::Netifs& n) {
        auto out = Inject(n.in, nettest::Udp(kHost, 5000, kPeer, 53, {1, 2, 3, 4}));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].itf, &n.x0);
        EXPECT_EQ(Get16(out[0].bytes, 20), IPNAT_FIRST_DYNAMIC_PORT);
        const Bytes sent = out[0].bytes;

        out = Inject(n.x0, nettest::Udp(kPeer, 53, kOutside, IPNAT_FIRST_DYNAMIC_PORT, {9}));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].itf, &n.in);
        EXPECT_EQ(Get16(out[0].bytes, 22), 5000);

        out = Inject(n.x0, nettest::IcmpError(kPeer, kOutside, 3, 3, sent));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].itf, &n.in);
        EXPECT_EQ(Get32(out[0].bytes, 28 + 12), kHost);  // the quoted source
        EXPECT_EQ(Get16(out[0].bytes, 28 + 20), 5000);

        // Taken down (the NAT forgets x0) and set up again: translated again.
        ipnat_remove(&n.x0);
        out = Inject(n.x0, nettest::Udp(kPeer, 53, kOutside, IPNAT_FIRST_DYNAMIC_PORT, {9}));
        // The radio's own port now, where nobody listens.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].itf, &n.x0);
        EXPECT_EQ(out[0].bytes[20], 3);
        EXPECT_EQ(out[0].bytes[21], 3);
        ASSERT_EQ(ipnat_add(&n.x0, 0), 0);
        out = Inject(n.in, nettest::Udp(kHost, 5000, kPeer, 53, {1}));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(Get32(out[0].bytes, 12), kOutside);
    });
}

}  // namespace

}  // namespace ipnat_stack_test
