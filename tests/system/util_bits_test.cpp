// Bit tools: bit fields against a bit-by-bit model, bit arrays, shifts,
// masks and bit copies.
#include "system/util_bits.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "system/syserr.h"

namespace util_bits_test {

namespace {

using Stream = std::array<uint8_t, 12>;

// Position 0 is the top bit of byte 0, so positions run in reading order. Position 10 is byte 1
// shifted right by 5, mask 0x20. There is no bounds check, so callers must keep pos inside the
// buffer.
bool StreamBit(const uint8_t* s, uint32_t pos) { return ((s[pos / 8] >> (7 - pos % 8)) & 1u) != 0; }

// Pack through the integer form with the source width the bit count asks for.
void PackInteger(uint32_t pos, uint32_t count, uint64_t value, uint8_t* dst) {
    // Each copy keeps the low bits of value, and the one chosen below is never narrower than
    // count, so truncation drops only bits outside the field.
    const auto v8 = static_cast<uint8_t>(value);
    const auto v16 = static_cast<uint16_t>(value);
    const auto v32 = static_cast<uint32_t>(value);
    const void* src = count <= 8 ? static_cast<const void*>(&v8)
                      : count <= 16 ? static_cast<const void*>(&v16)
                      : count <= 32 ? static_cast<const void*>(&v32)
                                    : static_cast<const void*>(&value);
    UTIL_PackBitField(pos, count, false, src, dst);
}

class UtilBits : public ::testing::Test {
protected:
    // The report log outlives a single test, so it is emptied first; the tests below assert exact
    // report counts and the newest code.
    void SetUp() override { SYSERR_ResetForTest(); }
    // The newest report has the highest index. An empty log gives 0, which also keeps n - 1 from
    // wrapping.
    static uint32_t LastReportCode() {
        const unsigned n = SYSERR_RecentCount();
        return n == 0 ? 0 : SYSERR_RecentAt(n - 1)->code;
    }
};

TEST_F(UtilBits, PackExamples) {
    std::array<uint8_t, 2> dst{};
    const uint8_t all5 = 0x1F;
    // Positions 3..7 are the low five bits of byte 0, so the field ends exactly on the byte
    // boundary.
    UTIL_PackBitField(3, 5, false, &all5, dst.data());
    EXPECT_EQ(dst, (std::array<uint8_t, 2>{0x1F, 0x00}));
    dst = {};
    const uint8_t all4 = 0xF;
    // This field straddles bytes: positions 6 and 7 give 0x03 in byte 0, and positions 8 and 9
    // give 0xC0 in byte 1.
    UTIL_PackBitField(6, 4, false, &all4, dst.data());
    EXPECT_EQ(dst, (std::array<uint8_t, 2>{0x03, 0xC0}));
    // Bits above the field's width are dropped: 17..24-bit fields keep value & 0xFFFFFF.
    std::array<uint8_t, 4> wide{};
    const uint32_t v = 0xAB123456u;
    UTIL_PackBitField(0, 24, false, &v, wide.data());
    EXPECT_EQ(wide, (std::array<uint8_t, 4>{0x12, 0x34, 0x56, 0x00}));
}

// Every position 0..15 and width 1..64: pack a random value into a random
// stream, check every bit of the stream against the model, read it back.
TEST_F(UtilBits, IntegerFieldsRoundTripAndLeaveOtherBitsAlone) {
    // The fixed seed repeats the same values on each run, so a failing count and position can be
    // reproduced.
    std::mt19937_64 rng(5);
    for (uint32_t count = 1; count <= 64; ++count) {
        for (uint32_t pos = 0; pos < 16; ++pos) {
            // The widest case ends at bit 15 + 64 = 79 of 96, so there are always untouched bits
            // behind the field to catch an overrun.
            Stream before;
            for (auto& b : before) b = static_cast<uint8_t>(rng());
            const uint64_t value = rng();
            // Width 64 is handled apart because shifting a 64-bit value by 64 is undefined.
            const uint64_t field = count == 64 ? value : value & ((uint64_t{1} << count) - 1);
            Stream after = before;
            PackInteger(pos, count, value, after.data());
            for (uint32_t bit = 0; bit < before.size() * 8; ++bit) {
                // The field goes in top bit first. With pos 3 and count 5, stream bit 3 takes
                // field bit 4 and stream bit 7 takes field bit 0; outside that range the old bit
                // must survive.
                const bool expected = (bit >= pos && bit < pos + count)
                                          ? ((field >> (pos + count - 1 - bit)) & 1u) != 0
                                          : StreamBit(before.data(), bit);
                ASSERT_EQ(StreamBit(after.data(), bit), expected) << count << "@" << pos << " bit " << bit;
            }
            // Starting from all ones shows that extraction clears the bits above the field instead
            // of merging into the old value.
            uint64_t back = ~uint64_t{0};
            UTIL_ExtractBitField(pos, count, false, after.data(), &back, 8);
            ASSERT_EQ(back, field) << count << "@" << pos;
            if (count <= 32) {
                uint32_t back32 = 0;
                UTIL_ExtractBitField(pos, count, false, after.data(), &back32, 4);
                ASSERT_EQ(back32, static_cast<uint32_t>(field));
            }
        }
    }
    EXPECT_EQ(SYSERR_RecentCount(), 0u);
}

TEST_F(UtilBits, ExtractStoresByDestinationSize) {
    const Stream src = {0xF1, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01};
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint64_t u64 = 0;
    // Position 4 skips the leading F digit, so the fields read as hex digits 1, 2, 3 and so on.
    // The 64-bit field ends in the ninth byte, whose upper digit supplies the final 0.
    UTIL_ExtractBitField(4, 8, false, src.data(), &u8, 1);
    UTIL_ExtractBitField(4, 16, false, src.data(), &u16, 2);
    UTIL_ExtractBitField(4, 64, false, src.data(), &u64, 8);
    EXPECT_EQ(u8, 0x12);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(u64, 0x123456789ABCDEF0u);  // the high half is kept
}

TEST_F(UtilBits, ByteArrayFormIsRightAlignedBigEndian) {
    // 12 bits from two bytes: the first byte carries the top 4 bits.
    const uint8_t src12[2] = {0x0A, 0xBC};
    Stream s{};
    // The field is 1010 1011 1100. Two zero bits and its first six give 0010 1010 = 0x2A; the
    // other six give 1111 0000 = 0xF0.
    UTIL_PackBitField(2, 12, true, src12, s.data());
    EXPECT_EQ(s[0], 0x2A);
    EXPECT_EQ(s[1], 0xF0);
    // Whole bytes at an odd position, and back.
    const uint8_t src40[5] = {0xDE, 0xAD, 0xBE, 0xEF, 0x42};
    s = {};
    UTIL_PackBitField(3, 40, true, src40, s.data());
    uint8_t back[5] = {};
    UTIL_ExtractBitField(3, 40, true, s.data(), back, sizeof back);
    EXPECT_EQ(0, std::memcmp(back, src40, sizeof back));
}

TEST_F(UtilBits, BadSizesAreReportedAndWriteNothing) {
    Stream s;
    s.fill(0x5A);
    const Stream orig = s;
    // Nine bytes are enough for 65 bits, and all ones differ from the 0x5A fill, so any stray
    // write would show.
    const uint8_t src[9] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    UTIL_PackBitField(0, 65, true, src, s.data());
    EXPECT_EQ(LastReportCode(), UTIL_ERR_PACK_BIT_FIELD);
    EXPECT_EQ(s, orig);

    uint32_t out = 0x12345678u;
    UTIL_ExtractBitField(0, 65, false, s.data(), &out, 4);
    EXPECT_EQ(LastReportCode(), UTIL_ERR_EXTRACT_BIT_COUNT);
    // The bit count is valid here, so only the 3-byte integer destination can cause the report.
    UTIL_ExtractBitField(0, 8, false, s.data(), &out, 3);
    EXPECT_EQ(LastReportCode(), UTIL_ERR_EXTRACT_DST_SIZE);
    uint8_t small[2] = {0xEE, 0xEE};
    UTIL_ExtractBitField(0, 24, true, s.data(), small, 2);  // needs 3 bytes
    EXPECT_EQ(LastReportCode(), UTIL_ERR_EXTRACT_DST_SIZE);
    EXPECT_EQ(out, 0x12345678u);
    EXPECT_EQ(small[0], 0xEE);
    EXPECT_EQ(SYSERR_RecentCount(), 4u);
}

TEST_F(UtilBits, Bit16ArraysAndSearch) {
    std::array<uint16_t, 3> words{};
    // Unlike the streams, bit 0 is the lowest bit of its word: 15 gives 0x8000 in word 0, 16 gives
    // 0x0001 in word 1, and 33 gives 0x0002 in word 2.
    for (uint32_t n : {0u, 15u, 16u, 33u}) UTIL_SetBit16(words.data(), n);
    EXPECT_EQ(words, (std::array<uint16_t, 3>{0x8001, 0x0001, 0x0002}));
    EXPECT_TRUE(UTIL_TestBit16(words.data(), 33));
    EXPECT_FALSE(UTIL_TestBit16(words.data(), 32));
    UTIL_ClearBit16(words.data(), 15);
    EXPECT_EQ(words[0], 0x0001);

    struct Case {
        uint32_t start, count;
        bool findSet;
        uint32_t expected;
    };
    // Bits 0, 16 and 33 are set by now. The count is an end position, not a length from start, and
    // it doubles as the "not found" result, as in {34, 48} and the empty range {5, 5}.
    const Case cases[] = {
        {0, 48, true, 0}, {1, 48, true, 16}, {17, 48, true, 33}, {34, 48, true, 48},  // none left: count
        {0, 48, false, 1}, {16, 48, false, 17}, {5, 5, true, 5}, {0, 0, true, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UTIL_FindFirstBit16(words.data(), c.start, c.count, c.findSet), c.expected)
            << c.start << " " << c.count << " " << c.findSet;
    }
}

TEST_F(UtilBits, ShiftsMatchABitModel) {
    const std::array<uint8_t, 4> src = {0x81, 0x42, 0x24, 0x18};
    // Counts 32 to 34 shift everything out, so the model expects all zeros.
    for (uint32_t count = 0; count <= 34; ++count) {
        std::array<uint8_t, 4> left = src;
        std::array<uint8_t, 4> right = src;
        UTIL_ShiftBytesLeft(left.data(), 4, count);
        UTIL_ShiftBytesRight(right.data(), 4, count);
        for (uint32_t bit = 0; bit < 32; ++bit) {
            // Left moves bits towards position 0. For count 1, 81 42 24 18 becomes 02 84 48 30 to
            // the left and 40 A1 12 0C to the right. The range test comes first so that StreamBit
            // never gets a position outside the four bytes.
            const bool l = bit + count < 32 && StreamBit(src.data(), bit + count);
            const bool r = bit >= count && StreamBit(src.data(), bit - count);
            ASSERT_EQ(StreamBit(left.data(), bit), l) << count << " " << bit;
            ASSERT_EQ(StreamBit(right.data(), bit), r) << count << " " << bit;
        }
    }
}

TEST_F(UtilBits, MasksAndBitNumbers) {
    EXPECT_EQ(UTIL_MaskLowBits(0xB7, 0), 0x00);
    EXPECT_EQ(UTIL_MaskLowBits(0xB7, 3), 0x07);
    EXPECT_EQ(UTIL_MaskLowBits(0xB7, 8), 0xB7);
    // The kept bits stay in place: 1011 0111 becomes 1010 0000, not 0x05.
    EXPECT_EQ(UTIL_MaskHighBits(0xB7, 3), 0xA0);
    EXPECT_EQ(UTIL_MaskHighBits(0xB7, 8), 0xB7);
    // Bit numbers start at 1 here, so 8 is still in byte 0 and 12 is the fourth bit of byte 1,
    // mask 0x10.
    EXPECT_EQ(UTIL_BitByteIndex(1), 0u);
    EXPECT_EQ(UTIL_BitByteIndex(8), 0u);
    EXPECT_EQ(UTIL_BitByteIndex(9), 1u);
    EXPECT_EQ(UTIL_BitMaskInByte(1), 0x80);
    EXPECT_EQ(UTIL_BitMaskInByte(8), 0x01);
    EXPECT_EQ(UTIL_BitMaskInByte(9), 0x80);
    EXPECT_EQ(UTIL_BitMaskInByte(12), 0x10);
    EXPECT_EQ(SYSERR_RecentCount(), 0u);

    EXPECT_EQ(UTIL_MaskLowBits(0xFF, 9), 0);
    EXPECT_EQ(LastReportCode(), UTIL_ERR_MASK_LOW_BITS);
    EXPECT_EQ(UTIL_MaskHighBits(0xFF, 9), 0);
    EXPECT_EQ(LastReportCode(), UTIL_ERR_MASK_HIGH_BITS);
    // Index 0 is also the valid answer for bits 1 to 8, so only the report tells the error apart.
    EXPECT_EQ(UTIL_BitByteIndex(0), 0u);
    EXPECT_EQ(LastReportCode(), UTIL_ERR_BIT_BYTE_INDEX);
    EXPECT_EQ(UTIL_BitMaskInByte(0), 0);
    EXPECT_EQ(LastReportCode(), UTIL_ERR_BIT_MASK_IN_BYTE);
}

TEST_F(UtilBits, CopyBitsOrsSetBitsAndAdvancesTheJob) {
    const uint8_t source[2] = {0xA5, 0xF0};  // bits 1..16: 1010 0101 1111 0000
    uint8_t destination[3] = {0x00, 0x40, 0x00};
    UTIL_CopyBitsJob job{source, destination, 3, 6, 10};  // source bits 3..12 -> destination bits 6..15
    UTIL_CopyBits(&job);
    // Source bits 3..12 are 1 0 0 1 0 1 1 1 1 1; the clear source bit 4 leaves
    // the destination's own bit 10 (0x40 of byte 1) set.
    EXPECT_EQ(destination[0], 0x04);
    // Destination bit n comes from source bit n - 3. Byte 1 receives 1011 1110 = 0xBE, and ORing
    // in the existing 0x40 gives 0xFE; an overwriting copy would leave 0xBE.
    EXPECT_EQ(destination[1], 0xFE);
    EXPECT_EQ(destination[2], 0x00);
    // Both positions advance by the 10 bits copied and point at the next bit, so a following run
    // can continue from the same job.
    EXPECT_EQ(job.sourceBit, 13);
    EXPECT_EQ(job.destinationBit, 16);
    EXPECT_EQ(job.count, 0);

    // Each job has exactly one zero: source bit, destination bit, then count. The loop takes
    // copies because UTIL_CopyBits needs a job it can modify.
    for (UTIL_CopyBitsJob bad : {UTIL_CopyBitsJob{source, destination, 0, 1, 1},
                                 UTIL_CopyBitsJob{source, destination, 1, 0, 1},
                                 UTIL_CopyBitsJob{source, destination, 1, 1, 0}}) {
        // Without this reset, the code left by the previous round would satisfy the check, since
        // all three expect the same one.
        SYSERR_ResetForTest();
        UTIL_CopyBits(&bad);
        EXPECT_EQ(LastReportCode(), UTIL_ERR_COPY_BITS);
    }
    EXPECT_EQ(destination[0], 0x04);
}

}  // namespace

}  // namespace util_bits_test
