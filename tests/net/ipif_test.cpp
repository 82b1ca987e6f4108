// The IP interfaces as a link sees them: one datagram handed at a time and
// the next on ready, the queue's limit and lifetime answered with ICMP,
// taking an interface down or removing it, the settings an interface needs
// to come up, refused input, the ICMP answers not given to broadcast or
// multicast destinations, and the holder copies.
#include "net/ipif.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"

namespace {

using drvtest::OnBoard;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kAddress = 0x0A000001;  // 10.0.0.1
constexpr uint32_t kSender = 0xC0A80105;   // 192.168.1.5
constexpr uint32_t kFar = 0x08080808;

std::vector<Bytes> g_sent;  // what the link output was handed, in order

void LinkOutput(IPIF_Datagram* datagram) {
    Bytes b(UTIL_PbufLength(datagram));
    UTIL_PbufCopyOut(datagram, b.data(), static_cast<uint32_t>(b.size()), 0);
    g_sent.push_back(b);
}

// An IPv4 datagram: a 20-byte header from `source` to `destination`, then
// one byte that tells the datagrams apart.
Bytes Datagram(uint8_t tag, uint32_t destination = kFar, uint32_t source = kSender) {
    Bytes b(21, 0);
    b[0] = 0x45;
    b[3] = 21;
    for (int i = 0; i < 4; ++i) {
        b[12 + i] = static_cast<uint8_t>(source >> (24 - 8 * i));
        b[16 + i] = static_cast<uint8_t>(destination >> (24 - 8 * i));
    }
    b[20] = tag;
    return b;
}

void Output(uint16_t index, uint8_t tag) {
    const Bytes b = Datagram(tag);
    IPIF_OutputForTest(index, b.data(), static_cast<uint16_t>(b.size()));
}

// The tags of the datagrams the link was handed since the last call.
std::string Sent() {
    std::string s;
    for (const Bytes& b : g_sent) s += static_cast<char>(b.back());
    g_sent.clear();
    return s;
}

// The ICMP answers as "kind:tag" of the offending datagram, oldest first.
std::string Icmp() {
    std::string s;
    for (uint32_t i = 0; const IPIF_IcmpRecord* r = IPIF_IcmpAtForTest(i); ++i) {
        s += std::to_string(r->kind) + ':' + std::to_string(r->about) + ' ';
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

// A fresh interface with every setting made, queue configured, up.
uint16_t Open(uint16_t limit, uint32_t lifetime_s = 15) {
    IPIF_ResetForTest();
    SYSERR_ResetForTest();
    g_sent.clear();
    const uint16_t index = IPIF_Add(LinkOutput);
    IPIF_SetAddress(index, kAddress);
    IPIF_SetNetmask(index, 0);
    IPIF_SetGateway(index, 0);
    IPIF_SetMtu(index, 200);
    IPIF_ConfigureQueue(index, limit, lifetime_s);
    IPIF_SetUp(index);
    EXPECT_TRUE(IPIF_IsUp(index));
    return index;
}

TEST(Ipif, HandsOneDatagramAtATimeAndAnswersOverflowWithSourceQuench) {
    const auto r = OnBoard([] {
        const uint16_t i = Open(2);
        const uint32_t blocks = HeapBlocks();
        Output(i, 'A');
        EXPECT_EQ(Sent(), "A");
        EXPECT_FALSE(IPIF_LinkReadyForTest(i));
        Output(i, 'B');
        Output(i, 'C');
        Output(i, 'D');  // beyond the limit of 2
        EXPECT_EQ(Sent(), "");
        EXPECT_EQ(IPIF_QueuedForTest(i), 2u);
        ASSERT_EQ(IPIF_IcmpCountForTest(), 1u);
        const IPIF_IcmpRecord& q = *IPIF_IcmpAtForTest(0);
        EXPECT_EQ(q.index, i);
        EXPECT_EQ(q.kind, IPIF_ICMP_SOURCE_QUENCH);
        EXPECT_EQ(q.to, kSender);
        EXPECT_EQ(q.about, kFar);
        EXPECT_EQ(q.length, 21u);

        // Ready is posted: nothing moves until the "CP task" runs it, then
        // the oldest goes at once and the link is busy again.
        uint16_t index = i;
        IPIF_PostReady(&index);
        EXPECT_EQ(Sent(), "");
        RunCp();
        EXPECT_EQ(Sent(), "B");
        EXPECT_FALSE(IPIF_LinkReadyForTest(i));
        Ready(i);
        EXPECT_EQ(Sent(), "C");
        Ready(i);
        EXPECT_EQ(Sent(), "");
        EXPECT_TRUE(IPIF_LinkReadyForTest(i));
        Output(i, 'E');  // ready and nothing waits: straight to the link
        EXPECT_EQ(Sent(), "E");
        // Every datagram was freed after its link output or its answer.
        EXPECT_EQ(HeapBlocks(), blocks);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(Ipif, DatagramThatWaitedTheLifetimeIsAnsweredWithTimeExceeded) {
    const auto r = OnBoard([] {
        const uint16_t i = Open(5, 3);
        cyg_thread_delay(IPIF_AGEING_TICK_MS / OS_TICK_MS / 2);  // waits end between ticks
        const uint32_t blocks = HeapBlocks();
        Output(i, 'A');  // handed; the link stays busy
        Output(i, 'B');
        WaitTicks(2);
        Output(i, 'C');
        EXPECT_EQ(IPIF_QueuedForTest(i), 2u);
        EXPECT_EQ(IPIF_IcmpCountForTest(), 0u);
        WaitTicks(1);  // B has waited 3 ticks, C 1
        EXPECT_EQ(IPIF_QueuedForTest(i), 1u);
        EXPECT_EQ(Icmp(), "3:" + std::to_string(kFar) + ' ');
        WaitTicks(2);
        EXPECT_EQ(IPIF_QueuedForTest(i), 0u);
        ASSERT_EQ(IPIF_IcmpCountForTest(), 2u);
        EXPECT_EQ(IPIF_IcmpAtForTest(1)->kind, IPIF_ICMP_TIME_EXCEEDED);
        // Only A reached the link; ready now finds nothing waiting.
        Ready(i);
        EXPECT_EQ(Sent(), "A");
        EXPECT_TRUE(IPIF_LinkReadyForTest(i));
        EXPECT_EQ(HeapBlocks(), blocks);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(Ipif, SetDownAnswersTheQueueAndRemoveDropsIt) {
    const auto r = OnBoard([] {
        const uint16_t i = Open(5);
        IPIF_EnableNat(i);
        IPIF_EnableNat(i);
        EXPECT_TRUE(drvtest::Reported(IPIF_ERR_NAT_AGAIN));
        IPIF_SetDefault(i);
        Output(i, 'A');
        Output(i, 'B');
        Output(i, 'C');
        IPIF_SetDown(i);
        EXPECT_EQ(Sent(), "A");
        ASSERT_EQ(IPIF_IcmpCountForTest(), 2u);
        EXPECT_EQ(IPIF_IcmpAtForTest(0)->kind, IPIF_ICMP_NET_UNREACHABLE);
        EXPECT_EQ(IPIF_IcmpAtForTest(1)->kind, IPIF_ICMP_NET_UNREACHABLE);
        EXPECT_EQ(IPIF_QueuedForTest(i), 0u);
        EXPECT_FALSE(IPIF_IsUp(i));
        EXPECT_TRUE(IPIF_LinkReadyForTest(i));
        EXPECT_FALSE(IPIF_NatEnabledForTest(i));
        // While down a local sender is told the net is unreachable.
        Output(i, 'D');
        EXPECT_EQ(Sent(), "");
        EXPECT_EQ(IPIF_IcmpCountForTest(), 3u);
        // Up again: the link was marked ready, so the next goes at once.
        IPIF_SetUp(i);
        Output(i, 'E');
        EXPECT_EQ(Sent(), "E");

        // Remove drops the queue without answers and frees the slot; a
        // ready or an ageing tick posted for it meanwhile is ignored.
        Output(i, 'F');
        const uint32_t answered = IPIF_IcmpCountForTest();
        IPIF_Remove(i);
        EXPECT_FALSE(IPIF_InUseForTest(i));
        EXPECT_EQ(IPIF_IcmpCountForTest(), answered);
        EXPECT_EQ(IPIF_GetDefaultForTest(), 0xFFFF);
        Ready(i);
        WaitTicks(2);
        EXPECT_EQ(Sent(), "");
        // The slot comes back clean.
        EXPECT_EQ(IPIF_Add(LinkOutput), i);
        EXPECT_FALSE(IPIF_NatEnabledForTest(i));
        EXPECT_FALSE(IPIF_IsUp(i));
        EXPECT_FALSE(IPIF_LinkReadyForTest(i));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(Ipif, RejectAnswersTheSenderButNotBroadcastOrMulticast) {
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
            const Bytes b = Datagram('X', c.destination);
            IPIF_RejectDatagram(i, UTIL_PbufAllocCopy(b.data(), static_cast<uint16_t>(b.size())),
                                IPIF_ICMP_HOST_UNREACHABLE);
            EXPECT_EQ(HeapBlocks(), blocks);  // freed either way
            ASSERT_EQ(IPIF_IcmpCountForTest(), c.answered ? 1u : 0u);
            if (c.answered) {
                const IPIF_IcmpRecord& q = *IPIF_IcmpAtForTest(0);
                EXPECT_EQ(q.kind, IPIF_ICMP_HOST_UNREACHABLE);
                EXPECT_EQ(q.to, kSender);
                EXPECT_EQ(q.about, c.destination);
            }
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// Each of these is a fatal stop.
TEST(Ipif, BrokenUseIsFatal) {
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"up without an address", [] {
             const uint16_t i = IPIF_Add(LinkOutput);
             IPIF_SetNetmask(i, 0), IPIF_SetGateway(i, 0), IPIF_SetMtu(i, 200);
             IPIF_SetUp(i);
         }},
        {"up without a netmask", [] {
             const uint16_t i = IPIF_Add(LinkOutput);
             IPIF_SetAddress(i, kAddress), IPIF_SetGateway(i, 0), IPIF_SetMtu(i, 200);
             IPIF_SetUp(i);
         }},
        {"up without a gateway", [] {
             const uint16_t i = IPIF_Add(LinkOutput);
             IPIF_SetAddress(i, kAddress), IPIF_SetNetmask(i, 0), IPIF_SetMtu(i, 200);
             IPIF_SetUp(i);
         }},
        {"up without an MTU", [] {
             const uint16_t i = IPIF_Add(LinkOutput);
             IPIF_SetAddress(i, kAddress), IPIF_SetNetmask(i, 0), IPIF_SetGateway(i, 0);
             IPIF_SetUp(i);
         }},
        {"a third interface", [] {
             EXPECT_EQ(IPIF_Add(LinkOutput), 0u);
             EXPECT_EQ(IPIF_Add(LinkOutput), 1u);
             IPIF_Add(LinkOutput);
         }},
        {"input to no interface", [] {
             const Bytes b = Datagram('I');
             IPIF_Input(1, UTIL_PbufAllocCopy(b.data(), 21));
         }},
        {"input to an interface that is down", [] {
             const uint16_t i = Open(5);
             IPIF_SetDown(i);
             const Bytes b = Datagram('I');
             IPIF_Input(i, UTIL_PbufAllocCopy(b.data(), 21));
         }},
        {"input the stack refuses", [] {
             const uint16_t i = Open(5);
             IPIF_RefuseInputForTest(true);
             const Bytes b = Datagram('I');
             IPIF_Input(i, UTIL_PbufAllocCopy(b.data(), 21));
         }},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        bool returned = false;
        const auto r = OnBoard([&body, &returned] {
            IPIF_ResetForTest();
            body();
            returned = true;
        });
        EXPECT_TRUE(r.fatal);
        EXPECT_FALSE(returned);
    }
}

TEST(Ipif, InputAndHardwareAddressesAreRecordedAndHoldersCopy) {
    const auto r = OnBoard([] {
        const uint16_t i = Open(5);
        const uint32_t blocks = HeapBlocks();

        // A received datagram of two nodes: recorded whole, then freed.
        const Bytes b = Datagram('R');
        IPIF_Datagram* head = UTIL_PbufAllocCopy(b.data(), 12);
        UTIL_PbufConcat(head, UTIL_PbufAllocCopy(b.data() + 12, 9));
        const uint8_t hw[6] = {0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF};
        IPIF_LearnHwAddress(i, head, hw);
        ASSERT_EQ(IPIF_ArpCountForTest(), 1u);
        EXPECT_EQ(IPIF_ArpAtForTest(0)->index, i);
        EXPECT_EQ(IPIF_ArpAtForTest(0)->ip, kSender);
        EXPECT_EQ(Bytes(IPIF_ArpAtForTest(0)->hw, IPIF_ArpAtForTest(0)->hw + 6), Bytes(hw, hw + 6));

        // Holder and back: the same bytes; the freeing form frees the holder.
        UTIL_PbufHolder* holder = IPIF_DatagramToHolder(head);
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(UTIL_PbufHolderTotal(holder), 21u);
        IPIF_Datagram* back = IPIF_HolderToDatagramFree(holder);
        Bytes copy(UTIL_PbufLength(back));
        UTIL_PbufCopyOut(back, copy.data(), static_cast<uint32_t>(copy.size()), 0);
        EXPECT_EQ(copy, b);

        IPIF_Input(i, head);
        IPIF_Input(i, back);
        ASSERT_EQ(IPIF_InputCountForTest(), 2u);
        Bytes got(32, 0);
        EXPECT_EQ(IPIF_InputAtForTest(1, got.data(), 32), 21u);
        got.resize(21);
        EXPECT_EQ(got, b);
        EXPECT_EQ(HeapBlocks(), blocks);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);

        // A chain that claims more than it has copies short: reported, and
        // the copy carries only the bytes that came out.
        uint8_t data[4] = {1, 2, 3, 4};
        UTIL_Pbuf bad{nullptr, data, 10, 4, UTIL_PBUF_REFERENCE};
        UTIL_PbufHolder* shortHolder = IPIF_DatagramToHolder(&bad);
        EXPECT_TRUE(drvtest::Reported(IPIF_ERR_HOLDER_SHORT));
        EXPECT_EQ(UTIL_PbufHolderTotal(shortHolder), 4u);
        UTIL_PbufHolderFree(shortHolder);
        UTIL_PbufHolder badHolder{&bad, 0, 10, 10};
        IPIF_Datagram* shortDatagram = IPIF_HolderToDatagram(&badHolder);
        EXPECT_TRUE(drvtest::Reported(IPIF_ERR_DATAGRAM_SHORT));
        EXPECT_EQ(UTIL_PbufLength(shortDatagram), 4u);
        UTIL_PbufFreeChain(shortDatagram);
        EXPECT_EQ(HeapBlocks(), blocks);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace
