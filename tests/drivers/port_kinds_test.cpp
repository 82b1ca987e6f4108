// The in-memory port kinds (pipe, broadcast group) and the socket ports over
// the socket layer and the IP stack, with the network on a test interface;
// the tests run the "CP task" and "PERS task" calls by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_support.h"
#include "drivers/pipe_port.h"
#include "drivers/port.h"
#include "drivers/socket_port.h"
#include "net/ipsock.h"
#include "system/os_callafter.h"
#include "tests/net/ip_test_interface.h"

namespace port_kinds_test {

namespace {

using drvtest::OnBoard;
using drvtest::Reported;
using drvtest::RunCalls;

// Runs the queued "CP task" and "PERS task" calls until none are left.
void Pump() {
    while (RunCalls(OS_TASK_CP) + RunCalls(OS_TASK_PERS) != 0) {
    }
}

const uint8_t* Bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

std::vector<uint32_t> g_fired;
void Fired(uint32_t id) { g_fired.push_back(id); }

// ---- pipe

std::vector<uint16_t> g_chunks;
void Reader(uint8_t* buffer, uint16_t length) {
    g_chunks.push_back(length);
    OS_Free(buffer);
}

TEST(Pipe, ReaderChunksAndSettings) {
    const auto r = OnBoard([] {
        PORT_Port* p = nullptr;
        ASSERT_EQ(PORT_OpenPipe(10, &p), 0u);
        PORT_Settings s{};
        s.baud_code = 99;
        PORT_GetSettings(p, &s);
        EXPECT_EQ(s.baud_code, 99u);  // a pipe leaves the buffer as it was
        // No reader: nothing taken, no space.
        EXPECT_EQ(PORT_Write(p, Bytes("abc"), 3), 0);
        EXPECT_EQ(PORT_GetTxSpace(p), 0);
        // Chunks of 128: 300 bytes arrive as 128, 128, 44, one per reader-done.
        g_chunks.clear();
        PORT_PipeSetReader(128, &Reader);
        static uint8_t data[300];
        EXPECT_EQ(PORT_Write(p, data, 300), 300);
        Pump();
        EXPECT_EQ(g_chunks, (std::vector<uint16_t>{128}));
        PORT_PipeReaderDone();
        Pump();
        PORT_PipeReaderDone();
        Pump();
        PORT_PipeReaderDone();
        Pump();
        EXPECT_EQ(g_chunks, (std::vector<uint16_t>{128, 128, 44}));
        // A full transmit ring: each chunk taken raises the transmit space
        // (a waiting notification fires); a drain while the reader is busy
        // takes nothing.
        static uint8_t full[600];
        EXPECT_EQ(PORT_Write(p, full, 600), 600);
        EXPECT_EQ(PORT_GetTxSpace(p), 0);
        g_fired.clear();
        PORT_NotifyTxSpace(p, 128, &Fired);
        Pump();
        EXPECT_EQ(g_fired, (std::vector<uint32_t>{10}));
        PORT_PipeDrain(nullptr);
        EXPECT_EQ(g_chunks.size(), 4u) << "busy with a chunk";
        EXPECT_EQ(PORT_GetTxSpace(p), 128);
        PORT_PipeReaderDone();
        Pump();
        EXPECT_EQ(g_chunks.size(), 5u);
        // Removing the reader discards what waits.
        PORT_Write(p, data, 50);
        PORT_PipeSetReader(0, nullptr);
        PORT_PipeSetReader(128, &Reader);
        EXPECT_EQ(PORT_GetTxSpace(p), 600);
        // Injected bytes are the port's received data.
        g_fired.clear();
        PORT_NotifyRxAvailable(p, 3, 0, &Fired);
        PORT_PipeInject(Bytes("xyz"), 3);
        EXPECT_EQ(g_fired, (std::vector<uint32_t>{10}));
        uint8_t buf[8];
        EXPECT_EQ(PORT_Read(p, buf, sizeof buf), 3);
        PORT_Close(&p);
        EXPECT_EQ(p, nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

// ---- broadcast

TEST(Broadcast, Group) {
    const auto r = OnBoard([] {
        PORT_Port* a = nullptr;
        PORT_Port* b = nullptr;
        PORT_Port* c = nullptr;
        PORT_OpenBroadcast(3, &a);
        PORT_OpenBroadcast(4, &b);
        PORT_OpenBroadcast(5, &c);
        PORT_Settings s{};
        PORT_GetSettings(a, &s);
        EXPECT_EQ(s.baud_code, 5u);
        EXPECT_EQ(s.xon, 0x11);
        PORT_Port* two[] = {a, b};
        PORT_WriteToPorts(two, 2);
        EXPECT_EQ(PORT_Write(a, Bytes("0123456789"), 10), 10);
        EXPECT_EQ(PORT_GetRxCount(b), 10);
        EXPECT_EQ(PORT_GetRxCount(a), 0);
        EXPECT_EQ(PORT_GetTxSpace(a), 590);
        g_fired.clear();
        PORT_NotifyTxSpace(a, 600, &Fired);
        EXPECT_TRUE(g_fired.empty());
        uint8_t buf[600];
        PORT_Read(b, buf, sizeof buf);
        EXPECT_EQ(g_fired, (std::vector<uint32_t>{3}));
        // A flush makes room as a read does.
        PORT_Write(a, Bytes("0123456789"), 10);
        g_fired.clear();
        PORT_NotifyTxSpace(a, 600, &Fired);
        PORT_FlushRx(b);
        EXPECT_EQ(g_fired, (std::vector<uint32_t>{3}));

        // Three members: a write returns what the fullest other member took.
        PORT_Port* three[] = {a, b, c};
        PORT_WriteToPorts(three, 3);
        static uint8_t data[600];
        PORT_Write(a, data, 500);
        PORT_Read(c, buf, 500);  // b still holds 500
        EXPECT_EQ(PORT_Write(a, data, 300), 100);

        // c writes, the group shrinks to [a, b], a reads: a's last writer
        // lies outside the new list and is left alone.
        PORT_FlushRx(a);
        PORT_FlushRx(b);
        PORT_Write(c, Bytes("hi"), 2);
        PORT_WriteToPorts(two, 2);
        EXPECT_EQ(PORT_Read(a, buf, sizeof buf), 2);
        // A member outside the group that writes is reported; the members
        // still receive its bytes.
        PORT_FlushRx(b);
        EXPECT_FALSE(Reported(BROADCAST_ERR_NOT_LISTED));
        EXPECT_EQ(PORT_Write(c, Bytes("xyz"), 3), 3);
        EXPECT_EQ(drvtest::ReportsOf(BROADCAST_ERR_NOT_LISTED, 5), 1u);
        EXPECT_EQ(PORT_GetRxCount(a), 3);
        EXPECT_EQ(PORT_GetRxCount(b), 3);
        PORT_Close(&c);
        PORT_Close(&a);
        PORT_Close(&b);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Broadcast, ClosedMemberLeavesTheGroup) {
    const auto r = OnBoard([] {
        PORT_Port* a = nullptr;
        PORT_Port* b = nullptr;
        PORT_OpenBroadcast(3, &a);
        PORT_OpenBroadcast(4, &b);
        PORT_Port* two[] = {a, b};
        PORT_WriteToPorts(two, 2);
        PORT_Close(&b);  // still listed
        EXPECT_EQ(PORT_Write(a, Bytes("x"), 1), 600);  // no other member left
        EXPECT_EQ(PORT_GetTxSpace(a), 600);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(PortKinds, ZeroReceiveCountIsFatal) {
    for (bool pipe : {true, false}) {
        const auto r = OnBoard([&] {
            PORT_Port* p = nullptr;
            if (pipe) {
                PORT_OpenPipe(10, &p);
            } else {
                PORT_OpenBroadcast(3, &p);
            }
            PORT_NotifyRxAvailable(p, 0, 0, &Fired);
        });
        EXPECT_TRUE(r.fatal) << pipe;
        EXPECT_EQ(r.code, 0u);
    }
}

// ---- sockets: the socket ports over the socket layer and the IP stack,
// with the network on a test interface

using nettest::Ip;
constexpr uint32_t kAddr = 0xC0A8010A;  // 192.168.1.10
constexpr uint32_t kPeer = Ip(192, 168, 1, 20);

struct SocketFixture {
    PORT_Port* port = nullptr;
    uint8_t listening = IPSOCK_NONE;
    nettest::TestInterface link;

    SocketFixture() { link.Add(kAddr, Ip(255, 255, 255, 0), true); }

    void Open(uint32_t kind, uint32_t id = 7) {
        SOCKPORT_CreateRegistry();
        ASSERT_EQ(PORT_OpenSocket(0, &port, id, kind, kAddr, 5000), 0u);
        Pump();
        listening = 0;  // the first socket of the layer
    }
    nettest::TcpPeer Peer(uint16_t port_number) { return nettest::TcpPeer{&link, kPeer, port_number, kAddr, 5000}; }
};

bool SlotFree(uint8_t socket) {
    IPSOCK_SlotInfo info;
    IPSOCK_GetSlot(socket, &info);
    return info.client == IPSOCK_NONE;
}

TEST(SocketPort, TcpServer) {
    const auto r = OnBoard([] {
        SocketFixture f;
        f.Open(IPSOCK_KIND_TCP);
        EXPECT_EQ(SOCKPORT_GetState(f.port), uint32_t{SOCKPORT_LISTENING});
        EXPECT_EQ(PORT_GetId(f.port), 7u);
        // Before a client: writes dropped, full length returned.
        EXPECT_EQ(PORT_Write(f.port, Bytes("lost"), 4), 4);
        Pump();
        EXPECT_TRUE(f.link.sent.empty());
        EXPECT_EQ(PORT_GetTxSpace(f.port), 0);

        nettest::TcpPeer first = f.Peer(1234);
        ASSERT_TRUE(first.Connect());
        Pump();
        EXPECT_EQ(SOCKPORT_GetState(f.port), uint32_t{SOCKPORT_CONNECTED});
        EXPECT_EQ(PORT_GetTxSpace(f.port), SOCKPORT_TX_RING);
        EXPECT_EQ(PORT_Write(f.port, Bytes("hello"), 5), 5);
        Pump();
        ASSERT_NE(first.Last(), nullptr);
        EXPECT_EQ(nettest::PayloadOf(*first.Last()), "hello");
        EXPECT_TRUE(nettest::ChecksumsValid(*first.Last()));
        EXPECT_EQ(PORT_GetTxSpace(f.port), SOCKPORT_TX_RING - 5);  // until the peer acknowledges
        first.AckAll();
        Pump();
        EXPECT_EQ(PORT_GetTxSpace(f.port), SOCKPORT_TX_RING);

        g_fired.clear();
        PORT_NotifyRxAvailable(f.port, 3, 0, &Fired);
        first.Send(nettest::kAck | nettest::kPsh, "abc");
        Pump();
        EXPECT_EQ(g_fired, (std::vector<uint32_t>{7}));
        uint8_t buf[600];
        EXPECT_EQ(PORT_Read(f.port, buf, 8), 3);
        Pump();
        // What the reader takes opens the receive window again: after a
        // larger read the radio announces all of it at once.
        first.Send(nettest::kAck | nettest::kPsh, std::string(sizeof buf, 'x'));
        Pump();
        EXPECT_EQ(PORT_Read(f.port, buf, sizeof buf), sizeof buf);
        Pump();
        ASSERT_NE(first.Last(), nullptr);
        EXPECT_EQ(nettest::TcpAckOf(*first.Last()), first.seq);
        EXPECT_EQ(nettest::TcpWindowOf(*first.Last()), TCP_WND);

        // A second client replaces the first, whose connection is closed.
        nettest::TcpPeer second = f.Peer(1235);
        ASSERT_TRUE(second.Connect());
        Pump();
        EXPECT_TRUE(SlotFree(1));
        EXPECT_NE(nettest::TcpFlagsOf(*first.Last()) & (nettest::kFin | nettest::kRst), 0);
        PORT_Write(f.port, Bytes("new"), 3);
        Pump();
        EXPECT_EQ(nettest::PayloadOf(*second.Last()), "new");

        // Data the first connection sent before the port let it go: freed
        // and reported (no port owns its socket any more).
        nettest::TcpPeer third = f.Peer(1236);
        ASSERT_TRUE(third.Connect());
        second.Send(nettest::kAck | nettest::kPsh, "late");
        Pump();
        EXPECT_TRUE(Reported(SOCKPORT_ERR_NO_OWNER));
        second = third;

        // The peer resets: listening again, no space until the next client.
        second.Send(nettest::kRst);
        Pump();
        EXPECT_EQ(SOCKPORT_GetState(f.port), uint32_t{SOCKPORT_LISTENING});
        EXPECT_EQ(PORT_GetTxSpace(f.port), 0);

        PORT_Close(&f.port);
        Pump();
        EXPECT_FALSE(SOCKPORT_RegistryExists());  // the last port took the registry with it
        EXPECT_TRUE(SlotFree(f.listening));
        // Nothing listens any more: a new connection is refused with a reset.
        nettest::TcpPeer late = f.Peer(1237);
        EXPECT_FALSE(late.Connect());
        ASSERT_NE(late.Last(), nullptr);
        EXPECT_NE(nettest::TcpFlagsOf(*late.Last()) & nettest::kRst, 0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The socket layer's error and write-result codes on a connected TCP server
// port: a lost, reset or closed connection (error 4, 5, 6; write result 7)
// makes the port listen for the next client; 0 and the write results 4 and
// 5 leave the connection as it is.
TEST(SocketPort, TcpServerConnectionCodes) {
    struct Case {
        unsigned entry;
        uint32_t code;
        uint32_t state;
    };
    const Case cases[] = {
        {IPSOCK_ENTRY_ERROR, 0, SOCKPORT_CONNECTED},  {IPSOCK_ENTRY_ERROR, 4, SOCKPORT_LISTENING},
        {IPSOCK_ENTRY_ERROR, 5, SOCKPORT_LISTENING},  {IPSOCK_ENTRY_ERROR, 6, SOCKPORT_LISTENING},
        {IPSOCK_ENTRY_WRITE, 0, SOCKPORT_CONNECTED},  {IPSOCK_ENTRY_WRITE, 4, SOCKPORT_CONNECTED},
        {IPSOCK_ENTRY_WRITE, 5, SOCKPORT_CONNECTED},  {IPSOCK_ENTRY_WRITE, 7, SOCKPORT_LISTENING},
    };
    for (const Case& c : cases) {
        const auto r = OnBoard([&] {
            SocketFixture f;
            f.Open(IPSOCK_KIND_TCP);
            nettest::TcpPeer peer = f.Peer(1234);
            ASSERT_TRUE(peer.Connect());
            Pump();
            ASSERT_EQ(SOCKPORT_GetState(f.port), uint32_t{SOCKPORT_CONNECTED});
            uint8_t connection = IPSOCK_NONE;
            for (uint8_t s = 0; s < 13; ++s) {
                IPSOCK_SlotInfo info;
                IPSOCK_GetSlot(s, &info);
                if (info.client != IPSOCK_NONE && info.has_pcb && !info.listening) connection = s;
            }
            ASSERT_NE(connection, IPSOCK_NONE);
            const IPSOCK_Status event{connection, c.code};
            SOCKPORT_ClientForTest()->entry[c.entry](&event);
            Pump();
            EXPECT_EQ(SOCKPORT_GetState(f.port), c.state) << c.entry << " " << c.code;
        });
        EXPECT_FALSE(r.fatal) << c.entry << " " << c.code << ": " << r.code;
    }
}

TEST(SocketPort, Udp) {
    const auto r = OnBoard([] {
        SocketFixture f;
        // Kind 1: to the subnet broadcast at the bound port.
        f.Open(IPSOCK_KIND_UDP_BROADCAST);
        EXPECT_EQ(PORT_Write(f.port, Bytes("all"), 3), 3);
        Pump();
        ASSERT_EQ(f.link.sent.size(), 1u);
        EXPECT_EQ(nettest::DestinationOf(f.link.sent[0]), 0xC0A801FFu);
        EXPECT_EQ(nettest::DestinationPortOf(f.link.sent[0]), 5000);
        EXPECT_EQ(nettest::SourceOf(f.link.sent[0]), kAddr);
        EXPECT_EQ(nettest::PayloadOf(f.link.sent[0]), "all");
        EXPECT_TRUE(nettest::ChecksumsValid(f.link.sent[0]));
        PORT_Close(&f.port);
        Pump();

        // Kind 3: silent until a datagram, then answers its sender.
        PORT_OpenSocket(0, &f.port, 8, IPSOCK_KIND_UDP, kAddr, 5001);
        Pump();
        EXPECT_EQ(PORT_Write(f.port, Bytes("x"), 1), 0);
        const std::vector<uint8_t> ping{'p', 'i', 'n', 'g'};
        f.link.Inject(nettest::Udp(Ip(10, 0, 0, 2), 4000, kAddr, 5001, ping));
        Pump();
        EXPECT_EQ(PORT_GetRxCount(f.port), 4);
        EXPECT_EQ(PORT_Write(f.port, Bytes("pong"), 4), 4);
        Pump();
        ASSERT_EQ(f.link.sent.size(), 2u);
        EXPECT_EQ(nettest::DestinationOf(f.link.sent[1]), Ip(10, 0, 0, 2));
        EXPECT_EQ(nettest::DestinationPortOf(f.link.sent[1]), 4000);
        EXPECT_EQ(nettest::SourcePortOf(f.link.sent[1]), 5001);
        EXPECT_EQ(nettest::PayloadOf(f.link.sent[1]), "pong");
        EXPECT_TRUE(nettest::ChecksumsValid(f.link.sent[1]));

        // A datagram from 0.0.0.0 never reaches the port (the stack drops
        // it) and stops nothing.
        f.link.Inject(nettest::Udp(0, 1, kAddr, 5001, {'e', 'v', 'i', 'l'}));
        Pump();
        EXPECT_EQ(PORT_GetRxCount(f.port), 4);
        EXPECT_FALSE(Reported(OS_ERR_CALL_AFTER_ACTIVE_LONG));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(SocketPort, Refusals) {
    struct Case {
        const char* name;
        void (*call)();
        uint32_t code;
    };
    const Case cases[] = {
        {"kind 2", [] { PORT_Port* p; SOCKPORT_CreateRegistry(); PORT_OpenSocket(0, &p, 9, 2, kAddr, 1); }, 9},
        {"same id twice",
         [] {
             PORT_Port* p;
             SOCKPORT_CreateRegistry();
             PORT_OpenSocket(0, &p, 9, 0, kAddr, 1);
             PORT_OpenSocket(0, &p, 9, 3, kAddr, 2);
         },
         0},
        {"second registry", [] { SOCKPORT_CreateRegistry(); SOCKPORT_CreateRegistry(); }, 0},
    };
    for (const Case& c : cases) {
        const auto r = OnBoard([&] { c.call(); });
        EXPECT_TRUE(r.fatal) << c.name;
        EXPECT_EQ(r.code, c.code) << c.name;
    }
}

}  // namespace

}  // namespace port_kinds_test
