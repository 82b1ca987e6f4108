/*
 * Checks the bounds, spread and repeatability of the random helpers. Each test seeds first,
 * because the draws share one generator state and the results would otherwise depend on what ran
 * before.
 */
#include "system/util_random.h"

#include <gtest/gtest.h>

#include <array>

namespace util_random_test {

namespace {

TEST(UtilRandom, RangesHoldTheirBounds) {
    UTIL_SeedRandom(12345);
    EXPECT_EQ(UTIL_RandomBelow(0), 0u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(UTIL_RandomRange(5, 5), 5);
        EXPECT_EQ(UTIL_RandomBelow(1), 0u);
        EXPECT_LT(UTIL_RandomBelow(7), 7u);
        // This bound is just above 2^31, so one 31-bit draw cannot cover it.
        EXPECT_LT(UTIL_RandomBelow(0x80000001u), 0x80000001u);
        const int32_t r = UTIL_RandomRange(-3, 3);
        EXPECT_GE(r, -3);
        EXPECT_LE(r, 3);
        const int32_t s = UTIL_Random16();
        EXPECT_GE(s, -32768);
        EXPECT_LE(s, 32767);
    }
    EXPECT_EQ(UTIL_RandomRange(9, 2), 9);  // empty range
}

TEST(UtilRandom, EveryValueOfASmallRangeAppears) {
    UTIL_SeedRandom(1);
    std::array<int, 6> seen{};
    for (int i = 0; i < 600; ++i) ++seen[static_cast<size_t>(UTIL_RandomRange(10, 15) - 10)];
    // 600 draws over six values average 100 each; a floor of 50 leaves room for normal scatter.
    for (int count : seen) EXPECT_GT(count, 50);
}

TEST(UtilRandom, WideRangesReachTheirUpperHalf) {
    // A single 31-bit draw cannot exceed 2^31; ranges beyond it must still be
    // covered.
    UTIL_SeedRandom(3);
    bool high = false;
    bool negative = false;
    // About half of all even draws land in the upper half, so 64 misses in a row are practically
    // impossible.
    for (int i = 0; i < 64; ++i) {
        high |= UTIL_RandomBelow(0xFFFFFFF0u) >= 0x80000000u;
        negative |= UTIL_RandomRange(INT32_MIN, INT32_MAX) < 0;
    }
    EXPECT_TRUE(high);
    EXPECT_TRUE(negative);
}

TEST(UtilRandom, SeedRepeatsTheSequence) {
    UTIL_SeedRandom(99);
    const uint32_t a = UTIL_RandomBelow(1000000);
    const int32_t b = UTIL_Random16();
    UTIL_SeedRandom(99);
    EXPECT_EQ(UTIL_RandomBelow(1000000), a);
    EXPECT_EQ(UTIL_Random16(), b);
}

}  // namespace

}  // namespace util_random_test
