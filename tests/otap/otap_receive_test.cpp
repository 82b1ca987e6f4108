// The receiving engine on a mounted file system, driven in the "FS_CLIENT
// task" as the entity drives it: refusals, blocks written at their place,
// write slots, duplicates and flow control, hole lists on request, the map
// file and resuming after a restart, the file check and its rejections,
// the server's Abort. What leaves the radio is read from the event log's
// "Tx:" lines (the bearer has no socket here, so nothing else sees it).
#include "otap/otap_receive.h"

#include <gtest/gtest.h>

#include "tests/otap/otap_engine_support.h"

namespace otap_receive_test {

namespace {

using namespace otapengine;

// ---- datagrams from the server

Bytes PutFile(uint32_t sufi, uint16_t size, uint32_t blocks, uint8_t ns, bool r, uint32_t window,
              bool manifest = false) {
    OTAP_UnicastDatagram* d = OTAP_NewDatagram(OTAP_PUT_FILE_COMMAND);
    OTAP_SetNs(d, ns);
    OTAP_SetT(d, kT);
    OTAP_SetSufi(d, sufi);
    OTAP_SetBlockSize(d, size);
    OTAP_SetBlockCount(d, blocks);
    OTAP_SetWindow(d, window);
    OTAP_SetR(d, r);
    OTAP_SetManifestFlag(d, manifest);
    OTAP_SetCheckKind(d, OTAP_CHECK_CRC16);
    OTAP_WriteCheck(d);
    const OTAP_Buffer* b = OTAP_DatagramBuffer(d);
    Bytes out(b->data, b->data + b->length);
    OTAP_FreeDatagram(d);
    return out;
}

Bytes Block(uint32_t sufi, uint32_t block, const Bytes& payload) {
    OTAP_BroadcastDatagram* d = OTAP_NewDataBlock();
    OTAP_SetBlockNumber(d, block);
    OTAP_SetDataSufi(d, sufi);
    OTAP_SetPayloadLength(d, static_cast<uint32_t>(payload.size()));
    if (!payload.empty()) std::memcpy(OTAP_GetPayload(d), payload.data(), payload.size());
    const OTAP_Buffer* b = OTAP_BroadcastBuffer(d);
    Bytes out(b->data, b->data + b->length);
    OTAP_FreeBroadcast(d);
    return out;
}

Bytes ServerAbort(uint32_t sufi) {
    OTAP_BroadcastDatagram* c = OTAP_NewControl();
    OTAP_SetControlType(c, OTAP_CONTROL_ABORT);
    OTAP_SetControlSufi(c, sufi);
    OTAP_SetTransferAddress(c, kT);
    OTAP_SetAbortReason(c, OTAP_ABORT_FILE_ERROR);
    const OTAP_Buffer* b = OTAP_BroadcastBuffer(c);
    Bytes out(b->data, b->data + b->length);
    OTAP_FreeBroadcast(c);
    return out;
}

void Deliver(const Bytes& v, bool accept = true, const OTAP_AddressKey& from = kServer) {
    Client([&] {
        OTAP_Buffer* b = OTAP_BufferFromBytes(v.data(), static_cast<uint32_t>(v.size()));
        OTAP_TransferEngine(&from, b, accept);
        OTAP_BufferFree(b);
    });
}

uint8_t State(uint32_t sufi) {
    uint8_t s = 0;
    Client([&] { s = OTAP_RxTransferState(sufi); });
    return s;
}

// Refusals before a transfer exists: the reason sent in an Abort after the
// spread, one refusal pending at a time.
TEST(OtapReceive, RefusalsBeforeATransferExists) {
    Boot([] {
        // 1 block of 17 bytes: too short for a header.
        Deliver(PutFile(0x11, 17, 1, 1, true, 0));
        EXPECT_NE(LogText().find("Sending an abort because 17 < 18"), std::string::npos);
        Wait(400);
        EXPECT_EQ(Count(LogText(), "Tx:  Abort(4) sufi=00000011"), 0u) << "window 0: after 500 ms";
        Wait(200);
        EXPECT_EQ(Count(LogText(), "Tx:  Abort(4) sufi=00000011"), 1u);

        // Not accepted by the entity: reason 5. Two refusals for different
        // files in quick succession: only the first is sent, with its own
        // reason; a second refusal of the same file takes the new reason.
        Deliver(PutFile(0x12, 64, 4, 2, true, 0), false);
        Deliver(PutFile(0x13, 17, 1, 3, true, 0));
        Wait(1000);
        EXPECT_EQ(Count(LogText(), "Tx:  Abort(5) sufi=00000012"), 1u);
        EXPECT_EQ(Count(LogText(), "Abort(4) sufi=00000012"), 0u);
        EXPECT_EQ(Count(LogText(), "sufi=00000013"), 0u);
        Deliver(PutFile(0x15, 64, 4, 7, true, 0), false);
        Deliver(PutFile(0x15, 17, 1, 8, true, 0));
        Wait(1000);
        EXPECT_EQ(Count(LogText(), "Tx:  Abort(4) sufi=00000015"), 1u);
        EXPECT_EQ(Count(LogText(), "Abort(5) sufi=00000015"), 0u);

        // Already present as "ru/t/%08X.dat" or "ru/c/%08X.dat": reason 3.
        ASSERT_EQ(fstest::Create("ru/c/00000014.dat"), 0u);
        Deliver(PutFile(0x14, 64, 4, 4, true, 0));
        Wait(600);
        EXPECT_EQ(Count(LogText(), "Tx:  Abort(3) sufi=00000014"), 1u);

        // The eleventh file: reason 2, within the window's spread.
        for (uint32_t s = 0x20; s < 0x2A; ++s) Deliver(PutFile(s, 64, 4, 5, false, 0));
        uint32_t count = 0;
        Client([&] { count = OTAP_RxTransferCount(); });
        EXPECT_EQ(count, 10u);
        Deliver(PutFile(0x2A, 64, 4, 6, false, 2));
        Wait(2100);
        EXPECT_EQ(Count(LogText(), "Tx:  Abort(2) sufi=0000002A"), 1u);
        Client([&] { count = OTAP_RxTransferCount(); });
        EXPECT_EQ(count, 10u);
    });
}

// A whole file: blocks written at their place (the short last one taken, a
// short middle one dropped), duplicates dropped, the hole list on request
// (once per Ns), the map saved with the response, the check, the rename
// and the Done after the next response.
TEST(OtapReceive, FileReceivedCheckedAndMovedIntoPlace) {
    Boot([] {
        constexpr uint32_t kSufi = 0xA1;
        constexpr uint16_t kSize = 64;
        const Bytes file = OtapFile(kSufi, 300);  // 318 bytes: 5 blocks, the last 62
        const uint32_t blocks = BlocksOf(file, kSize);
        ASSERT_EQ(blocks, 5u);
        Deliver(PutFile(kSufi, kSize, blocks, 1, false, 0));
        EXPECT_EQ(State(kSufi), OTAP_RX_RECEIVING);
        EXPECT_TRUE(FS_Exists(Path("ru/t/%08X.prt", kSufi).c_str()));

        Deliver(Block(kSufi, 0, Slice(file, 0, kSize)));
        Bytes shortMiddle = Slice(file, 1, kSize);
        shortMiddle.pop_back();
        Deliver(Block(kSufi, 1, shortMiddle));  // dropped
        Deliver(Block(kSufi, 3, Slice(file, 3, kSize)));
        Bytes wrong = Slice(file, 0, kSize);
        wrong[0] ^= 0xFF;
        Deliver(Block(kSufi, 0, wrong));  // a duplicate: dropped
        Deliver(Block(kSufi, 4, Slice(file, 4, kSize)));  // the short last block
        Deliver(Block(kSufi, 9, Slice(file, 0, kSize)));  // beyond the count
        Wait(100);

        // R with a new Ns: one hole list; the same Ns again: none more.
        Deliver(PutFile(kSufi, kSize, blocks, 2, true, 0));
        Deliver(PutFile(kSufi, kSize, blocks, 2, true, 0));
        Wait(200);
        EXPECT_EQ(Count(LogText(), "Tx:  HoleList sufi=000000A1 (1,2),"), 1u) << LogText();
        EXPECT_TRUE(FS_Exists(Path("ru/t/%08X.map", kSufi).c_str()));

        Deliver(Block(kSufi, 1, Slice(file, 1, kSize)));
        Deliver(Block(kSufi, 2, Slice(file, 2, kSize)));
        Wait(100);
        EXPECT_EQ(FileBytes(Path("ru/t/%08X.prt", kSufi)), file) << "every block at its place";
        EXPECT_EQ(State(kSufi), OTAP_RX_RECEIVING) << "complete only once the map is saved";
        // The next response saves the map; then the check, the rename and
        // the Done.
        Deliver(PutFile(kSufi, kSize, blocks, 3, true, 0));
        Wait(500);
        EXPECT_EQ(Count(LogText(), "Tx:  HoleList sufi=000000A1 \n"), 1u) << LogText();
        EXPECT_EQ(Count(LogText(), "Tx:  Done sufi=0x000000A1"), 1u) << LogText();
        EXPECT_EQ(FileBytes(Path("ru/t/%08X.dat", kSufi)), file);
        EXPECT_FALSE(FS_Exists(Path("ru/t/%08X.prt", kSufi).c_str()));
        EXPECT_FALSE(FS_Exists(Path("ru/t/%08X.map", kSufi).c_str()));
        EXPECT_EQ(State(kSufi), 0xFF) << "ended after the Done";
    });
}

// The check's rejections: both files deleted and an Abort with reason 4.
TEST(OtapReceive, FileCheckRejections) {
    const struct {
        const char* what;
        uint32_t headerSufi;
        uint8_t format;
        bool manifest;
        bool damage;
        const char* line;
    } cases[] = {
        {"another SUFI", 0xB2, 0, false, false, "Abort: File Header Sufi (file transfer sufi)  178 (177)"},
        {"a manifest without the flag", 0xB1, 2, false, false, "IsManifest file format (transfer manifest bit set) 1 (0)"},
        {"not a manifest with the flag", 0xB1, 0, true, false, "IsManifest file format (transfer manifest bit set) 0 (1)"},
        {"data damaged", 0xB1, 0, false, true, "Abort: Crc didn't match, expected: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Boot([&c] {
            constexpr uint32_t kSufi = 0xB1;
            constexpr uint16_t kSize = 100;
            Bytes file = OtapFile(c.headerSufi, 250, c.format);
            if (c.damage) file[200] ^= 1;
            const uint32_t blocks = BlocksOf(file, kSize);
            Deliver(PutFile(kSufi, kSize, blocks, 1, false, 0, c.manifest));
            for (uint32_t b = 0; b < blocks; ++b) Deliver(Block(kSufi, b, Slice(file, b, kSize)));
            Wait(100);
            Deliver(PutFile(kSufi, kSize, blocks, 2, true, 0, c.manifest));
            Wait(800);
            const std::string log = LogText();
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
            EXPECT_EQ(Count(log, "Tx:  Abort(4) sufi=000000B1"), 1u) << log;
            EXPECT_FALSE(FS_Exists("ru/t/000000B1.prt"));
            EXPECT_FALSE(FS_Exists("ru/t/000000B1.map"));
            EXPECT_FALSE(FS_Exists("ru/t/000000B1.dat"));
        });
    }
}

// Blocks while the data-accept flag is clear are dropped and show up as
// holes; the server's Abort ends a transfer only with no write in flight,
// leaving the partial file and the map for a later PUT_FILE_COMMAND.
TEST(OtapReceive, FlowControlAndTheServersAbort) {
    Boot([] {
        constexpr uint32_t kSufi = 0xC1;
        const Bytes file = OtapFile(kSufi, 400);
        const uint32_t blocks = BlocksOf(file, 100);
        Deliver(PutFile(kSufi, 100, blocks, 1, false, 0));
        Deliver(Block(kSufi, 0, Slice(file, 0, 100)));
        Client([] { OTAP_SetDataPaused(true); });
        Deliver(Block(kSufi, 1, Slice(file, 1, 100)));
        Client([] { OTAP_SetDataPaused(false); });
        Deliver(Block(kSufi, 2, Slice(file, 2, 100)));
        Wait(100);
        Deliver(PutFile(kSufi, 100, blocks, 2, true, 0));
        Wait(200);
        EXPECT_EQ(Count(LogText(), "Tx:  HoleList sufi=000000C1 (1,1),(3,4),"), 1u) << LogText();

        // An Abort from a stranger is dropped; the server's ends the
        // transfer (no write in flight by now).
        Deliver(ServerAbort(kSufi), true, kStranger);
        EXPECT_EQ(State(kSufi), OTAP_RX_RECEIVING);
        // With a block write in flight the Abort is ignored.
        Client([&] {
            const Bytes b3 = Block(kSufi, 3, Slice(file, 3, 100));
            const Bytes ab = ServerAbort(kSufi);
            OTAP_Buffer* x = OTAP_BufferFromBytes(b3.data(), static_cast<uint32_t>(b3.size()));
            OTAP_Buffer* y = OTAP_BufferFromBytes(ab.data(), static_cast<uint32_t>(ab.size()));
            OTAP_TransferEngine(&kServer, x, true);
            OTAP_TransferEngine(&kServer, y, true);
            OTAP_BufferFree(x);
            OTAP_BufferFree(y);
        });
        EXPECT_EQ(State(kSufi), OTAP_RX_RECEIVING) << "a write was in flight";
        Wait(100);
        Deliver(ServerAbort(kSufi));
        EXPECT_EQ(State(kSufi), 0xFF);
        EXPECT_TRUE(FS_Exists("ru/t/000000C1.prt"));
        EXPECT_TRUE(FS_Exists("ru/t/000000C1.map"));
        EXPECT_EQ(Count(LogText(), "Tx:  Abort"), 0u) << "nothing answers the server's Abort";
    });
}

// After a restart a PUT_FILE_COMMAND resumes from the saved map when the
// geometry matches; another block size starts with an empty map; a map
// without holes goes straight to the check.
TEST(OtapReceive, ResumeAfterARestart) {
    constexpr uint32_t kSufi = 0xD1;
    static const Bytes file = OtapFile(kSufi, 500);  // 518 bytes
    Boot([] {
        Deliver(PutFile(kSufi, 100, 6, 1, false, 0));
        for (uint32_t b : {0u, 2u, 5u}) Deliver(Block(kSufi, b, Slice(file, b, 100)));
        Wait(100);
        Deliver(PutFile(kSufi, 100, 6, 2, true, 0));  // saves the map
        Wait(200);
    });
    // The same geometry: the saved blocks are not asked again.
    Boot(
        [] {
            const size_t before = LogText().size();
            Deliver(PutFile(kSufi, 100, 6, 1, true, 0));
            Wait(200);
            EXPECT_EQ(Count(LogText().substr(before), "Tx:  HoleList sufi=000000D1 (1,1),(3,4),"), 1u) << LogText();
        },
        false);
    // A saved map without holes: straight to the check, then the Done.
    Boot([] {
        ASSERT_EQ(fstest::Create("ru/t/000000D1.prt"), 0u);
        ASSERT_EQ(fstest::Write("ru/t/000000D1.prt", 0, file), 0u);
        Client([] {
            OTAP_TransferRecord* r = OTAP_TransferNew(kSufi, kT, kServerId, 100, 6);
            OTAP_TransferSetAllPresent(r);
            OTAP_ByteChain chain{};
            OTAP_TransferWrite(r, &chain);
            uint8_t* flat = OTAP_ChainFlatten(&chain);
            const Bytes map(flat, flat + chain.length);
            OS_Free(flat);
            OTAP_ChainFree(&chain);
            OTAP_TransferFree(r);
            fstest::Create("ru/t/000000D1.map");
            fstest::Write("ru/t/000000D1.map", 0, map);
        });
        Deliver(PutFile(kSufi, 100, 6, 1, true, 0));
        Wait(800);
        const std::string log = LogText();
        EXPECT_NE(log.find("Found partial file at 100% for PUTFILE (sufi=209) - moving to finalise"), std::string::npos)
            << log;
        EXPECT_EQ(Count(log, "HoleList sufi=000000D1 ("), 0u) << "nothing asked again";
        EXPECT_EQ(Count(log, "Tx:  Done sufi=0x000000D1"), 1u) << log;
        EXPECT_EQ(FileBytes("ru/t/000000D1.dat"), file);
    });
}

TEST(OtapReceive, OtherGeometryOrDamagedMapStartsAfresh) {
    const struct {
        const char* what;
        uint16_t size;
        uint32_t blocks;
        Bytes map;  // empty: the first boot's own map
        const char* holes;
    } cases[] = {
        {"another block size", 50, 11, {}, "Tx:  HoleList sufi=000000E1 (0,10),"},
        {"map cut short", 100, 6, {0, 0, 0, 0xE1, 0, 0, 0, 6, 0, 100}, "Tx:  HoleList sufi=000000E1 (0,5),"},
        {"repeated count 0xFFFFFFFF",
         100,
         6,
         {0, 0, 0, 0xE1, 0, 0, 0, 6, 0, 100, 0, 0, 0, 0, 0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
         "Tx:  HoleList sufi=000000E1 (0,5),"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Boot([&c] {
            const Bytes file = OtapFile(0xE1, 500);
            Deliver(PutFile(0xE1, 100, 6, 1, false, 0));
            for (uint32_t b : {0u, 1u}) Deliver(Block(0xE1, b, Slice(file, b, 100)));
            Wait(100);
            Deliver(PutFile(0xE1, 100, 6, 2, true, 0));
            Wait(200);
            Client([] { OTAP_RxEndAll(); });
            Wait(100);
            if (!c.map.empty()) {
                fstest::Delete("ru/t/000000E1.map");
                ASSERT_EQ(fstest::Create("ru/t/000000E1.map"), 0u);
                ASSERT_EQ(fstest::Write("ru/t/000000E1.map", 0, c.map), 0u);
            }
            Deliver(PutFile(0xE1, c.size, c.blocks, 1, true, 0));
            Wait(200);
            EXPECT_EQ(Count(LogText(), c.holes), 1u) << LogText();
            EXPECT_EQ(State(0xE1), OTAP_RX_RECEIVING);
        });
    }
}

TEST(OtapReceive, InactivityAbortsWithReasonTimeout) {
    Boot([] {
        Deliver(PutFile(0xF1, 100, 3, 1, false, 0));
        Wait(59000);
        EXPECT_EQ(State(0xF1), OTAP_RX_RECEIVING);
        Wait(1600);
        EXPECT_EQ(Count(LogText(), "Tx:  Abort(0) sufi=000000F1"), 1u) << LogText();
        EXPECT_EQ(State(0xF1), 0xFF);
    });
}

}  // namespace

}  // namespace otap_receive_test
