// The sending engine on a mounted file system: the block geometry, the
// PUT_FILE_COMMANDs and their R flag on dial-up and on a shared channel, a
// repeated GET_FILE_COMMAND, refusals, hole lists sending blocks again, the
// server's Done and Abort, and aborting without a peer key.
#include "otap/otap_send.h"

#include <gtest/gtest.h>

#include "tests/otap/otap_engine_support.h"

namespace otap_send_test {

namespace {

using namespace otapengine;

constexpr uint32_t kSufi = 0x5A;

Bytes GetFile(uint32_t sufi, uint8_t ns) {
    OTAP_UnicastDatagram* d = OTAP_NewDatagram(OTAP_GET_FILE_COMMAND);
    OTAP_SetNs(d, ns);
    OTAP_SetT(d, kT);
    OTAP_SetSufi(d, sufi);
    OTAP_SetCheckKind(d, OTAP_CHECK_CRC16);
    OTAP_WriteCheck(d);
    const OTAP_Buffer* b = OTAP_DatagramBuffer(d);
    Bytes out(b->data, b->data + b->length);
    OTAP_FreeDatagram(d);
    return out;
}

Bytes Control(uint8_t type, uint32_t sufi, uint32_t address, const std::vector<std::pair<uint32_t, uint32_t>>& holes = {}) {
    OTAP_BroadcastDatagram* c = OTAP_NewControl();
    OTAP_SetControlType(c, type);
    OTAP_SetControlSufi(c, sufi);
    if (type == OTAP_CONTROL_HOLE_LIST) {
        OTAP_BlockRange* list = nullptr;
        OTAP_BlockRange** tail = &list;
        for (const auto& h : holes) {
            *tail = OTAP_RangeNew(h.first, h.second);
            tail = &(*tail)->next;
        }
        OTAP_WriteHoleList(c, list);
        OTAP_RangeFreeList(list);
    } else {
        OTAP_SetTransferAddress(c, address);
        if (type == OTAP_CONTROL_ABORT) OTAP_SetAbortReason(c, OTAP_ABORT_FILE_ERROR);
    }
    const OTAP_Buffer* b = OTAP_BroadcastBuffer(c);
    Bytes out(b->data, b->data + b->length);
    OTAP_FreeBroadcast(c);
    return out;
}

void Deliver(const Bytes& v, const OTAP_AddressKey& from = kServer) {
    Client([&] {
        OTAP_Buffer* b = OTAP_BufferFromBytes(v.data(), static_cast<uint32_t>(v.size()));
        OTAP_SendEngine(&from, b);
        OTAP_BufferFree(b);
    });
}

uint8_t State(uint32_t sufi) {
    uint8_t s = 0;
    Client([&] { s = OTAP_TxTransferState(sufi); });
    return s;
}

// The "Tx:" lines of the log from `from` on, in order.
std::vector<std::string> TxLines(size_t from = 0) {
    const std::string text = LogText().substr(from);
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = text.find("Tx:  ", at)) != std::string::npos) {
        const size_t end = text.find('\n', at);
        out.push_back(text.substr(at + 5, end - at - 5));
        at = end;
    }
    return out;
}

// The block numbers of the data datagrams among lines.
std::vector<uint32_t> Blocks(const std::vector<std::string>& lines) {
    std::vector<uint32_t> out;
    for (const std::string& l : lines) {
        const size_t at = l.find("block=");
        if (l.rfind("Data[", 0) == 0 && at != std::string::npos) out.push_back(std::stoul(l.substr(at + 6)));
    }
    return out;
}

// A 1000-byte file at 172-byte datagrams: 7 blocks of 165 bytes, the last 10.
TEST(OtapSend, FileSentInBlocksOnDialUp) {
    Boot([] {
        const Bytes file = OtapFile(kSufi, 1000 - 18);
        PutFileBytes(Path("ru/t/%08X.dat", kSufi), file);
        Deliver(GetFile(kSufi, 1));
        Client([] {
            EXPECT_EQ(OTAP_TxTransferBlocks(kSufi), 7u);
            EXPECT_EQ(OTAP_TxTransferBlockSize(kSufi), 165u);
            EXPECT_TRUE(OTAP_IsSending(kSufi));
        });
        Wait(3000);
        const std::vector<std::string> lines = TxLines();
        ASSERT_GE(lines.size(), 9u) << LogText();
        // The PUT_FILE_COMMAND first (T = the server's table id, R set on
        // dial-up), then the blocks in order, then the PUT again once every
        // block has gone.
        EXPECT_EQ(lines[0].rfind("OTAP_PUT_FILE_COMMAND", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("T=000007 R"), std::string::npos) << lines[0];
        EXPECT_EQ(Blocks(lines), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
        EXPECT_NE(LogText().find("Tx:  Data[10]: sufi=0000005A, block=6 "), std::string::npos);
        EXPECT_EQ(lines[8].rfind("OTAP_PUT_FILE_COMMAND", 0), 0u) << lines[8];

        // A hole list [3,4] after all were sent: only 3 and 4 again.
        const size_t before = LogText().size();
        Deliver(Control(OTAP_CONTROL_HOLE_LIST, kSufi, 0, {{3, 4}}), kServer);
        Wait(1000);
        EXPECT_EQ(Blocks(TxLines(before)), (std::vector<uint32_t>{3, 4}));

        // Done or Abort carrying another transfer address: ignored; the
        // server's table id: the transfer ends.
        Deliver(Control(OTAP_CONTROL_DONE, kSufi, kT));
        Deliver(Control(OTAP_CONTROL_ABORT, kSufi, kT));
        Deliver(Control(OTAP_CONTROL_DONE, kSufi, kServerId), kStranger);
        EXPECT_EQ(State(kSufi), OTAP_TX_SENDING);
        Deliver(Control(OTAP_CONTROL_DONE, kSufi, kServerId));
        Wait(200);
        EXPECT_EQ(State(kSufi), 0xFF);
    });
}

// A repeated GET_FILE_COMMAND sends a PUT_FILE_COMMAND at once and goes on
// where it was; another file while one is sent, and a missing file, are
// refused to the asking address.
TEST(OtapSend, RepeatedAndRefusedFetches) {
    Boot([] {
        const Bytes file = OtapFile(kSufi, 2000);
        PutFileBytes(Path("ru/t/%08X.dat", kSufi), file);
        Deliver(GetFile(kSufi, 1));
        Wait(1000);  // a PUT and a few blocks of 287 ms each at 4800 bit/s
        const size_t before = LogText().size();
        const std::vector<uint32_t> sent = Blocks(TxLines());
        ASSERT_FALSE(sent.empty());
        Deliver(GetFile(kSufi, 2));
        Wait(1000);
        const std::vector<std::string> after = TxLines(before);
        ASSERT_GE(after.size(), 2u);
        // The PUT goes next (after a block already in the transmit queue).
        EXPECT_TRUE(after[0].rfind("OTAP_PUT_FILE_COMMAND", 0) == 0 || after[1].rfind("OTAP_PUT_FILE_COMMAND", 0) == 0)
            << after[0] << " / " << after[1];
        const std::vector<uint32_t> next = Blocks(after);
        ASSERT_FALSE(next.empty());
        EXPECT_EQ(next[0], sent.back() + 1) << "no restart";
        for (size_t i = 1; i < next.size(); ++i) EXPECT_EQ(next[i], next[i - 1] + 1);

        PutFileBytes("ru/t/0000005B.dat", OtapFile(0x5B, 100));
        Deliver(GetFile(0x5B, 3));
        Deliver(GetFile(0x5C, 4));  // the busy check comes before the file's
        Wait(3000);
        EXPECT_EQ(Count(LogText(), "Tx:  Abort(2) sufi=0000005B"), 1u);
        EXPECT_EQ(Count(LogText(), "Tx:  Abort(2) sufi=0000005C"), 1u) << "one file at a time";
        EXPECT_EQ(State(0x5B), 0xFF);
    });
    Boot([] {
        Deliver(GetFile(0x5C, 1));
        Wait(100);
        EXPECT_EQ(Count(LogText(), "Tx:  Abort(255) sufi=0000005C"), 1u) << LogText();
        // A file without a valid header: aborted with reason 4.
        PutFileBytes("ru/t/0000005D.dat", Bytes(40, 0x77));
        Deliver(GetFile(0x5D, 2));
        Wait(300);
        EXPECT_GE(Count(LogText(), "Tx:  Abort(4) sufi=0000005D"), 1u) << LogText();
    });
}

// On a shared channel the PUT_FILE_COMMANDs carry R clear while blocks are
// missing; once all have gone R is set and the PUT repeats every
// max(100 ms, time B) until the server answers. A spread parameter of 0
// counts as 1.
TEST(OtapSend, SharedChannelRFlagAndRepeats) {
    Boot([] {
        Client([] { OTAP_UdpSetProfileForTest(1, 0); });
        const Bytes file = OtapFile(kSufi, 600);  // 4 blocks
        PutFileBytes(Path("ru/t/%08X.dat", kSufi), file);
        Deliver(GetFile(kSufi, 1));
        uint32_t window = 0;
        Client([&] { window = OTAP_TxWindow(kSufi); });
        // 300 x (4 + 1) x 287 ms / (1000 x 1): 430 s.
        EXPECT_EQ(window, 300u * 5 * OTAP_UdpMaxTransmitTimeMs() / 1000);
        Wait(3000);
        const std::vector<std::string> lines = TxLines();
        ASSERT_GE(lines.size(), 6u) << LogText();
        EXPECT_NE(lines[0].find(" - "), std::string::npos) << "R clear with blocks missing: " << lines[0];
        EXPECT_EQ(Blocks(lines), (std::vector<uint32_t>{0, 1, 2, 3}));
        EXPECT_NE(lines[5].find(" R "), std::string::npos) << lines[5];
        const size_t puts = Count(LogText(), "OTAP_PUT_FILE_COMMAND");
        Wait(10000);
        EXPECT_EQ(Count(LogText(), "OTAP_PUT_FILE_COMMAND"), puts + 1) << "every time B";
    });
}

// Aborting needs the server's file address; without it the Abort is tried
// every 100 ms and the transfer never ends by itself.
TEST(OtapSend, AbortingWithoutAPeerKeyRetries) {
    Boot([] {
        PutFileBytes("ru/t/0000005E.dat", Bytes(40, 0x77));  // no valid header
        Client([] { OTAP_AddressTableSet(kServerId, &kServer, nullptr); });
        Deliver(GetFile(0x5E, 1));
        Wait(5000);
        EXPECT_EQ(State(0x5E), OTAP_TX_ABORTING);
        EXPECT_EQ(Count(LogText(), "Tx:  Abort"), 0u);
        // The address known again: up to 11 Aborts, then the end.
        Client([] { OTAP_AddressTableSet(kServerId, &kServer, &kServerFile); });
        Wait(3000);
        EXPECT_EQ(Count(LogText(), "Tx:  Abort(4) sufi=0000005E"), 11u);
        EXPECT_EQ(State(0x5E), 0xFF);
    });
}

}  // namespace

}  // namespace otap_send_test
