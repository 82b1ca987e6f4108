// The bit-field engine: fields land at their MSB-first positions, every bit
// outside a field survives a pack, numbers travel by value whatever the
// integer's size, and requests outside the buffer or the work area are
// refused without touching anything.
#include "dmr_tier3/pdu/t3_bits.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include <plat/hooks.h>

#include "system/os_heap.h"
#include "tests/dmr_tier3/t3_support.h"

namespace t3_bits_test {

namespace {

using t3test::Bits;
using t3test::Reports;

constexpr uint32_t kBufBytes = 60;

// True when bit `pos` (1-based) lies in [first, first + width).
bool Inside(uint32_t pos, uint32_t first, uint32_t width) { return pos >= first && pos < first + width; }

// Every bit outside the field equals the same bit of `before`.
void ExpectOutsideKept(const uint8_t* before, const uint8_t* after, uint32_t first, uint32_t width) {
    for (uint32_t pos = 1; pos <= kBufBytes * 8; ++pos) {
        if (Inside(pos, first, width)) continue;
        ASSERT_EQ(Bits(before, pos, 1), Bits(after, pos, 1)) << "bit " << pos;
    }
}

TEST(T3Bits, NumbersLandAtTheirBitsAndKeepEveryOtherBit) {
    struct Row {
        uint16_t first;
        uint16_t width;
        uint32_t size;  // the integer the number is held in
        uint32_t value;
    } rows[] = {
        {17, 12, 2, 0xABC},       // the channel field of a grant
        {1, 1, 1, 1},             // LB
        {3, 6, 1, 0x3D},          // an opcode
        {8, 2, 1, 3},             // across a byte boundary
        {57, 24, 4, 0x123456},    // an address
        {5, 32, 4, 0x89ABCDEF},   // 32 bits over five bytes
        {9, 16, 2, 0xC005},       // byte aligned
        {20, 3, 4, 0x5},          // inside one byte, away from both ends
        {473, 8, 1, 0xA5},        // the last byte of a 60-byte buffer
        {450, 31, 4, 0x7FFFFFFE}, // ends on bit 480
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "first " << r.first << " width " << r.width);
        for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x5A}}) {
            std::array<uint8_t, kBufBytes> before{};
            before.fill(fill);
            std::array<uint8_t, kBufBytes> b = before;
            uint8_t u8 = static_cast<uint8_t>(r.value);
            uint16_t u16 = static_cast<uint16_t>(r.value);
            uint32_t u32 = r.value;
            const void* src = r.size == 1 ? static_cast<const void*>(&u8)
                              : r.size == 2 ? static_cast<const void*>(&u16)
                                            : static_cast<const void*>(&u32);
            ASSERT_TRUE(T3_PackBits(src, r.size, b.data(), r.first, r.width, T3_BITS_NUMBER));
            EXPECT_EQ(Bits(b.data(), r.first, r.width), r.value);
            ExpectOutsideKept(before.data(), b.data(), r.first, r.width);
            // Read back into integers of each size: by value, truncated to the integer.
            uint8_t o8 = 0xEE;
            uint16_t o16 = 0xEEEE;
            uint32_t o32 = 0xEEEEEEEE;
            EXPECT_TRUE(T3_UnpackBits(b.data(), &o32, r.first, r.width, T3_BITS_NUMBER, 4));
            EXPECT_TRUE(T3_UnpackBits(b.data(), &o16, r.first, r.width, T3_BITS_NUMBER, 2));
            EXPECT_TRUE(T3_UnpackBits(b.data(), &o8, r.first, r.width, T3_BITS_NUMBER, 1));
            EXPECT_EQ(o32, r.value);
            EXPECT_EQ(o16, static_cast<uint16_t>(r.value));
            EXPECT_EQ(o8, static_cast<uint8_t>(r.value));
        }
    }
}

// A 12-bit value packed at bit 17 keeps bits 9-16 and 29-32 of the block;
// only the number's low `width` bits are written.
TEST(T3Bits, AGoldenChannelFieldBetweenSetNeighbours) {
    uint8_t b[12] = {0x00, 0xFF, 0x00, 0x0F};
    const uint16_t channel = 0xFABC;  // the top nibble lies beyond the 12 bits
    ASSERT_TRUE(T3_PackBits(&channel, 2, b, 17, 12, T3_BITS_NUMBER));
    const uint8_t want[12] = {0x00, 0xFF, 0xAB, 0xCF};
    EXPECT_EQ(std::memcmp(b, want, sizeof b), 0);
}

// 24 bits at bit 57 of a 12-byte block are bytes 7-9; the engine reads no
// byte of the heap block beyond those it needs (the sanitizer would see it).
TEST(T3Bits, ReadsOnlyTheBytesThatHoldTheField) {
    auto* b = static_cast<uint8_t*>(OS_Calloc(1, 12));
    b[6] = 0xFF;
    b[7] = 0x12;
    b[8] = 0x34;
    b[9] = 0x56;
    b[10] = 0xFF;
    uint32_t v = 0;
    ASSERT_TRUE(T3_UnpackBits(b, &v, 57, 24, T3_BITS_NUMBER, 4));
    EXPECT_EQ(v, 0x123456u);
    b[11] = 0x81;
    uint8_t last = 0;
    ASSERT_TRUE(T3_UnpackBits(b, &last, 89, 8, T3_BITS_NUMBER, 1));
    EXPECT_EQ(last, 0x81);
    ASSERT_TRUE(T3_UnpackBits(b, &last, 96, 1, T3_BITS_NUMBER, 1));
    EXPECT_EQ(last, 1);
    ASSERT_TRUE(T3_PackBits(&last, 1, b, 95, 2, T3_BITS_NUMBER));
    EXPECT_EQ(b[11], 0x81);
    OS_Free(b);
}

TEST(T3Bits, ByteArraysKeepTheirOrderAndMaskTheFirstByte) {
    // 24 bits at bit 5: the array's bytes follow each other at any offset.
    std::array<uint8_t, kBufBytes> b{};
    b.fill(0xFF);
    const uint8_t text[3] = {0x12, 0x34, 0x56};
    ASSERT_TRUE(T3_PackBits(text, 3, b.data(), 5, 24, T3_BITS_BYTES));
    EXPECT_EQ(b[0], 0xF1);
    EXPECT_EQ(b[1], 0x23);
    EXPECT_EQ(b[2], 0x45);
    EXPECT_EQ(b[3], 0x6F);
    uint8_t back[3] = {};
    ASSERT_TRUE(T3_UnpackBits(b.data(), back, 5, 24, T3_BITS_BYTES, 3));
    EXPECT_EQ(std::memcmp(back, text, 3), 0);

    // A 20-bit array: the first source byte gives only its low 4 bits.
    std::array<uint8_t, kBufBytes> c{};
    const uint8_t odd[3] = {0xFA, 0xBC, 0xDE};
    ASSERT_TRUE(T3_PackBits(odd, 3, c.data(), 13, 20, T3_BITS_BYTES));
    EXPECT_EQ(Bits(c.data(), 13, 20), 0xABCDEu);
    EXPECT_EQ(Bits(c.data(), 1, 12), 0u);
    EXPECT_EQ(Bits(c.data(), 33, 8), 0u);

    // The widest array the work area holds: 24 bytes from a byte boundary.
    std::array<uint8_t, 24> wide{};
    for (uint32_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<uint8_t>(0xA0 + i);
    std::array<uint8_t, kBufBytes> d{};
    ASSERT_TRUE(T3_PackBits(wide.data(), 24, d.data(), 81, 192, T3_BITS_BYTES));
    EXPECT_EQ(std::memcmp(d.data() + 10, wide.data(), 24), 0);
    std::array<uint8_t, 24> wide_back{};
    ASSERT_TRUE(T3_UnpackBits(d.data(), wide_back.data(), 81, 192, T3_BITS_BYTES, 24));
    EXPECT_EQ(wide_back, wide);
}

TEST(T3Bits, RefusedRequestsTouchNothing) {
    struct Row {
        const char* what;
        uint16_t first;
        uint16_t width;
        uint32_t mode;
    } rows[] = {
        {"bits 470-490", 470, 21, T3_BITS_NUMBER},
        {"first bit 0", 0, 8, T3_BITS_NUMBER},
        {"width 0", 9, 0, T3_BITS_NUMBER},
        {"first bit beyond 480", 481, 1, T3_BITS_NUMBER},
        {"one bit past the end", 474, 8, T3_BITS_NUMBER},
        {"an array over 25 buffer bytes", 2, 192, T3_BITS_BYTES},
        {"an array wider than the work area", 1, 200, T3_BITS_BYTES},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::array<uint8_t, kBufBytes> b{};
        b.fill(0x5A);
        const std::array<uint8_t, kBufBytes> before = b;
        std::array<uint8_t, 32> src{};
        src.fill(0xFF);
        std::array<uint8_t, 32> dst{};
        dst.fill(0xEE);
        const std::array<uint8_t, 32> dst_before = dst;
        Reports reports;
        EXPECT_FALSE(T3_UnpackBits(b.data(), dst.data(), r.first, r.width, r.mode, 4));
        EXPECT_FALSE(T3_PackBits(src.data(), 4, b.data(), r.first, r.width, r.mode));
        EXPECT_EQ(reports.codes(), (std::vector<uint32_t>{148, 315}));
        EXPECT_EQ(b, before);
        EXPECT_EQ(dst, dst_before);
    }
    Reports reports;
    uint32_t v = 7;
    EXPECT_FALSE(T3_UnpackBits(nullptr, &v, 1, 8, T3_BITS_NUMBER, 4));
    EXPECT_FALSE(T3_UnpackBits(reinterpret_cast<const uint8_t*>(&v), nullptr, 1, 8, T3_BITS_NUMBER, 4));
    EXPECT_FALSE(T3_PackBits(nullptr, 4, reinterpret_cast<uint8_t*>(&v), 1, 8, T3_BITS_NUMBER));
    EXPECT_FALSE(T3_PackBits(&v, 4, nullptr, 1, 8, T3_BITS_NUMBER));
    EXPECT_EQ(reports.codes(), (std::vector<uint32_t>{148, 148, 315, 315}));
    EXPECT_EQ(v, 7u);
}

TEST(T3Bits, BadNumericRequestsOnUnpacking) {
    std::array<uint8_t, kBufBytes> b{};
    b.fill(0xFF);
    Reports reports;
    uint32_t v = 0xEEEEEEEE;
    EXPECT_FALSE(T3_UnpackBits(b.data(), &v, 1, 33, T3_BITS_NUMBER, 4));  // wider than 32: value 0
    EXPECT_EQ(v, 0u);
    uint8_t odd[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_FALSE(T3_UnpackBits(b.data(), odd, 1, 8, T3_BITS_NUMBER, 3));  // no 3-byte integer
    EXPECT_EQ(odd[0], 0xEE);
    EXPECT_EQ(odd[3], 0xEE);
    EXPECT_EQ(reports.codes(), (std::vector<uint32_t>{127, 135}));
}

// Packing a number wider than 32 bits, or from an integer of no known size,
// means a wrong encoder: a fatal stop naming the width or the size.
TEST(T3BitsDeathTest, BadNumericRequestsOnPackingStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::array<uint8_t, kBufBytes> b{};
    const uint32_t v = 1;
    EXPECT_EXIT(
        {
            plat::SetFatalStopHook(&plat::ExitOnFatalStop);
            T3_PackBits(&v, 4, b.data(), 1, 33, T3_BITS_NUMBER);
        },
        testing::ExitedWithCode(3), "info 33 ");
    EXPECT_EXIT(
        {
            plat::SetFatalStopHook(&plat::ExitOnFatalStop);
            T3_PackBits(&v, 3, b.data(), 1, 8, T3_BITS_NUMBER);
        },
        testing::ExitedWithCode(3), "info 3 ");
}

}  // namespace

}  // namespace t3_bits_test
