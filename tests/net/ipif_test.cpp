// The radio's IP interfaces in the stack: one packet handed to the owner
// at a time and the next on transmit done, the queue's limit and lifetime
// answered with ICMP errors that reach the sender through the stack,
// taking an interface down or removing it, the values an interface needs
// to come up, no errors about broadcast or multicast destinations, input
// into the stack, and the holder copies.
#include "net/ipif.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "net/ipnat.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/net/net_stack.h"

namespace ipif_test {

namespace {

using drvtest::OnBoard;
using nettest::Packet;

constexpr uint32_t kAddress = nettest::Ip(10, 0, 0, 1);      // the radio interface
constexpr uint32_t kLink = nettest::Ip(192, 168, 7, 1);      // the radio's end of the inside link
constexpr uint32_t kComputer = nettest::Ip(192, 168, 7, 2);  // the inside host
constexpr uint32_t kFar = nettest::Ip(8, 8, 8, 8);

std::vector<Packet> g_sent;  // what the owner was handed, in order

void Transmit(pbuf* packet) { g_sent.push_back(nettest::Bytes(packet)); }

// The inside link the computer's packets come from.
nettest::Wire g_inside;

// A UDP packet from the computer whose source port and one payload byte
// tell the packets apart.
Packet Tagged(uint8_t tag, uint32_t destination = kFar, uint32_t source = kComputer) {
    return nettest::Udp(source, tag, destination, 7, {tag});
}

// The computer sends: the stack forwards it to the radio interface.
void Output(uint8_t tag) { g_inside.Inject(Tagged(tag)); }

// The tags of the packets the owner was handed since the last call.
std::string Sent() {
    std::string s;
    for (const Packet& b : g_sent) s += static_cast<char>(b.back());
    g_sent.clear();
    return s;
}

// The ICMP errors that reached the computer since the last call, as
// "type.code:tag " of the packet each quotes (its IP header and 8 bytes);
// each must be sound, and those of the radio interface come from its
// address.
std::string Errors() {
    std::string s;
    for (const Packet& p : g_inside.Take()) {
        EXPECT_TRUE(nettest::ChecksumsValid(p));
        EXPECT_EQ(nettest::Dst(p), kComputer);
        const uint16_t tc = nettest::IcmpTypeCode(p);
        const Packet quoted = nettest::Quoted(p);
        EXPECT_EQ(quoted.size(), 28u);
        // Net unreachable from the forwarding path comes from the link's end.
        const bool fromLink = tc == 0x0300 && nettest::Src(p) == kLink;
        if (!fromLink) {
            EXPECT_EQ(nettest::Src(p), kAddress);
        }
        s += std::to_string(tc >> 8) + '.' + std::to_string(tc & 0xFF) + ':' +
             (quoted.size() >= 22 ? std::string(1, static_cast<char>(quoted[21])) : std::string("?")) + ' ';
    }
    return s;
}

uint32_t HeapBlocks() {
    OS_HeapStats s;
    OS_HeapGetStats(&s);
    return s.live_count;
}

void RunCp() { drvtest::RunCalls(OS_TASK_CP); }
void Ready(uint16_t index) {
    IPIF_PostReady(&index);
    RunCp();
}
// Lets whole ageing ticks pass and runs what they posted.
void WaitTicks(uint32_t ticks) {
    cyg_thread_delay(ticks * IPIF_AGEING_TICK_MS / OS_TICK_MS);
    RunCp();
}

// The stack with the inside link and a fresh radio interface with every
// value set, queue configured, up and the default.
uint16_t Open(uint16_t limit, uint32_t lifetime_s = 15) {
    nettest::StartStack();
    SYSERR_ResetForTest();
    g_sent.clear();
    g_inside = nettest::Wire{};
    g_inside.Add(kLink, 0xFFFFFFFF, kComputer);
    const uint16_t index = IPIF_Add(Transmit);
    IPIF_SetAddress(index, kAddress);
    IPIF_SetNetmask(index, 0);
    IPIF_SetGateway(index, 0);
    IPIF_SetMtu(index, 200);
    IPIF_ConfigureQueue(index, limit, lifetime_s);
    IPIF_SetUp(index);
    IPIF_SetDefault(index);
    EXPECT_TRUE(IPIF_IsUp(index));
    return index;
}

TEST(Ipif, HandsOnePacketAtATimeAndAnswersOverflowWithSourceQuench) {
    const auto r = OnBoard([] {
        const uint16_t i = Open(2);
        const uint32_t blocks = HeapBlocks();
        Output('A');
        EXPECT_EQ(Sent(), "A");
        // What the owner got is the computer's packet, forwarded.
        Output('B');
        Output('C');
        Output('D');  // beyond the limit of 2
        EXPECT_EQ(Sent(), "");
        EXPECT_EQ(Errors(), "4.0:D ");

        // Transmit done is posted: nothing moves until the "CP task" runs
        // it, then the oldest goes at once and the owner is busy again.
        uint16_t index = i;
        IPIF_PostReady(&index);
        EXPECT_EQ(Sent(), "");
        RunCp();
        EXPECT_EQ(Sent(), "B");
        Output('E');  // one waits (C), so E queues behind it
        EXPECT_EQ(Sent(), "");
        Ready(i);
        EXPECT_EQ(Sent(), "C");
        Ready(i);
        EXPECT_EQ(Sent(), "E");
        Ready(i);
        EXPECT_EQ(Sent(), "");
        Output('F');  // idle and nothing waits: straight to the owner
        EXPECT_EQ(Sent(), "F");
        EXPECT_EQ(Errors(), "");
        // Every queued packet's record was freed after its hand-over.
        EXPECT_EQ(HeapBlocks(), blocks);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(Ipif, ForwardedPacketIsTheSendersWithItsTtlCountedDown) {
    const auto r = OnBoard([] {
        Open(5);
        const Packet sent = Tagged('A');
        g_inside.Inject(sent);
        ASSERT_EQ(g_sent.size(), 1u);
        Packet expected = sent;
        expected[8] = static_cast<uint8_t>(sent[8] - 1);
        nettest::FixChecksums(expected);
        EXPECT_EQ(g_sent[0], expected);
        EXPECT_TRUE(nettest::ChecksumsValid(g_sent[0]));
        // Longer than the MTU (200) without don't-fragment: lost silently.
        g_sent.clear();
        g_inside.Inject(nettest::Udp(kComputer, 1024, kFar, 7, Packet(300, 1)));
        EXPECT_TRUE(g_sent.empty());
        EXPECT_EQ(Errors(), "");
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(Ipif, PacketThatWaitedTheLifetimeIsAnsweredWithTimeExceeded) {
    const auto r = OnBoard([] {
        const uint16_t i = Open(5, 3);
        cyg_thread_delay(IPIF_AGEING_TICK_MS / OS_TICK_MS / 2);  // waits end between ticks
        const uint32_t blocks = HeapBlocks();
        Output('A');  // handed; the owner stays busy
        Output('B');
        WaitTicks(2);
        Output('C');
        EXPECT_EQ(Errors(), "");
        WaitTicks(1);  // B has waited 3 ticks, C 1
        EXPECT_EQ(Errors(), "11.0:B ");
        WaitTicks(1);
        EXPECT_EQ(Errors(), "");
        WaitTicks(1);
        EXPECT_EQ(Errors(), "11.0:C ");
        // Only A reached the owner; transmit done now finds nothing waiting.
        Ready(i);
        EXPECT_EQ(Sent(), "A");
        Output('D');
        EXPECT_EQ(Sent(), "D");
        EXPECT_EQ(HeapBlocks(), blocks);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The bearer's own figures: five queued, 15 s.
TEST(Ipif, SixthWithFiveQueuedIsQuenchedAndFifteenSecondsAreTheLimit) {
    const auto r = OnBoard([] {
        Open(5, 15);
        cyg_thread_delay(IPIF_AGEING_TICK_MS / OS_TICK_MS / 2);  // waits end between ticks
        for (uint8_t tag : {'A', 'B', 'C', 'D', 'E', 'F'}) Output(tag);
        EXPECT_EQ(Sent(), "A");
        EXPECT_EQ(Errors(), "");
        Output('G');
        EXPECT_EQ(Errors(), "4.0:G ");
        WaitTicks(14);
        EXPECT_EQ(Errors(), "");
        WaitTicks(1);
        EXPECT_EQ(Errors(), "11.0:B 11.0:C 11.0:D 11.0:E 11.0:F ");
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(Ipif, SetDownAnswersTheQueueAndRemoveAnswersItToo) {
    const auto r = OnBoard([] {
        const uint16_t i = Open(5);
        // With NAT the queued packets carry the radio's address; their
        // errors still reach the computer, translated back.
        IPIF_EnableNat(i);
        EXPECT_FALSE(drvtest::Reported(IPIF_ERR_NAT_AGAIN));
        IPIF_EnableNat(i);
        EXPECT_TRUE(drvtest::Reported(IPIF_ERR_NAT_AGAIN));
        Output('A');
        Output('B');
        Output('C');
        Output('D');
        IPIF_SetDown(i);
        EXPECT_EQ(Sent(), "A");
        EXPECT_EQ(Errors(), "3.0:B 3.0:C 3.0:D ");
        EXPECT_FALSE(IPIF_IsUp(i));
        // While down nothing is routed to it: the computer learns that the
        // network is unreachable.
        Output('E');
        EXPECT_EQ(Sent(), "");
        EXPECT_EQ(Errors(), "3.0:E ");
        // Up again: the owner was marked idle, so the next goes at once.
        IPIF_SetUp(i);
        Output('F');
        EXPECT_EQ(Sent(), "F");

        // Remove answers what waits and frees the record; a transmit done
        // or an ageing tick posted for it meanwhile is ignored.
        Output('G');
        IPIF_Remove(i);
        EXPECT_EQ(Errors(), "3.0:G ");
        EXPECT_EQ(IPLINK_GetNetif(i), nullptr);
        EXPECT_EQ(netif_default, nullptr);
        Ready(i);
        WaitTicks(2);
        EXPECT_EQ(Sent(), "");
        // The record comes back clean: in the stack again, down, no NAT.
        EXPECT_EQ(IPIF_Add(Transmit), i);
        ASSERT_NE(IPLINK_GetNetif(i), nullptr);
        EXPECT_FALSE(IPIF_IsUp(i));
        EXPECT_EQ(IPLINK_GetNetif(i)->name[0], 'x');
        EXPECT_EQ(IPLINK_GetNetif(i)->name[1], static_cast<char>('0' + i));
        EXPECT_EQ(ipnat_add(IPLINK_GetNetif(i), 0), 0);  // the NAT forgot the old one
        // (removal forgets this one, so no NAT outlives the test)
        IPIF_Remove(i);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(Ipif, IcmpErrorGoesToTheSenderButNotAboutBroadcastOrMulticast) {
    struct Case {
        uint32_t destination;
        uint32_t netmask;
        bool answered;
    };
    const Case cases[] = {
        {kFar, 0, true},
        {0xFFFFFFFF, 0, false},           // limited broadcast
        {0xE0000001, 0, false},           // 224.0.0.1
        {0xEFFFFFFF, 0, false},           // 239.255.255.255
        {0x0A0000FF, 0xFFFFFF00, false},  // the interface's directed broadcast
        {0x0A0000FF, 0, true},            // no netmask: an ordinary address
        {0xF0000001, 0, true},            // past the multicast block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        const auto r = OnBoard([c] {
            const uint16_t i = Open(5);
            IPIF_SetNetmask(i, c.netmask);
            const uint32_t blocks = HeapBlocks();
            IPIF_RejectDatagram(i, nettest::Buffer(Tagged('X', c.destination)), IPIF_ICMP_HOST_UNREACHABLE);
            EXPECT_EQ(HeapBlocks(), blocks);
            EXPECT_EQ(Errors(), c.answered ? "3.1:X " : "");
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// Each of these is a fatal stop.
TEST(Ipif, BrokenUseIsFatal) {
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"up without an address", [] {
             const uint16_t i = IPIF_Add(Transmit);
             IPIF_SetNetmask(i, 0), IPIF_SetGateway(i, 0), IPIF_SetMtu(i, 200);
             IPIF_SetUp(i);
         }},
        {"up without a netmask", [] {
             const uint16_t i = IPIF_Add(Transmit);
             IPIF_SetAddress(i, kAddress), IPIF_SetGateway(i, 0), IPIF_SetMtu(i, 200);
             IPIF_SetUp(i);
         }},
        {"up without a gateway", [] {
             const uint16_t i = IPIF_Add(Transmit);
             IPIF_SetAddress(i, kAddress), IPIF_SetNetmask(i, 0), IPIF_SetMtu(i, 200);
             IPIF_SetUp(i);
         }},
        {"up without an MTU", [] {
             const uint16_t i = IPIF_Add(Transmit);
             IPIF_SetAddress(i, kAddress), IPIF_SetNetmask(i, 0), IPIF_SetGateway(i, 0);
             IPIF_SetUp(i);
         }},
        {"a third interface", [] {
             EXPECT_EQ(IPIF_Add(Transmit), 0u);
             EXPECT_EQ(IPIF_Add(Transmit), 1u);
             IPIF_Add(Transmit);
         }},
        {"input to no interface", [] { nettest::InjectRadio(1, Tagged('I')); }},
        {"an index past the table", [] { IPIF_SetMtu(2, 200); }},
        {"a packet for an interface without a transmit callback", [] {
             const uint16_t i = IPIF_Add(nullptr);
             IPIF_SetAddress(i, kAddress), IPIF_SetNetmask(i, 0), IPIF_SetGateway(i, 0), IPIF_SetMtu(i, 200);
             IPIF_SetUp(i);
             g_inside = nettest::Wire{};
             g_inside.Add(kLink, 0xFFFFFFFF, kComputer);
             Output('A');
         }},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        bool returned = false;
        const auto r = OnBoard([&body = body, &returned] {
            nettest::StartStack();
            body();
            returned = true;
        });
        EXPECT_TRUE(r.fatal);
        EXPECT_FALSE(returned);
    }
}

TEST(Ipif, InputReachesTheStackAndHoldersCopy) {
    const auto r = OnBoard([] {
        const uint16_t i = Open(5);
        const uint32_t blocks = HeapBlocks();

        // A packet from the air for the computer: forwarded over the link,
        // after the hardware address step, which has nothing to learn.
        const Packet b = nettest::Udp(kFar, 7, kComputer, 1024, {'R'});
        pbuf* head = nettest::Buffer(b);
        const uint8_t hw[6] = {0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF};
        IPIF_LearnHwAddress(i, head, hw);

        // Holder and back: the same bytes; the freeing form frees the holder.
        UTIL_PbufHolder* holder = IPIF_DatagramToHolder(head);
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(UTIL_PbufHolderTotal(holder), b.size());
        IPIF_Datagram* back = IPIF_HolderToDatagramFree(holder);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(nettest::Bytes(back), b);
        // A chain of two pieces (the IP header in the first) copies whole
        // as well.
        pbuf* two = pbuf_alloc(PBUF_RAW, 24, PBUF_RAM);
        pbuf_take(two, b.data(), 24);
        pbuf* tail = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(b.size() - 24), PBUF_RAM);
        pbuf_take(tail, b.data() + 24, static_cast<u16_t>(b.size() - 24));
        pbuf_cat(two, tail);
        UTIL_PbufHolder* twoHolder = IPIF_DatagramToHolder(two);
        Packet copy(UTIL_PbufHolderTotal(twoHolder));
        UTIL_PbufHolderPeek(twoHolder, copy.data(), static_cast<uint32_t>(copy.size()), 0);
        EXPECT_EQ(copy, b);
        UTIL_PbufHolderFree(twoHolder);

        IPIF_Input(i, head);
        IPIF_Input(i, back);
        IPIF_Input(i, two);
        const std::vector<Packet> arrived = g_inside.Take();
        ASSERT_EQ(arrived.size(), 3u);
        for (const Packet& p : arrived) {
            EXPECT_EQ(nettest::Dst(p), kComputer);
            EXPECT_EQ(p.back(), 'R');
            EXPECT_TRUE(nettest::ChecksumsValid(p));
        }
        EXPECT_EQ(HeapBlocks(), blocks);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);

        // A chain that claims more than it has copies short: reported, and
        // the copy carries only the bytes that came out.
        pbuf* bad = pbuf_alloc(PBUF_RAW, 4, PBUF_RAM);
        bad->tot_len = 10;
        UTIL_PbufHolder* shortHolder = IPIF_DatagramToHolder(bad);
        bad->tot_len = 4;
        pbuf_free(bad);
        EXPECT_TRUE(drvtest::Reported(IPIF_ERR_HOLDER_SHORT));
        EXPECT_EQ(UTIL_PbufHolderTotal(shortHolder), 4u);
        UTIL_PbufHolderFree(shortHolder);
        uint8_t data[4] = {1, 2, 3, 4};
        UTIL_Pbuf badChain{nullptr, data, 10, 4, UTIL_PBUF_REFERENCE};
        UTIL_PbufHolder badHolder{&badChain, 0, 10, 10};
        IPIF_Datagram* shortDatagram = IPIF_HolderToDatagram(&badHolder);
        EXPECT_TRUE(drvtest::Reported(IPIF_ERR_DATAGRAM_SHORT));
        ASSERT_NE(shortDatagram, nullptr);
        EXPECT_EQ(shortDatagram->tot_len, 4u);
        pbuf_free(shortDatagram);
        EXPECT_EQ(HeapBlocks(), blocks);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace ipif_test
