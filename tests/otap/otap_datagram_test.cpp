// OTAP datagrams: the parse rules of both families, the header fields, the
// window and sequence counter, hole lists, and byte-exact goldens of the
// datagrams the radio builds.
#include "otap/otap_datagram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "otap/otap_udp.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"

namespace otap_datagram_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the bytes out, so the result stays valid after the buffer is freed; PutFile depends on
// that, as it frees the datagram before it returns.
Bytes Of(const OTAP_Buffer* b) { return Bytes(b->data, b->data + b->length); }

// The caller frees the result with OTAP_BufferFree. Tests pass temporaries and use the buffer on
// later lines, so this relies on OTAP_BufferFromBytes keeping its own copy of the bytes.
OTAP_Buffer* Buf(const Bytes& v) { return OTAP_BufferFromBytes(v.data(), static_cast<uint32_t>(v.size())); }

// Parses and reduces the outcome to accepted or refused. A refused datagram is null and still goes
// through OTAP_FreeDatagram; the buffer made here is released separately, after the datagram that
// was parsed from it.
bool UnicastParses(const Bytes& v) {
    OTAP_Buffer* b = Buf(v);
    OTAP_UnicastDatagram* d = OTAP_ParseDatagram(b);
    const bool ok = d != nullptr;
    OTAP_FreeDatagram(d);
    OTAP_BufferFree(b);
    return ok;
}

bool BroadcastParses(const Bytes& v) {
    OTAP_Buffer* b = Buf(v);
    OTAP_BroadcastDatagram* d = OTAP_ParseBroadcast(b);
    const bool ok = d != nullptr;
    OTAP_FreeBroadcast(d);
    OTAP_BufferFree(b);
    return ok;
}

// A PUT_FILE_COMMAND as the radio sends it (check kind 1).
Bytes PutFile(uint8_t ns, uint32_t t, uint32_t sufi, uint32_t blockSize, uint32_t blocks, uint32_t window, bool r) {
    OTAP_UnicastDatagram* d = OTAP_NewDatagram(OTAP_PUT_FILE_COMMAND);
    OTAP_SetNs(d, ns);
    OTAP_SetT(d, t);
    OTAP_SetSufi(d, sufi);
    OTAP_SetBlockSize(d, blockSize);
    OTAP_SetBlockCount(d, blocks);
    OTAP_SetWindow(d, window);
    OTAP_SetR(d, r);
    // The order matters: choosing the check kind lengthens the datagram by the two trailer bytes
    // (14 to 16), and OTAP_WriteCheck then fills them. It comes last because a field changed
    // afterwards would no longer match the check.
    OTAP_SetCheckKind(d, OTAP_CHECK_CRC16);
    OTAP_WriteCheck(d);
    Bytes out = Of(OTAP_DatagramBuffer(d));
    OTAP_FreeDatagram(d);
    return out;
}

// Runs a test body on the simulated board with a known bearer setup. The limits are set on each
// run because a test may change them: the size test at the end lowers the maximum to 10. The
// maximum of 172 is what gives the 165-byte payload and the 33 hole entries expected below.
template <typename F>
void OnBoard(F body) {
    const auto r = drvtest::OnBoard([body] {
        OTAP_UdpResetForTest();
        OTAP_UdpSetLimitsForTest(172, 4800);
        body();
    });
    // A fatal stop on the board comes back in the result, so it is checked here for each test,
    // with its code and info in the message.
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(OtapDatagram, GoldensOfTheRadiosDatagrams) {
    OnBoard([] {
        // In the second byte, 0x20 is check kind 1, 0x02 is window 1 and 0x01 is R. Block size and
        // block count share one 32-bit word: 165 << 20 | 7 = 0x0A500007. The last two bytes are
        // the check trailer.
        EXPECT_EQ(PutFile(6, 0, 0x0A0B0C0D, 165, 7, 1, true),
                  (Bytes{0x85, 0x23, 0x06, 0x00, 0x00, 0x00, 0x0a, 0x0b, 0x0c, 0x0d, 0x0a, 0x50, 0x00, 0x07, 0x71, 0xfe}));

        // Window 7 is 2^3 - 1 and is stored as the exponent 3 from bit 1 up, so the second byte is
        // 0x20 | 0x06 | 0x01 = 0x27. The length is 6 header bytes, 4 of sufi, 1 operation type and
        // 2 of trailer: 13.
        OTAP_UnicastDatagram* a = OTAP_NewDatagram(OTAP_ACTIVATE_COMMAND);
        OTAP_SetNs(a, 9);
        OTAP_SetT(a, 0x000123);
        OTAP_SetSufi(a, 0x1000);
        OTAP_SetOperationType(a, 0);
        OTAP_SetWindow(a, 7);
        OTAP_SetR(a, true);
        OTAP_SetCheckKind(a, OTAP_CHECK_CRC16);
        OTAP_WriteCheck(a);
        EXPECT_EQ(Of(OTAP_DatagramBuffer(a)),
                  (Bytes{0x83, 0x27, 0x09, 0x00, 0x01, 0x23, 0x00, 0x00, 0x10, 0x00, 0x00, 0xe9, 0x6e}));
        EXPECT_TRUE(OTAP_VerifyCheck(a));
        OTAP_FreeDatagram(a);

        OTAP_BroadcastDatagram* h = OTAP_NewControl();
        OTAP_SetControlType(h, OTAP_CONTROL_HOLE_LIST);
        OTAP_SetControlSufi(h, 0x11223344);
        // Each range is two 20-bit block numbers packed into five bytes without padding, so
        // 0x12345 and 0x6789A become 12 34 56 78 9A. The list stays the caller's and is freed
        // apart from the datagram.
        OTAP_BlockRange* list = OTAP_RangeNew(0x12345, 0x6789A);
        EXPECT_EQ(OTAP_WriteHoleList(h, list), 1u);
        EXPECT_EQ(Of(OTAP_BroadcastBuffer(h)), (Bytes{0x11, 0x11, 0x22, 0x33, 0x44, 0x12, 0x34, 0x56, 0x78, 0x9a}));
        OTAP_RangeFreeList(list);
        OTAP_FreeBroadcast(h);
    });
}

TEST(OtapDatagram, UnicastParseRules) {
    OnBoard([] {
        const Bytes put = PutFile(6, 0, 0x0A0B0C0D, 165, 7, 1, true);
        Bytes flipped = put;
        // Byte 9 is the last sufi byte (0x0D becomes 0x0C), a field that takes any value, so the
        // refusal can come from nothing but the check.
        flipped[9] ^= 0x01;
        Bytes unprotected = put;  // the same command with check kind 0
        // The mask clears bits 5 and 6, the check kind, and turns 0x23 into 0x03. The old trailer
        // stays in place and lengthens the body from 8 to 10 bytes, which the parser accepts.
        unprotected[1] &= 0x9F;
        // Check kind 1 with 6 or 7 bytes: the trailer would lie inside the
        // header; such a datagram has no body and is refused.
        Bytes shortChecked{0x8B, 0x20, 0, 0, 0, 0};
        // The first byte holds 0x80 for the unicast family and the type in its low four bits; bits
        // 5 and 6 must be clear. The bad-type-15 and check-kind-2 rows carry extra bytes so that
        // they are not refused for being short.
        const struct {
            const char* name;
            Bytes bytes;
            bool parses;
        } cases[] = {
            {"6-byte QUERY_STATUS", {0x8B, 0, 0, 0, 0, 0}, true},
            {"6-byte REGISTER_RESPONSE (body 0 < 1)", {0x82, 0, 0, 0, 0, 0}, false},
            {"7-byte REGISTER_RESPONSE", {0x82, 0, 0, 0, 0, 0, 1}, true},
            {"5 bytes", {0x8B, 0, 0, 0, 0}, false},
            {"bit 6 set", {0xCB, 0, 0, 0, 0, 0}, false},
            {"bit 5 set", {0xAB, 0, 0, 0, 0, 0}, false},
            {"type 0", {0x80, 0, 0, 0, 0, 0}, false},
            {"type 15", {0x8F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
            {"check kind 2", {0x8B, 0x40, 0, 0, 0, 0, 0, 0}, false},
            {"PUT_FILE kind 1", put, true},
            {"PUT_FILE kind 1, one byte flipped", flipped, false},
            {"PUT_FILE kind 0 (trailer bytes count as body)", unprotected, true},
            {"QUERY_STATUS kind 1, 6 bytes", shortChecked, false},
            {"QUERY_STATUS kind 1, 7 bytes", {0x8B, 0x20, 0, 0, 0, 0, 0}, false},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(UnicastParses(c.bytes), c.parses) << c.name;
        }
        // A checked 8-byte QUERY_STATUS with a right trailer parses, body 0.
        OTAP_Buffer* qb = Buf({0x8B, 0x20, 0, 0, 0, 0, 0, 0});
        // A view on the stack over the same buffer lets OTAP_WriteCheck fill the trailer before
        // parsing. It was not allocated by the library, so it is not passed to OTAP_FreeDatagram.
        OTAP_UnicastDatagram view{qb};
        OTAP_WriteCheck(&view);
        OTAP_UnicastDatagram* d = OTAP_ParseDatagram(qb);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(OTAP_GetBodyLength(d), 0u);
        OTAP_FreeDatagram(d);
        OTAP_BufferFree(qb);
    });
}

TEST(OtapDatagram, BroadcastParseRules) {
    OnBoard([] {
        // Control datagrams set 0x10 and carry their type in the low four bits; a data block uses
        // those bits for the top of its block number. The minimum lengths are 5 for a hole list, 7
        // for a data block, 8 for done and 9 for abort. The rows with a bad type or a reserved bit
        // are 9 bytes long, so length cannot be why they fail.
        const struct {
            const char* name;
            Bytes bytes;
            bool parses;
        } cases[] = {
            {"4 bytes", {0x10, 0, 0, 0}, false},
            {"data block of 7", {0x01, 0x23, 0x45, 0, 0, 0, 1}, true},
            {"data block of 6", {0x01, 0x23, 0x45, 0, 0, 0}, false},
            {"hole list of 5", {0x11, 0, 0, 0, 1}, true},
            {"done of 8", {0x12, 0, 0, 0, 1, 0, 0, 0}, true},
            {"done of 7", {0x12, 0, 0, 0, 1, 0, 0}, false},
            {"abort of 9", {0x13, 0, 0, 0, 1, 0, 0, 0, 4}, true},
            {"abort of 8", {0x13, 0, 0, 0, 1, 0, 0, 0}, false},
            {"control type 4", {0x14, 0, 0, 0, 1, 0, 0, 0, 0}, false},
            {"bit 5 set", {0x31, 0, 0, 0, 1, 0, 0, 0, 0}, false},
            {"bit 6 set", {0x41, 0, 0, 0, 1, 0, 0, 0, 0}, false},
            {"unicast", {0x8B, 0, 0, 0, 0, 0}, false},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(BroadcastParses(c.bytes), c.parses) << c.name;
        }
    });
}

TEST(OtapDatagram, WindowSequenceAndBlockFields) {
    OnBoard([] {
        OTAP_UnicastDatagram* d = OTAP_NewDatagram(OTAP_PUT_FILE_COMMAND);
        // The field can express only values of the form 2^n - 1. Other values round up to the next
        // one (5 to 7, 8 to 15), and anything above 2^15 - 1 = 32767 is held there.
        const struct {
            uint32_t set, get;
        } windows[] = {{5, 7}, {0, 0}, {1, 1}, {7, 7}, {8, 15}, {32767, 32767}, {32768, 32767}, {40000, 32767}};
        for (const auto& w : windows) {
            OTAP_SetWindow(d, w.set);
            EXPECT_EQ(OTAP_GetWindow(d), w.get) << w.set;
        }
        // Both fields at their largest, 11 and 20 bits, with the manifest flag set as well: a
        // write that spills into its neighbour in the shared word shows up when the block size is
        // rewritten below.
        OTAP_SetBlockSize(d, 2047);
        OTAP_SetBlockCount(d, 0xFFFFF);
        OTAP_SetManifestFlag(d, true);
        EXPECT_EQ(OTAP_GetBlockSize(d), 2047u);
        EXPECT_EQ(OTAP_GetBlockCount(d), 0xFFFFFu);
        EXPECT_TRUE(OTAP_GetManifestFlag(d));
        OTAP_SetBlockSize(d, 2048 + 5);  // report 552, the low 11 bits kept
        EXPECT_TRUE(drvtest::Reported(OTAP_ERR_BLOCK_SIZE));
        EXPECT_EQ(OTAP_GetBlockSize(d), 5u);
        EXPECT_TRUE(OTAP_GetManifestFlag(d));
        EXPECT_EQ(OTAP_GetBlockCount(d), 0xFFFFFu);
        OTAP_FreeDatagram(d);

        // The counter is eight bits wide and is advanced before use, so 0xFF wraps to 0. The
        // header field is narrower, which is why 63 is followed by 64 in the counter but by 0 in a
        // datagram.
        OTAP_SetNsCounterForTest(0xFF);
        EXPECT_EQ(OTAP_NextNs(), 0u);
        OTAP_SetNsCounterForTest(62);
        EXPECT_EQ(OTAP_NextNs(), 63u);
        OTAP_UnicastDatagram* r = OTAP_NewDatagram(OTAP_REGISTER_COMMAND);
        OTAP_SetNs(r, OTAP_NextNs());  // 64: the header keeps 6 bits
        EXPECT_EQ(OTAP_GetNs(r), 0u);
        OTAP_FreeDatagram(r);
        // Unset: seeded from a random number below 64, then + 1.
        OTAP_SetNsCounterForTest(0x100);
        // 0x100 lies outside the eight-bit range and so can mark the counter as unset. Seeds 0 to
        // 63 give first values 1 to 64; the next call must count on from there and not seed again.
        const uint8_t first = OTAP_NextNs();
        EXPECT_GE(first, 1u);
        EXPECT_LE(first, 64u);
        EXPECT_EQ(OTAP_NextNs(), first + 1);

        OTAP_BroadcastDatagram* b = OTAP_NewDataBlock();
        OTAP_SetBlockNumber(b, 0x12345);
        const uint8_t* p = OTAP_BufferData(OTAP_BroadcastBuffer(b));
        // The 20-bit number is split: its top four bits (0x1) sit in the low half of the first
        // byte, the rest in the next two bytes.
        EXPECT_EQ(p[0] & 0x0F, 0x1);
        EXPECT_EQ(p[1], 0x23);
        EXPECT_EQ(p[2], 0x45);
        EXPECT_EQ(OTAP_GetBlockNumber(b), 0x12345u);
        OTAP_SetPayloadLength(b, 1000);  // clamped to 172 - 7
        EXPECT_EQ(OTAP_GetPayloadLength(b), 165u);
        OTAP_FreeBroadcast(b);

        // This equals the length of a PUT_FILE_COMMAND with its trailer, 14 + 2.
        EXPECT_EQ(OTAP_MinBearerMtu(), 16u);
    });
}

TEST(OtapDatagram, HoleLists) {
    OnBoard([] {
        // 12 bytes: one whole entry, two trailing bytes ignored.
        OTAP_Buffer* b = Buf({0x11, 0, 0, 0, 1, 0x00, 0x00, 0x20, 0x00, 0x05, 0xAA, 0xBB});
        OTAP_BroadcastDatagram* d = OTAP_ParseBroadcast(b);
        ASSERT_NE(d, nullptr);
        OTAP_BlockRange* list = OTAP_ReadHoleList(d);
        // An assertion rather than an expectation, because the list is dereferenced next. The
        // entry bytes 00 00 20 00 05 split into the 20-bit numbers 0x00002 and 0x00005.
        ASSERT_EQ(OTAP_RangeCount(list), 1u);
        EXPECT_EQ(list->first, 2u);
        EXPECT_EQ(list->last, 5u);
        OTAP_RangeFreeList(list);
        OTAP_FreeBroadcast(d);
        OTAP_BufferFree(b);

        // Maximum 172: 33 entries at most.
        EXPECT_EQ(OTAP_HoleListCapacity(), 33u);
        OTAP_BlockRange* many = nullptr;
        // Builds 40 ranges, more than fit, by inserting at the front from the highest down, so the
        // list ends up ascending: (0,1), (4,5), (8,9) and so on. The gaps keep neighbouring ranges
        // distinct.
        for (int i = 39; i >= 0; --i) {
            OTAP_BlockRange* r = OTAP_RangeNew(uint32_t(i) * 4, uint32_t(i) * 4 + 1);
            r->next = many;
            many = r;
        }
        OTAP_BroadcastDatagram* h = OTAP_NewControl();
        OTAP_SetControlType(h, OTAP_CONTROL_HOLE_LIST);
        EXPECT_EQ(OTAP_WriteHoleList(h, many), 33u);
        // 5 + 33 * 5 = 170 bytes; one more entry would need 175 and exceed the maximum of 172. The
        // ranges that did not fit are left out, and the count returned tells how many were
        // written.
        EXPECT_EQ(OTAP_BufferLength(OTAP_BroadcastBuffer(h)), 5u + 33 * 5);
        OTAP_BlockRange* back = OTAP_ReadHoleList(h);
        EXPECT_EQ(OTAP_RangeCount(back), 33u);
        OTAP_RangeFreeList(back);
        OTAP_RangeFreeList(many);
        OTAP_FreeBroadcast(h);
    });
}

TEST(OtapDatagram, Dumps) {
    OnBoard([] {
        char text[128];
        const Bytes put = PutFile(6, 0x123, 0x0A0B0C0D, 165, 7, 1, true);
        OTAP_Buffer* b = Buf(put);
        OTAP_DumpBuffer(b, text, sizeof text);
        EXPECT_STREQ(text, "OTAP_PUT_FILE_COMMAND Ns=6 T=000123 R 1 s");
        OTAP_BufferFree(b);
        // The texts are compared exactly, including the comma after each hole and the space after
        // each data byte. The data block has 9 bytes, 7 of them header, hence Data[2].
        const struct {
            Bytes bytes;
            const char* text;
        } cases[] = {
            {{0x12, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 1}, "Done sufi=0x0A0B0C0D"},
            {{0x13, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 1, 4}, "Abort(4) sufi=0A0B0C0D"},
            {{0x11, 0, 0, 0, 1, 0x00, 0x00, 0x20, 0x00, 0x05}, "HoleList sufi=00000001 (2,5),"},
            {{0x00, 0x00, 0x03, 0, 0, 0, 9, 0xAB, 0xCD}, "Data[2]: sufi=00000009, block=3 AB CD "},
        };
        for (const auto& c : cases) {
            OTAP_Buffer* cb = Buf(c.bytes);
            OTAP_DumpBuffer(cb, text, sizeof text);
            EXPECT_STREQ(text, c.text);
            OTAP_BufferFree(cb);
        }
        // A long data block is cut with "..." inside the size.
        Bytes data(7 + 150, 0x11);
        data[0] = 0;
        OTAP_Buffer* db = Buf(data);
        const uint32_t n = OTAP_DumpBuffer(db, text, 64);
        EXPECT_LT(n, 64u);
        // Taking the text from n - 3 to its end matches "..." only if the returned count is the
        // text's length without the terminator.
        EXPECT_EQ(std::string(text).substr(n - 3), "...");
        OTAP_BufferFree(db);
    });
}

TEST(OtapDatagram, SizesAgainstTheBearersMaximum) {
    OnBoard([] {
        OTAP_UdpSetLimitsForTest(10, 4800);
        // PUT_FILE must fit (14 bytes > 10): report 206, not created.
        EXPECT_EQ(OTAP_NewDatagram(OTAP_PUT_FILE_COMMAND), nullptr);
        EXPECT_TRUE(drvtest::Reported(OTAP_ERR_MUST_FIT_TOO_BIG));
        // Reports stay recorded until reset, so the one just provoked must be cleared before the
        // next check that nothing was reported.
        SYSERR_ResetForTest();
        // QUERY_STATUS_RESPONSE (15 bytes) need not fit: not created, no report.
        EXPECT_EQ(OTAP_NewDatagram(OTAP_QUERY_STATUS_RESPONSE), nullptr);
        EXPECT_FALSE(drvtest::Reported(OTAP_ERR_MUST_FIT_TOO_BIG));
        // A buffer's length must lie between 1 and the bearer's maximum, here 10: 0 and 11 are
        // refused, and 10 itself is accepted.
        EXPECT_EQ(OTAP_BufferNew(0), nullptr);
        EXPECT_EQ(OTAP_BufferNew(11), nullptr);
        OTAP_Buffer* b = OTAP_BufferNew(10);
        ASSERT_NE(b, nullptr);
        OTAP_BufferFree(b);
        // Adding the 2-byte check trailer: a must-fit type that then exceeds
        // the maximum is reported (125) and still resized; others are not.
        struct Case {
            uint16_t max;
            uint8_t type;
            bool reported;
        };
        const Case cases[] = {
            {14, OTAP_PUT_FILE_COMMAND, true},   // 14 -> 16 > 14
            {16, OTAP_PUT_FILE_COMMAND, false},  // 14 -> 16 fits exactly
            {12, OTAP_GET_FILE_COMMAND, false},  // 12 -> 14, not a must-fit type
        };
        for (const Case& c : cases) {
            SYSERR_ResetForTest();
            OTAP_UdpSetLimitsForTest(c.max, 4800);
            // Creation succeeds in each case because the datagram without its trailer still fits
            // (14, 14 and 12 bytes), which leaves the resize below as the step under test.
            OTAP_UnicastDatagram* d = OTAP_NewDatagram(c.type);
            ASSERT_NE(d, nullptr) << c.max;
            const uint32_t before = OTAP_BufferLength(OTAP_DatagramBuffer(d));
            OTAP_SetCheckKind(d, OTAP_CHECK_CRC16);
            EXPECT_EQ(OTAP_BufferLength(OTAP_DatagramBuffer(d)), before + 2) << c.max;
            EXPECT_EQ(drvtest::Reported(OTAP_ERR_RESIZE_TOO_BIG), c.reported) << c.max;
            OTAP_FreeDatagram(d);
        }
    });
}

}  // namespace

}  // namespace otap_datagram_test
