// The socket layer over the IP stack: opens, binds, listens, accepts, sends
// and writes as a client sees them through its entries, with the network on
// a test interface. The "CP task" calls are run by hand.
#include "net/ipsock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lwip/err.h"
#include "system/os_timer.h"
#include "tests/drivers/driver_support.h"
#include "tests/net/ip_test_interface.h"

namespace ipsock_socket_test {

namespace {

using drvtest::OnBoard;
using nettest::Ip;

constexpr uint32_t kRadio = Ip(10, 0, 0, 1);
constexpr uint32_t kPeer = Ip(10, 0, 0, 7);

// Runs rounds of posted calls until a round finds none, because a call may itself post another.
// Requests only take effect here, so a test that posts one has to pump before it looks at the
// answer.
void Pump() {
    while (drvtest::RunCalls(OS_TASK_CP) != 0) {
    }
}

// What the test client's entries were called with.
struct Heard {
    // Each list keeps its records in order of arrival, so back() is the latest answer. The lists
    // are shared through one global because the client's entries are plain function pointers with
    // no context argument.
    std::vector<IPSOCK_OpenResult> opened;
    std::vector<IPSOCK_BindResult> bound;
    std::vector<IPSOCK_Status> sent, written, errors, closed;
    std::vector<IPSOCK_Accept> accepted;
    std::vector<IPSOCK_Acked> acked;
    // A null chain and a chain without bytes would both give an empty data string. null_buffer
    // keeps them apart, since a null chain is how the client learns that the peer has closed its
    // side.
    struct Received {
        uint8_t socket;
        bool null_buffer;
        std::string data;
        uint32_t source;
        uint16_t port;
    };
    std::vector<Received> received;
};
// Shared by all the tests, so each one has to start from an empty record. The Fixture constructor
// does this, and a test that builds its own setup clears it by hand.
Heard g_heard;

// Copies the record by value, so it can be examined after the entry has returned. The pointer
// carries no type: Record must be the type that belongs to the entry, and it must be plain data
// that memcpy can copy.
template <typename Record>
Record Take(const void* r) {
    Record out;
    std::memcpy(&out, r, sizeof out);
    return out;
}

// The chain belongs to the client once it is delivered. Its bytes are therefore copied into the
// record and the chain is freed here, and tests see only the copy.
void OnReceive(const void* r) {
    const auto rec = Take<IPSOCK_Receive>(r);
    Heard::Received out{rec.socket, rec.chain == nullptr, {}, rec.source, rec.source_port};
    if (rec.chain != nullptr) {
        // The string has to get its full length before the read, which writes straight into its
        // storage. The length is that of the whole chain, not of its first piece.
        out.data.resize(IPSOCK_GetBufferLength(rec.chain));
        IPSOCK_ReadBuffer(rec.chain, reinterpret_cast<uint8_t*>(out.data.data()),
                          static_cast<uint16_t>(out.data.size()));
        IPSOCK_FreeBuffer(rec.chain);
    }
    g_heard.received.push_back(out);
}

// The lambdas capture nothing, which lets them serve as plain function pointers. Each one pairs an
// entry with its record type. Send, write and error share IPSOCK_Status, so separate lists are
// what tells them apart afterwards.
const IPSOCK_Client kClient = [] {
    IPSOCK_Client c{};
    c.entry[IPSOCK_ENTRY_OPEN] = [](const void* r) { g_heard.opened.push_back(Take<IPSOCK_OpenResult>(r)); };
    c.entry[IPSOCK_ENTRY_BIND] = [](const void* r) { g_heard.bound.push_back(Take<IPSOCK_BindResult>(r)); };
    c.entry[IPSOCK_ENTRY_SEND] = [](const void* r) { g_heard.sent.push_back(Take<IPSOCK_Status>(r)); };
    c.entry[IPSOCK_ENTRY_WRITE] = [](const void* r) { g_heard.written.push_back(Take<IPSOCK_Status>(r)); };
    c.entry[IPSOCK_ENTRY_ACCEPT] = [](const void* r) { g_heard.accepted.push_back(Take<IPSOCK_Accept>(r)); };
    c.entry[IPSOCK_ENTRY_ACKED] = [](const void* r) { g_heard.acked.push_back(Take<IPSOCK_Acked>(r)); };
    c.entry[IPSOCK_ENTRY_RECEIVE] = &OnReceive;
    c.entry[IPSOCK_ENTRY_ERROR] = [](const void* r) { g_heard.errors.push_back(Take<IPSOCK_Status>(r)); };
    return c;
}();

// Not one of the client's entries: it is handed along with a close request and called when that
// close is done.
void Closed(const IPSOCK_Status* r) { g_heard.closed.push_back(*r); }

// A started layer, the test client registered and the link up as the
// default route.
struct Fixture {
    nettest::TestInterface link;
    uint8_t client;

    // Clears the record and resets the layer before anything is registered, so neither results nor
    // sockets of an earlier test count. Tests build the fixture inside the OnBoard body, where the
    // layer runs.
    Fixture() {
        g_heard = Heard{};
        IPSOCK_ResetForTest();
        link.Add(kRadio, Ip(255, 255, 255, 0), true);
        client = IPSOCK_RegisterClient(&kClient);
    }
    // Posts the open, lets it run and returns the socket of the latest result, which is
    // IPSOCK_NONE for a failed open. It relies on the open being answered during the pump, since
    // an older result would otherwise be taken for the new one.
    uint8_t Open(uint32_t kind, uint8_t user = 0) {
        const IPSOCK_OpenRequest r{client, user, kind};
        IPSOCK_PostOpenSocket(&r);
        Pump();
        return g_heard.opened.empty() ? IPSOCK_NONE : g_heard.opened.back().socket;
    }
    // Needs the bind to be answered during the pump, as back() on an empty list is undefined.
    IPSOCK_BindResult Bind(uint8_t socket, uint32_t address, uint16_t port) {
        const IPSOCK_BindRequest r{socket, address, port};
        IPSOCK_PostBind(&r);
        Pump();
        return g_heard.bound.back();
    }
    // A TCP socket listening on the port.
    uint8_t Listen(uint16_t port) {
        // The bind comes first so that the listener gets the requested port, and address 0 accepts
        // connections to any local address. The steps also leave an open and a bind result in the
        // shared record.
        const uint8_t s = Open(IPSOCK_KIND_TCP);
        Bind(s, 0, port);
        IPSOCK_PostListen(s);
        Pump();
        return s;
    }
    // The filled chain goes to the layer with the request and is not freed here. Lengths are 16
    // bits wide, so data must stay below 65536 bytes.
    void SendTo(uint8_t socket, const std::string& data, uint32_t to, uint16_t port) {
        IPSOCK_Chain* chain = IPSOCK_AllocBuffer(static_cast<uint16_t>(data.size()));
        IPSOCK_WriteBuffer(chain, reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint16_t>(data.size()));
        const IPSOCK_SendRequest r{socket, chain, to, port};
        IPSOCK_PostSendTo(&r);
        Pump();
    }
    // The peer keeps a pointer to this fixture's link and so must not outlive the fixture. Its own
    // port comes first, the radio's second.
    nettest::TcpPeer Peer(uint16_t peer_port, uint16_t radio_port) {
        return nettest::TcpPeer{&link, kPeer, peer_port, kRadio, radio_port};
    }
};

// Returns a snapshot. Ask again after each step that may change the slot.
IPSOCK_SlotInfo Slot(uint8_t socket) {
    IPSOCK_SlotInfo info;
    IPSOCK_GetSlot(socket, &info);
    return info;
}

// Codes 0 and 2 to 13 each stand for one named stack error. The other values tried all give 15,
// whether they have a name, like ERR_TIMEOUT, or not, like -100 and 7.
TEST(IpSocket, StackErrorsMapByName) {
    const struct {
        err_t err;
        uint32_t code;
    } cases[] = {
        {ERR_OK, 0},     {ERR_MEM, 2},         {ERR_BUF, 3},    {ERR_ABRT, 4},       {ERR_RST, 5},
        {ERR_CLSD, 6},   {ERR_CONN, 7},        {ERR_VAL, 8},    {ERR_ARG, 9},        {ERR_RTE, 10},
        {ERR_USE, 11},   {ERR_IF, 12},         {ERR_ISCONN, 13}, {ERR_TIMEOUT, 15},  {ERR_INPROGRESS, 15},
        {ERR_WOULDBLOCK, 15}, {ERR_ALREADY, 15}, {-100, 15},     {7, 15},
    };
    // The stack's error type is 8 bits wide and would print as a character, hence the widening to
    // int in the message.
    for (const auto& c : cases) EXPECT_EQ(IPSOCK_ResultCode(c.err), c.code) << int{c.err};
}

TEST(IpSocket, OpenTakesTheLowestFreeSlotUntilTheSlotsOrTheStackRunOut) {
    const auto r = OnBoard([] {
        Fixture f;
        // The stack holds 8 UDP control blocks: the ninth UDP open fails
        // and leaves its slot free.
        for (uint8_t i = 0; i < 8; ++i) ASSERT_EQ(f.Open(IPSOCK_KIND_UDP, i), i);
        // Both UDP kinds draw on the same control blocks, so the kind without checksum fails here
        // too. The user value comes back in the result and is what identifies a failed request,
        // which has no socket to name.
        EXPECT_EQ(f.Open(IPSOCK_KIND_UDP_NO_CHECKSUM, 42), IPSOCK_NONE);
        EXPECT_EQ(g_heard.opened.back().user, 42);
        EXPECT_EQ(g_heard.opened.back().failed, 1u);
        // Slot 8 was the lowest free one when the open failed, so it is the one that would show a
        // half-finished open.
        EXPECT_EQ(Slot(8).client, IPSOCK_NONE);
        EXPECT_EQ(Slot(8).type, IPSOCK_KIND_FREE);
        // Five TCP sockets fill the 13 slots; the 14th open reports socket
        // 13, failed, and changes no slot.
        for (uint8_t i = 8; i < 13; ++i) ASSERT_EQ(f.Open(IPSOCK_KIND_TCP), i);
        // Closing a UDP socket gives back a slot and a control block together. Both are needed for
        // the next UDP open to succeed.
        IPSOCK_PostCloseSocket(2);
        Pump();
        EXPECT_EQ(f.Open(IPSOCK_KIND_UDP), 2);  // the lowest free one
        EXPECT_EQ(f.Open(IPSOCK_KIND_UDP, 7), IPSOCK_NONE);
        EXPECT_EQ(g_heard.opened.back().user, 7);
        EXPECT_EQ(g_heard.opened.back().failed, 1u);
        // The failed opens and the reuse of slot 2 must leave all the slots owned and backed by a
        // control block.
        for (uint8_t i = 0; i < IPSOCK_SLOTS; ++i) {
            EXPECT_EQ(Slot(i).client, f.client) << int{i};
            EXPECT_TRUE(Slot(i).has_pcb) << int{i};
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(IpSocket, BindReportsThePortTheStackBound) {
    const auto r = OnBoard([] {
        Fixture f;
        // The UDP sockets are still open when the TCP round binds port 5683. That is no clash,
        // because the two protocols have separate port spaces.
        for (uint32_t kind : {IPSOCK_KIND_UDP, IPSOCK_KIND_TCP}) {
            const uint8_t a = f.Open(kind);
            const uint8_t b = f.Open(kind);
            const IPSOCK_BindResult first = f.Bind(a, 0, 5683);
            EXPECT_EQ(first.result, 0u);
            EXPECT_EQ(first.local_port, 5683);
            // The same port again: in use, the port read back is none.
            const IPSOCK_BindResult again = f.Bind(b, kRadio, 5683);
            // The first socket is bound to address 0, which covers the radio's address as well, so
            // naming kRadio does not avoid the clash.
            EXPECT_EQ(again.result, IPSOCK_ERR_IN_USE);
            EXPECT_EQ(again.local_port, 0);
            // Port 0: the stack chooses one.
            const IPSOCK_BindResult any = f.Bind(b, 0, 0);
            // This is the same socket whose bind was just refused, so a refusal leaves it fit for
            // another try.
            EXPECT_EQ(any.result, 0u);
            EXPECT_NE(any.local_port, 0);
            EXPECT_EQ(Slot(b).local_port, any.local_port);
            // Only UDP is sent here: a TCP socket would first need a connection, and sending on it
            // stops the system.
            if (kind == IPSOCK_KIND_UDP) {
                // Datagrams leave from the chosen port.
                f.SendTo(b, "x", kPeer, 9);
                ASSERT_FALSE(f.link.sent.empty());
                EXPECT_EQ(nettest::SourcePortOf(f.link.sent.back()), any.local_port);
            }
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(IpSocket, DatagramsBothWays) {
    const auto r = OnBoard([] {
        Fixture f;
        const uint8_t s = f.Open(IPSOCK_KIND_UDP);
        f.Bind(s, 0, 5683);
        f.link.Inject(nettest::Udp(kPeer, 4000, kRadio, 5683, {'h', 'i'}));
        // The receive entry has run by the time Inject returns, with no Pump in this test.
        ASSERT_EQ(g_heard.received.size(), 1u);
        EXPECT_EQ(g_heard.received[0].socket, s);
        EXPECT_EQ(g_heard.received[0].data, "hi");
        EXPECT_EQ(g_heard.received[0].source, kPeer);
        EXPECT_EQ(g_heard.received[0].port, 4000);

        f.SendTo(s, "back", kPeer, 4000);
        ASSERT_EQ(g_heard.sent.size(), 1u);
        EXPECT_EQ(g_heard.sent[0].status, 0u);
        ASSERT_EQ(f.link.sent.size(), 1u);
        const std::vector<uint8_t>& out = f.link.sent[0];
        EXPECT_EQ(nettest::SourceOf(out), kRadio);
        EXPECT_EQ(nettest::DestinationOf(out), kPeer);
        EXPECT_EQ(nettest::DestinationPortOf(out), 4000);
        EXPECT_EQ(nettest::PayloadOf(out), "back");
        EXPECT_TRUE(nettest::ChecksumsValid(out));
        // Offset 26 is the 20-byte IP header plus 6, the place of the UDP checksum. A zero there
        // means that the sender computed none.
        EXPECT_NE(nettest::Get16(out, 26), 0);  // with a UDP checksum

        // Type 2 sends without a checksum.
        const uint8_t plain = f.Open(IPSOCK_KIND_UDP_NO_CHECKSUM);
        // This socket was not bound beforehand, and sending works all the same.
        f.SendTo(plain, "raw", kPeer, 4000);
        EXPECT_EQ(nettest::Get16(f.link.sent.back(), 26), 0);

        // Bound to the link's address: refused with 7 while the link is
        // down, sent once it is up again.
        const uint8_t bound = f.Open(IPSOCK_KIND_UDP);
        f.Bind(bound, kRadio, 6000);
        f.link.SetUp(false);
        // Taken before the refused send, so that an unchanged count proves that nothing left the
        // link along with the error status.
        const size_t before = f.link.sent.size();
        f.SendTo(bound, "down", kPeer, 4000);
        EXPECT_EQ(g_heard.sent.back().status, IPSOCK_ERR_NOT_CONNECTED);
        EXPECT_EQ(f.link.sent.size(), before);
        f.link.SetUp(true);
        f.SendTo(bound, "up", kPeer, 4000);
        EXPECT_EQ(g_heard.sent.back().status, 0u);
        EXPECT_EQ(nettest::PayloadOf(f.link.sent.back()), "up");
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(IpSocket, AcceptedConnectionWriteAcknowledgeReceiveAndPeerClose) {
    const auto r = OnBoard([] {
        Fixture f;
        const uint8_t l = f.Listen(8000);
        EXPECT_TRUE(Slot(l).listening);
        nettest::TcpPeer peer = f.Peer(1500, 8000);
        ASSERT_TRUE(peer.Connect());
        ASSERT_EQ(g_heard.accepted.size(), 1u);
        const uint8_t c = g_heard.accepted[0].socket;
        // The accept record names both sockets: the new one for the connection and the listener it
        // came through. The new one takes its client and type from that listener without an open
        // request.
        EXPECT_EQ(g_heard.accepted[0].listening, l);
        EXPECT_EQ(Slot(c).client, f.client);
        EXPECT_EQ(Slot(c).type, IPSOCK_KIND_TCP);

        // Static storage keeps the bytes in place until the peer has acknowledged them, however
        // long the layer refers to them.
        static const uint8_t kHello[] = {'h', 'e', 'l', 'l', 'o'};
        IPSOCK_PostTcpWrite(c, kHello, sizeof kHello);
        Pump();
        ASSERT_EQ(g_heard.written.size(), 1u);
        EXPECT_EQ(g_heard.written[0].socket, c);
        // Status 0 only says that the write was taken. The acknowledgement is a separate record,
        // which comes after the peer's AckAll and counts bytes: 5 for "hello", as the array has no
        // terminator.
        EXPECT_EQ(g_heard.written[0].status, 0u);
        ASSERT_NE(peer.Last(), nullptr);
        EXPECT_EQ(nettest::PayloadOf(*peer.Last()), "hello");  // nothing unacknowledged: sent at once
        EXPECT_TRUE(nettest::ChecksumsValid(*peer.Last()));
        peer.AckAll();
        ASSERT_EQ(g_heard.acked.size(), 1u);
        EXPECT_EQ(g_heard.acked[0].count, 5);

        peer.Send(nettest::kAck | nettest::kPsh, "data");
        ASSERT_EQ(g_heard.received.size(), 1u);
        EXPECT_EQ(g_heard.received[0].data, "data");
        EXPECT_EQ(g_heard.received[0].source, kPeer);
        EXPECT_EQ(g_heard.received[0].port, 1500);

        // The peer closes its side: a receive with a null buffer.
        peer.Send(nettest::kAck | nettest::kFin);
        ASSERT_EQ(g_heard.received.size(), 2u);
        EXPECT_EQ(g_heard.received[1].socket, c);
        EXPECT_TRUE(g_heard.received[1].null_buffer);
        // An orderly close by the peer is reported through the receive entry alone. The error
        // entry is kept for broken connections.
        EXPECT_TRUE(g_heard.errors.empty());

        // With everything read reported, the close ends the connection
        // orderly (a FIN, not a reset).
        const IPSOCK_WindowRequest read{c, 4};
        IPSOCK_PostTcpRecved(&read);
        IPSOCK_PostCloseSocketNotify(c, &Closed);
        Pump();
        ASSERT_EQ(g_heard.closed.size(), 1u);
        EXPECT_EQ(g_heard.closed[0].socket, c);
        EXPECT_EQ(Slot(c).client, IPSOCK_NONE);
        // Masking both flags and comparing with FIN checks in one step that FIN is set and RST is
        // not.
        EXPECT_EQ(nettest::TcpFlagsOf(*peer.Last()) & (nettest::kFin | nettest::kRst), nettest::kFin);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(IpSocket, PeerResetLeavesTheSlotWithoutPcbUntilClosed) {
    const auto r = OnBoard([] {
        Fixture f;
        const uint8_t l = f.Listen(8000);
        nettest::TcpPeer peer = f.Peer(1500, 8000);
        ASSERT_TRUE(peer.Connect());
        const uint8_t c = g_heard.accepted.at(0).socket;
        peer.Send(nettest::kRst);
        ASSERT_EQ(g_heard.errors.size(), 1u);
        EXPECT_EQ(g_heard.errors[0].socket, c);
        EXPECT_EQ(g_heard.errors[0].status, IPSOCK_ERR_RESET);
        // The stack has freed its control block, but the slot stays with the client. Its number
        // thus cannot go to a new socket while the client still uses it for the old one.
        EXPECT_FALSE(Slot(c).has_pcb);
        EXPECT_EQ(Slot(c).client, f.client);

        // Every request on it answers 4 (no result for the window report).
        static const uint8_t kByte[] = {1};
        IPSOCK_PostTcpWrite(c, kByte, 1);
        const IPSOCK_WindowRequest window{c, 10};
        IPSOCK_PostTcpRecved(&window);
        Pump();
        // Two requests were posted but only the write is answered. The window report on the dead
        // connection is dropped without a result.
        ASSERT_EQ(g_heard.written.size(), 1u);
        EXPECT_EQ(g_heard.written[0].status, IPSOCK_ERR_ABORTED);

        // Closing the slot the stack freed: free, and done is called.
        IPSOCK_PostCloseSocketNotify(c, &Closed);
        Pump();
        ASSERT_EQ(g_heard.closed.size(), 1u);
        EXPECT_EQ(Slot(c).client, IPSOCK_NONE);
        // The listener has a slot and a control block of its own, so the reset of an accepted
        // connection does not touch it.
        EXPECT_TRUE(Slot(l).listening);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(IpSocket, AcceptWithEverySlotTakenIsRefused) {
    const auto r = OnBoard([] {
        Fixture f;
        f.Listen(8000);
        // 8 UDP and 4 more TCP sockets: all 13 slots taken, one TCP block
        // left in the stack for the incoming connection.
        for (int i = 0; i < 8; ++i) ASSERT_NE(f.Open(IPSOCK_KIND_UDP), IPSOCK_NONE);
        for (int i = 0; i < 4; ++i) ASSERT_NE(f.Open(IPSOCK_KIND_TCP), IPSOCK_NONE);
        nettest::TcpPeer peer = f.Peer(1500, 8000);
        // The result is not checked, since the refusal may come after the peer has already seen
        // part of the handshake. What counts is the reset it gets in the end.
        peer.Connect();
        EXPECT_TRUE(g_heard.accepted.empty());
        ASSERT_NE(peer.Last(), nullptr);
        EXPECT_NE(nettest::TcpFlagsOf(*peer.Last()) & nettest::kRst, 0);
        // The client never owned a socket for this connection, so it hears neither an accept nor
        // an error.
        EXPECT_TRUE(g_heard.errors.empty());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(IpSocket, UnregisterClosesEverySocketOfTheClient) {
    const auto r = OnBoard([] {
        Fixture f;
        // The open entry is set although it does nothing, because an open result for a client
        // without that entry stops the system.
        static const IPSOCK_Client other = [] {
            IPSOCK_Client c{};
            c.entry[IPSOCK_ENTRY_OPEN] = [](const void*) {};
            return c;
        }();
        const uint8_t o = IPSOCK_RegisterClient(&other);
        const IPSOCK_OpenRequest open{o, 0, IPSOCK_KIND_UDP};
        IPSOCK_PostOpenSocket(&open);
        Pump();
        // The other client opened its socket before anyone else, so it holds the lowest slot, 0.
        // Its result went to its own entry and does not show in g_heard.
        const uint8_t kept = 0;
        const uint8_t l = f.Listen(8000);
        const uint8_t u = f.Open(IPSOCK_KIND_UDP);
        nettest::TcpPeer peer = f.Peer(1500, 8000);
        ASSERT_TRUE(peer.Connect());
        const uint8_t c = g_heard.accepted.at(0).socket;

        IPSOCK_UnregisterClient(f.client);
        // There is no Pump in between: the sockets are closed by the time the unregister call
        // returns. The three are a listener, a UDP socket and an accepted connection.
        for (uint8_t s : {l, u, c}) EXPECT_EQ(Slot(s).client, IPSOCK_NONE) << int{s};
        EXPECT_EQ(Slot(kept).client, o);
        // Either flag will do, as only the end of the connection matters here and not whether it
        // was orderly.
        EXPECT_NE(nettest::TcpFlagsOf(*peer.Last()) & (nettest::kFin | nettest::kRst), 0);
        // The entry is free again.
        EXPECT_EQ(IPSOCK_RegisterClient(&kClient), f.client);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(IpSocket, FormatAddress) {
    // The longest dotted address has 15 characters, which with the terminator makes 16.
    char text[16];
    EXPECT_EQ(IPSOCK_FormatAddress(Ip(192, 0, 2, 255), text, sizeof text), 11u);
    EXPECT_STREQ(text, "192.0.2.255");
    char small[6];
    EXPECT_EQ(IPSOCK_FormatAddress(Ip(10, 0, 0, 1), small, sizeof small), 5u);
    EXPECT_STREQ(small, "10.0.");
}

TEST(IpSocket, StartAndSettings) {
    const auto r = OnBoard([] {
        IPSOCK_Init(0, 1);
        IPSOCK_InitSettings();
        for (uint8_t e : IPSOCK_GetSettings()->enabled) EXPECT_EQ(e, 1);
        for (uint8_t s = 0; s < IPSOCK_SLOTS; ++s) {
            EXPECT_EQ(Slot(s).client, IPSOCK_NONE);
            EXPECT_EQ(Slot(s).type, IPSOCK_KIND_FREE);
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The stack's timers run in the "CP task": one 250 ms tick sends a delayed
// acknowledgement; ticks that fall while the task is held up wait there as
// one run each, the ARP tick every 5 s.
TEST(IpSocket, StackTimersArePostedToTheCpTaskOneAtATime) {
    // Starts the layer with IPSOCK_Init instead of taking the Fixture, so the record has to be
    // cleared here.
    const auto r = OnBoard([] {
        g_heard = Heard{};
        IPSOCK_Init(1, 1);
        nettest::TestInterface link;
        link.Add(kRadio, Ip(255, 255, 255, 0), true);
        const uint8_t client = IPSOCK_RegisterClient(&kClient);
        const IPSOCK_OpenRequest open{client, 0, IPSOCK_KIND_TCP};
        IPSOCK_PostOpenSocket(&open);
        Pump();
        const uint8_t l = g_heard.opened.at(0).socket;
        const IPSOCK_BindRequest bind{l, 0, 8000};
        // Bind and listen are queued together and run in that order by the one Pump.
        IPSOCK_PostBind(&bind);
        IPSOCK_PostListen(l);
        Pump();
        nettest::TcpPeer peer{&link, kPeer, 1500, kRadio, 8000};
        ASSERT_TRUE(peer.Connect());
        peer.Send(nettest::kAck | nettest::kPsh, "data");
        const size_t before = link.sent.size();  // the acknowledgement waits

        // 300 ms is long enough for the first 250 ms tick and too short for the second at 500 ms.
        // The delay is given in system ticks, hence the division.
        cyg_thread_delay(300 / OS_TICK_MS);
        // The delay only lets the timer post its call. The acknowledgement leaves when the test,
        // acting as the task, runs it.
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_CP), 1u);
        ASSERT_EQ(link.sent.size(), before + 1);
        EXPECT_EQ(nettest::TcpFlagsOf(link.sent.back()), nettest::kAck);
        // The peer's sequence number already counts the 4 bytes it sent, so a match means that all
        // of "data" is acknowledged.
        EXPECT_EQ(nettest::TcpAckOf(link.sent.back()), peer.seq);

        // From about 300 ms to 5400 ms some twenty TCP ticks fall due, from 500 ms to 5250 ms, and
        // one ARP tick at 5000 ms. As the task runs nothing meanwhile, the TCP ticks fold into one
        // waiting call, which gives 2 calls and not 21.
        cyg_thread_delay(5100 / OS_TICK_MS);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_CP), 2u);  // one TCP tick, one ARP tick
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Broken invariants stop the system.
TEST(IpSocket, FatalStops) {
    struct Case {
        const char* name;
        // A plain function pointer, so the bodies cannot capture anything. They reach the client
        // record below only because it is static.
        void (*body)(Fixture&);
    };
    static const IPSOCK_Client empty{};
    const Case cases[] = {
        {"null client record", [](Fixture&) { IPSOCK_RegisterClient(nullptr); }},
        {"full client table",
         [](Fixture&) {
             // The fixture's client already holds one entry, so this many further registrations no
             // longer fit.
             for (int i = 0; i < IPSOCK_SLOTS; ++i) IPSOCK_RegisterClient(&empty);
         }},
        {"unregister index 13", [](Fixture&) { IPSOCK_UnregisterClient(13); }},
        {"open of type 4",
         [](Fixture& f) {
             const IPSOCK_OpenRequest r{f.client, 0, 4};
             IPSOCK_PostOpenSocket(&r);
             Pump();
         }},
        {"open for a free client entry",
         [](Fixture&) {
             // Only the fixture's client is registered at this point, so nobody holds entry 12.
             const IPSOCK_OpenRequest r{12, 0, IPSOCK_KIND_UDP};
             IPSOCK_PostOpenSocket(&r);
             Pump();
         }},
        {"open result to a client without its entry",
         [](Fixture&) {
             // The request itself is valid. The stop comes when the result has to be delivered and
             // the client has no entry for it.
             const IPSOCK_OpenRequest r{IPSOCK_RegisterClient(&empty), 0, IPSOCK_KIND_UDP};
             IPSOCK_PostOpenSocket(&r);
             Pump();
         }},
        {"listen on UDP",
         [](Fixture& f) {
             IPSOCK_PostListen(f.Open(IPSOCK_KIND_UDP));
             Pump();
         }},
        {"send on TCP", [](Fixture& f) { f.SendTo(f.Open(IPSOCK_KIND_TCP), "x", kPeer, 1); }},
        {"bind of socket 13", [](Fixture& f) { f.Bind(13, 0, 1); }},
        {"close of socket 13",
         [](Fixture&) {
             IPSOCK_PostCloseSocket(13);
             Pump();
         }},
    };
    // Each case gets its own run and a new fixture, because a fatal stop ends the run it happens
    // in. The failure after the body is reached only if the body returns, which shows that nothing
    // stopped it.
    for (const Case& c : cases) {
        const auto r = OnBoard([&c] {
            Fixture f;
            c.body(f);
            ADD_FAILURE() << c.name << " carried on";
        });
        EXPECT_TRUE(r.fatal) << c.name;
    }
}

}  // namespace

}  // namespace ipsock_socket_test
