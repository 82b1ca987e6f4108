// UDT headers with their appended data: hand-built blocks laid out as in
// ETSI TS 102 361-4 (header bits 1-96, appended data from bit 97), the
// formats' lengths and end markers, padding, block counts and refusals.
#include "dmr_tier3/pdu/t3_udt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "system/os_heap.h"
#include "tests/dmr_tier3/t3_support.h"

namespace t3_udt_test {

namespace {

using namespace t3test;

constexpr size_t kUdtBytes = 60;

// A received header (opcode 0x1A) to kOwn from kSecond with the format,
// pad nibbles and appended blocks - 1 given; the data bytes from byte 12.
std::vector<uint8_t> Header(uint8_t format, uint8_t pad, uint8_t n, const std::vector<uint8_t>& data,
                            uint8_t byte0 = 0x00) {
    std::vector<uint8_t> b(kUdtBytes, 0);
    b[0] = byte0;
    b[1] = format;                                    // SAP 0, format
    b[2] = 0x00, b[3] = 0x12, b[4] = 0x34;            // destination kOwn
    b[5] = 0x00, b[6] = 0x56, b[7] = 0x78;            // source kSecond
    b[8] = static_cast<uint8_t>((pad << 3) | n);      // pad 65-69, blocks 71-72
    b[9] = 0x1A;                                      // SF 0, PF 0, opcode
    for (size_t i = 0; i < data.size(); ++i) b[12 + i] = data[i];
    return b;
}

struct Decoded {
    T3_DecodedPdu rec{};
    explicit Decoded(const std::vector<uint8_t>& b) { T3_DecodeUdtHeader(b.data(), &rec); }
    ~Decoded() { OS_Free(rec.fields); }
    const T3_UdtFields& f() const { return *static_cast<const T3_UdtFields*>(rec.fields); }
};

struct Encoded {
    std::vector<uint8_t> b = std::vector<uint8_t>(kUdtBytes, 0);
    uint8_t blocks;
    explicit Encoded(T3_UdtFields& f) : blocks(T3_EncodeUdtHeader1B(&f, b.data())) {}
    uint32_t Bits(uint32_t first, uint32_t width) const { return t3test::Bits(b.data(), first, width); }
};

T3_UdtFields Fields(uint8_t format, uint8_t length) {
    T3_UdtFields f{};
    f.format = format;
    f.length = length;
    f.lastByteBits = 8;
    f.destination = kGroup;
    f.source = kOwn;
    f.ig = 1;
    return f;
}

class T3Udt : public testing::Test {
protected:
    void SetUp() override {
        InstallIdentities();
        T3_SetProtocolLevelDefault(0);
    }
    void TearDown() override { T3_SetProtocolLevelDefault(0); }
};

TEST_F(T3Udt, HeaderMembersAndAddressChecks) {
    // IG 1, A 1, E 1, option 1; SF 1, PF 1.
    std::vector<uint8_t> b = Header(T3_UDT_TEXT8, 20, 0, {'h', 'i'}, 0xF0);
    b[1] = 0x54;  // SAP 5, format 4
    b[2] = 0x00, b[3] = 0x01, b[4] = 0x00;  // the primary group
    b[9] = 0xC0 | 0x24;
    const Decoded d(b);
    EXPECT_EQ(d.f().ig, 1u);
    EXPECT_EQ(d.f().ackRequested, 1u);
    EXPECT_EQ(d.f().emergency, 1u);
    EXPECT_EQ(d.f().option, 1u);
    EXPECT_EQ(d.f().sap, 5u);
    EXPECT_EQ(d.f().format, 4u);
    EXPECT_EQ(d.f().destination, kGroup);
    EXPECT_EQ(d.f().source, kSecond);
    EXPECT_EQ(d.f().padNibbles, 20u);
    EXPECT_EQ(d.f().sf, 1u);
    EXPECT_EQ(d.f().pf, 1u);
    EXPECT_EQ(d.f().opcode, 0x24u);
    EXPECT_EQ(d.rec.targetCheck, T3_ADDR_GROUP);  // IG: the destination as a group
    EXPECT_EQ(d.rec.sourceCheck, T3_ADDR_SECOND_ID);
    EXPECT_EQ(d.f().length, 0u);  // (20 - 20 + 1) / 2
}

TEST_F(T3Udt, BinaryDataEndsBeforeItsMarker) {
    const struct {
        std::vector<uint8_t> data;
        uint8_t length;
        uint8_t lastByteBits;
        uint8_t last;
    } rows[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 0xA7}, 10, 4, 0xA0},       // 1010 0111: 4 data bits
        {{1, 2, 3, 4, 5, 6, 7, 8, 0x5A, 0x7F}, 9, 8, 0x5A},     // a whole marker byte is dropped
        {{0x12, 0x7F, 0xFF, 0xFF, 0xFF}, 1, 8, 0x12},           // fill after the marker
        {{0x12, 0x34, 0xFE, 0xFF}, 3, 7, 0xFE},                 // the marker is the last bit
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "length " << int(r.length));
        std::vector<uint8_t> data = r.data;
        data.resize(10, 0xFF);
        const Decoded d(Header(T3_UDT_BINARY, 0, 0, data));
        EXPECT_EQ(d.f().length, r.length);
        EXPECT_EQ(d.f().lastByteBits, r.lastByteBits);
        EXPECT_EQ(d.f().payload.bytes[r.length - 1], r.last);
        EXPECT_EQ(d.f().payload.bytes[r.length], 0u);
        EXPECT_EQ(d.rec.targetCheck, T3_ADDR_OWN);
    }
    Reports reports;
    const Decoded none(Header(T3_UDT_BINARY, 0, 0, std::vector<uint8_t>(10, 0xFF)));
    EXPECT_EQ(none.f().length, 0u);
    EXPECT_EQ(reports.codes(), std::vector<uint32_t>{589});
}

TEST_F(T3Udt, BinaryEncodingPlacesTheEndMarker) {
    {  // 9 whole bytes: one appended block, 0x7F after the data.
        T3_UdtFields f = Fields(T3_UDT_BINARY, 9);
        for (uint8_t i = 0; i < 9; ++i) f.payload.bytes[i] = static_cast<uint8_t>(i + 1);
        const Encoded e(f);
        EXPECT_EQ(e.blocks, 2u);
        const std::vector<uint8_t> want = {0x80, 0x00, 0x00, 0x01, 0x00, 0x00, 0x12, 0x34, 0x00, 0x1B, 0, 0,
                                           1,    2,    3,    4,    5,    6,    7,    8,    9,    0x7F, 0, 0};
        EXPECT_EQ(std::vector<uint8_t>(e.b.begin(), e.b.begin() + 24), want);
    }
    {  // Three bytes, 4 bits in the last: 1010 then the 0 marker and 1s.
        T3_UdtFields f = Fields(T3_UDT_BINARY, 3);
        f.lastByteBits = 4;
        f.payload.bytes[0] = 0x11, f.payload.bytes[1] = 0x22, f.payload.bytes[2] = 0xA5;
        const Encoded e(f);
        EXPECT_EQ(e.blocks, 2u);
        EXPECT_EQ(std::vector<uint8_t>(e.b.begin() + 12, e.b.begin() + 16),
                  (std::vector<uint8_t>{0x11, 0x22, 0xA7, 0xFF}));
        EXPECT_EQ(e.b[21], 0xFFu);
        EXPECT_EQ(e.b[22], 0x00u);  // the CRC is layer 2's
    }
    {  // 10 whole bytes (80 bits) take a second block; the marker follows them.
        T3_UdtFields f = Fields(T3_UDT_BINARY, 10);
        std::memset(f.payload.bytes, 0x33, 10);
        const Encoded e(f);
        EXPECT_EQ(e.blocks, 3u);
        EXPECT_EQ(e.Bits(71, 2), 1u);
        EXPECT_EQ(e.b[22], 0x7Fu);
        EXPECT_EQ(e.b[33], 0xFFu);
        const Decoded back(e.b);
        EXPECT_EQ(back.f().length, 10u);
        EXPECT_EQ(back.f().lastByteBits, 8u);
    }
    Reports reports;
    T3_UdtFields big = Fields(T3_UDT_BINARY, 46);  // 46 whole bytes leave no room for the marker
    EXPECT_EQ(Encoded(big).blocks, 0u);
    EXPECT_EQ(reports.codes(), std::vector<uint32_t>{262});
}

TEST_F(T3Udt, TextFormatsPadToTheirBlocks) {
    {  // 46 bytes of 8-bit text fill four appended blocks, no padding.
        T3_UdtFields f = Fields(T3_UDT_TEXT8, 46);
        std::memset(f.payload.bytes, 'x', 46);
        const Encoded e(f);
        EXPECT_EQ(e.blocks, 5u);
        EXPECT_EQ(e.Bits(71, 2), 3u);
        EXPECT_EQ(e.Bits(65, 5), 0u);
        EXPECT_EQ(e.b[57], 'x');
    }
    {  // Hand-built 7-bit "HELLO": 11 pad nibbles leave five characters.
        const Decoded d(Header(T3_UDT_TEXT7, 11, 0, {0x91, 0x16, 0x64, 0xC9, 0xEF, 0xFF}));
        EXPECT_EQ(d.f().length, 5u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.f().payload.bytes), 5), "HELLO");
    }
    {  // 52 7-bit characters: four blocks, one pad nibble of 1s, and back.
        T3_UdtFields f = Fields(T3_UDT_TEXT7, 52);
        for (uint8_t i = 0; i < 52; ++i) f.payload.bytes[i] = static_cast<uint8_t>('A' + i % 26);
        const Encoded e(f);
        EXPECT_EQ(e.blocks, 5u);
        EXPECT_EQ(e.Bits(65, 5), 1u);
        EXPECT_EQ(e.Bits(97, 7), uint32_t{'A'});
        EXPECT_EQ(e.Bits(97 + 7 * 51, 7), uint32_t{'Z'});
        EXPECT_EQ(e.Bits(461, 4), 0xFu);
        const Decoded back(e.b);
        EXPECT_EQ(back.f().length, 52u);
        EXPECT_EQ(std::memcmp(back.f().payload.bytes, f.payload.bytes, 52), 0);
    }
    {  // BCD: an odd nibble count ends in 0xF and counts one pad nibble.
        T3_UdtFields f = Fields(T3_UDT_BCD, 3);
        f.lastByteBits = 4;
        f.payload.bytes[0] = 0x12, f.payload.bytes[1] = 0x34, f.payload.bytes[2] = 0x50;
        const Encoded e(f);
        EXPECT_EQ(e.blocks, 2u);
        EXPECT_EQ(std::vector<uint8_t>(e.b.begin() + 12, e.b.begin() + 16),
                  (std::vector<uint8_t>{0x12, 0x34, 0x5F, 0xFF}));
        EXPECT_EQ(e.Bits(65, 5), 15u);
        const Decoded back(e.b);
        EXPECT_EQ(back.f().length, 3u);
        EXPECT_EQ(back.f().lastByteBits, 4u);
    }
    {  // UTF-16 characters travel big-endian.
        T3_UdtFields f = Fields(T3_UDT_UTF16, 4);
        f.payload.chars[0] = 0x00E9, f.payload.chars[1] = 0x4E2D;
        const Encoded e(f);
        EXPECT_EQ(std::vector<uint8_t>(e.b.begin() + 12, e.b.begin() + 17),
                  (std::vector<uint8_t>{0x00, 0xE9, 0x4E, 0x2D, 0xFF}));
        const Decoded back(e.b);
        EXPECT_EQ(back.f().length, 4u);
        EXPECT_EQ(back.f().payload.chars[1], 0x4E2Du);
    }
    Reports reports;
    T3_UdtFields f8 = Fields(T3_UDT_TEXT8, 47);
    T3_UdtFields f7 = Fields(T3_UDT_TEXT7, 53);
    EXPECT_EQ(Encoded(f8).blocks, 0u);
    EXPECT_EQ(Encoded(f7).blocks, 0u);
    EXPECT_EQ(reports.codes(), (std::vector<uint32_t>{262, 262}));
}

TEST_F(T3Udt, IpAddressTakesOneOrTwoBlocks) {
    std::vector<uint8_t> ip(16);
    for (uint8_t i = 0; i < 16; ++i) ip[i] = static_cast<uint8_t>(0xF0 + i);
    {
        const Decoded d(Header(T3_UDT_IP_ADDRESS, 0, 1, ip));
        EXPECT_EQ(d.f().length, 16u);
        EXPECT_EQ(std::vector<uint8_t>(d.f().payload.bytes, d.f().payload.bytes + 16), ip);
    }
    EXPECT_EQ(Decoded(Header(T3_UDT_IP_ADDRESS, 0, 0, ip)).f().length, 4u);
    Reports reports;
    EXPECT_EQ(Decoded(Header(T3_UDT_IP_ADDRESS, 0, 2, ip)).f().length, 0u);
    EXPECT_EQ(reports.codes(), std::vector<uint32_t>{325});

    T3_UdtFields f = Fields(T3_UDT_IP_ADDRESS, 16);
    std::memcpy(f.payload.bytes, ip.data(), 16);
    const Encoded e(f);
    EXPECT_EQ(e.blocks, 3u);
    EXPECT_EQ(std::vector<uint8_t>(e.b.begin() + 12, e.b.begin() + 28), ip);
}

TEST_F(T3Udt, AddressListsRoundTripByTheirLength) {
    // The length member counts 3 bytes an address and one more: 46 gives
    // four blocks and 15 addresses, 13 two blocks and 7 (the 4 given, 3 empty).
    const struct {
        uint8_t count;
        uint8_t blocks;
        uint32_t read;
    } rows[] = {{15, 5, 15}, {4, 3, 7}, {3, 2, 3}};
    for (const auto& r : rows) {
        SCOPED_TRACE(int(r.count));
        T3_UdtFields f = Fields(T3_UDT_ADDRESSES, static_cast<uint8_t>(3 * r.count + 1));
        f.payload.list.headerValue = 0x2A;
        for (uint32_t i = 0; i < r.count; ++i) f.payload.list.addresses[i] = 0x100000 + i;
        const Encoded e(f);
        EXPECT_EQ(e.blocks, r.blocks);
        EXPECT_EQ(e.Bits(99, 6), 0x2Au);
        EXPECT_EQ(e.Bits(105, 24), 0x100000u);
        const Decoded back(e.b);
        for (uint32_t i = 0; i < r.read; ++i) {
            EXPECT_EQ(back.f().payload.list.addresses[i], i < r.count ? 0x100000 + i : 0u) << i;
        }
        EXPECT_EQ(back.f().payload.list.headerValue, 0x2Au);
    }
    // At protocol level 3 only a flag at bit 104 precedes the addresses.
    T3_SetProtocolLevelDefault(3);
    T3_UdtFields f = Fields(T3_UDT_ADDRESSES, 4);
    f.payload.list.headerValue = 0x3E;
    f.payload.list.flag = 1;
    const Encoded e(f);
    EXPECT_EQ(e.Bits(99, 6), 1u);
    EXPECT_EQ(Decoded(e.b).f().payload.list.flag, 1u);
}

TEST_F(T3Udt, OtherFormatsRoundTrip) {
    {  // Location: one block with the short tail, two with seconds and level fields.
        T3_UdtFields f = Fields(T3_UDT_LOCATION, 9);
        f.payload.location.speed = 0x55;
        f.payload.location.lonMinFrac = 0x2ABC;
        f.payload.location.shortTail = 5;
        Encoded e(f);
        EXPECT_EQ(e.blocks, 2u);
        EXPECT_EQ(e.Bits(101, 7), 0x55u);
        EXPECT_EQ(e.Bits(174, 3), 5u);
        const Decoded back(e.b);
        EXPECT_EQ(back.f().length, 24u);
        EXPECT_EQ(back.f().payload.location.lonMinFrac, 0x2ABCu);
        EXPECT_EQ(back.f().payload.location.shortTail, 5u);

        T3_SetProtocolLevelDefault(1);
        T3_UdtFields g = Fields(T3_UDT_LOCATION, 24);
        g.payload.location.utcSeconds = 59;
        g.payload.location.extra7 = 0x41;
        g.payload.location.extra9 = 0x1FF;
        const Encoded e2(g);
        EXPECT_EQ(e2.blocks, 3u);
        const Decoded back2(e2.b);
        EXPECT_EQ(back2.f().payload.location.utcSeconds, 59u);
        EXPECT_EQ(back2.f().payload.location.extra7, 0x41u);
        EXPECT_EQ(back2.f().payload.location.extra9, 0x1FFu);
        T3_SetProtocolLevelDefault(2);  // level 2 and above: no 7-bit field
        EXPECT_EQ(Decoded(e2.b).f().payload.location.extra7, 0u);
        T3_SetProtocolLevelDefault(0);
    }
    {  // Format 10: flag, address, then the data bytes from byte 16.
        T3_UdtFields f = Fields(T3_UDT_FORMAT10, 10);
        f.payload.f10.flag = 1;
        f.payload.f10.address = 0xABCDEF;
        for (uint8_t i = 0; i < 6; ++i) f.payload.f10.data[i] = static_cast<uint8_t>(0x60 + i);
        const Encoded e(f);
        EXPECT_EQ(e.blocks, 2u);
        EXPECT_EQ(e.Bits(104, 25), 0x1ABCDEFu);
        EXPECT_EQ(e.b[16], 0x60u);
        const Decoded back(e.b);
        EXPECT_EQ(back.f().length, 10u);
        EXPECT_EQ(back.f().payload.f10.address, 0xABCDEFu);
        EXPECT_EQ(back.f().payload.f10.data[5], 0x65u);
        Reports reports;
        T3_UdtFields over = Fields(T3_UDT_FORMAT10, 47);  // 43 data bytes run into the CRC
        EXPECT_EQ(Encoded(over).blocks, 0u);
        EXPECT_EQ(reports.codes(), std::vector<uint32_t>{262});
    }
    Reports reports;
    T3_UdtFields unknown = Fields(12, 1);
    EXPECT_EQ(Encoded(unknown).blocks, 0u);
    EXPECT_EQ(reports.codes(), std::vector<uint32_t>{262});
}

TEST_F(T3Udt, Format9SubKinds) {
    // Sub-kind 3 hand-built: 00011 101 at bits 97-104, 0x123456, 0x9A.
    std::vector<uint8_t> b = Header(T3_UDT_FORMAT9, 0, 0, {0x1D, 0x12, 0x34, 0x56, 0x9A});
    const Decoded d(b);
    EXPECT_EQ(d.f().payload.f9.subKind, 3u);
    EXPECT_EQ(d.f().payload.f9.k3.a, 5u);
    EXPECT_EQ(d.f().payload.f9.k3.b, 0x123456u);
    EXPECT_EQ(d.f().payload.f9.k3.c, 0x9Au);

    // Sub-kinds 0 and 10 leave the payload area as it was.
    for (uint8_t sub : {0, 10, 12}) {
        T3_UdtFields f{};
        std::memset(f.payload.bytes, 0x55, sizeof f.payload.bytes);
        b[12] = static_cast<uint8_t>(sub << 3);
        T3_UdtFormat9Decode(b.data(), &f);
        EXPECT_EQ(f.payload.bytes[0], 0x55u) << int(sub);
        EXPECT_EQ(f.payload.bytes[63], 0x55u) << int(sub);
    }

    // A text sub-kind: length at byte 13, characters from byte 14.
    T3_UdtFields t = Fields(T3_UDT_FORMAT9, 0);
    t.payload.f9.subKind = 5;
    t.payload.f9.text.length = 11;
    std::memcpy(t.payload.f9.text.text, "hello world", 11);
    const Encoded e(t);
    EXPECT_EQ(e.blocks, 3u);  // header and two appended blocks
    EXPECT_EQ(e.b[12], 5u << 3);
    EXPECT_EQ(e.b[13], 11u);
    EXPECT_EQ(e.b[14], 'h');
    const Decoded back(e.b);
    EXPECT_STREQ(reinterpret_cast<const char*>(back.f().payload.f9.text.text), "hello world");

    // Texts of every length up to four blocks come back whole: the CRC that
    // ends the last block never covers a character.
    for (uint8_t len = 0; len <= 44; ++len) {
        T3_UdtFields x = Fields(T3_UDT_FORMAT9, 0);
        x.payload.f9.subKind = 4;
        x.payload.f9.text.length = len;
        for (uint8_t i = 0; i < len; ++i) x.payload.f9.text.text[i] = static_cast<uint8_t>('a' + i % 26);
        const Encoded ex(x);
        ASSERT_EQ(ex.blocks, 1u + (len + 4u + 11u) / 12u) << int(len);
        const Decoded dx(ex.b);
        EXPECT_EQ(dx.f().payload.f9.text.length, len);
        EXPECT_EQ(std::memcmp(dx.f().payload.f9.text.text, x.payload.f9.text.text, len), 0) << int(len);
    }

    Reports reports;
    T3_UdtFields bad = Fields(T3_UDT_FORMAT9, 0);
    bad.payload.f9.subKind = 11;  // decoded only
    EXPECT_EQ(Encoded(bad).blocks, 0u);
    EXPECT_EQ(reports.codes(), std::vector<uint32_t>{207});
}

TEST(T3UdtBlocks, BlocksNeededByKind) {
    const struct {
        uint32_t kind, count, lastByteBits;
        uint8_t blocks;
        uint32_t report;
    } rows[] = {
        {9, 4, 0, 1, 0},    {9, 16, 0, 2, 0},   {26, 19, 0, 3, 0},  {26, 6, 0, 1, 0},   {26, 7, 0, 2, 0},
        {26, 31, 0, 4, 0},  {6, 10, 7, 1, 0},   {6, 10, 8, 2, 0},   {0, 22, 8, 3, 0},   {6, 46, 8, 4, 0},
        {1, 10, 8, 1, 0},   {1, 11, 4, 2, 0},   {1, 35, 8, 4, 0},   {3, 11, 0, 1, 0},   {3, 12, 0, 2, 0},
        {3, 38, 0, 3, 0},   {3, 39, 0, 4, 0},   {4, 10, 0, 1, 0},   {4, 11, 0, 2, 0},   {29, 46, 0, 4, 0},
        {5, 22, 0, 2, 0},   {5, 24, 0, 3, 0},   {7, 11, 0, 2, 0},   {11, 40, 0, 1, 0},  {16, 0, 0, 2, 0},
        {10, 35, 0, 4, 0},  {8, 47, 0, 1, 1475}, {20, 47, 0, 1, 1502}, {99, 5, 0, 1, 1524},
    };
    for (const auto& r : rows) {
        Reports reports;
        EXPECT_EQ(T3_UdtBlocksNeeded(r.kind, r.count, r.lastByteBits), r.blocks) << r.kind << " " << r.count;
        EXPECT_EQ(reports.codes(), r.report ? std::vector<uint32_t>{r.report} : std::vector<uint32_t>{});
    }
}

TEST(T3UdtAppended, BlockOnItsOwn) {
    InstallIdentities();
    // Kind 3, value 2, raw follows; bytes 2-7 raw; address kOwn at 57-80.
    const uint8_t b[12] = {0x3A, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x12, 0x34, 0, 0};
    T3_DecodedPdu rec{};
    T3_DecodeUdtAppendedBlock(b, &rec);
    const auto* f = static_cast<const T3_UdtAppendedBlock*>(rec.fields);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, 3u);
    EXPECT_EQ(f->value, 2u);
    EXPECT_EQ(f->rawFollows, 1u);
    EXPECT_EQ(std::vector<uint8_t>(f->raw, f->raw + 6), (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
    EXPECT_EQ(f->address, kOwn);
    EXPECT_EQ(rec.targetCheck, T3_ADDR_OWN);
    OS_Free(rec.fields);

    T3_UdtAppendedBlock s{};
    s.value = 3;
    s.a = 0x1FFFFFF;
    s.b = 0x123456;
    s.c = 5;
    s.d = 0x7F;
    s.e = 0xA;
    s.f = 6;
    s.g = 0xC3;
    uint8_t out[12] = {};
    EXPECT_EQ(T3_EncodeUdtAppendedBlock(&s, out), 1u);
    EXPECT_EQ(Bits(out, 1, 4), 0u);
    EXPECT_EQ(Bits(out, 5, 2), 3u);
    EXPECT_EQ(Bits(out, 7, 25), 0x1FFFFFFu);
    EXPECT_EQ(Bits(out, 32, 24), 0x123456u);
    EXPECT_EQ(Bits(out, 56, 3), 5u);
    EXPECT_EQ(Bits(out, 59, 7), 0x7Fu);
    EXPECT_EQ(Bits(out, 66, 4), 0xAu);
    EXPECT_EQ(Bits(out, 70, 3), 6u);
    EXPECT_EQ(Bits(out, 73, 8), 0xC3u);
    s.kind = 1;  // only kind 0 is sent
    EXPECT_EQ(T3_EncodeUdtAppendedBlock(&s, out), 0u);
}

}  // namespace

}  // namespace t3_udt_test
