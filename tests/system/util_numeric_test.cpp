// Interpolation tables and running averages.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "system/util_average.h"
#include "system/util_interp.h"

namespace util_numeric_test {

namespace {

TEST(UtilInterpolation, UnsignedTableInterpolatesAndExtrapolates) {
    const uint32_t x[] = {0, 100, 200};
    // The second segment falls by 0.4 per step and is extended past x = 200: at 220 it gives 50 -
    // 0.4 * 120 = 2 and at 225 it reaches 0. At 400 the line would be at -70, which an unsigned
    // result holds at 0.
    const uint32_t y[] = {0, 50, 10};  // rising, then falling through 0 past x = 225
    std::array<UTIL_InterpolationPoint, 3> t{};
    ASSERT_TRUE(UTIL_BuildInterpolationTable(3, x, y, t.data()));
    struct Case {
        uint32_t x, y;
    };
    const Case cases[] = {{0, 0}, {40, 20}, {100, 50}, {150, 30}, {200, 10}, {220, 2}, {225, 0}, {400, 0},
                          {0xFFFFFFFFu, 0}};
    for (const Case& c : cases) EXPECT_EQ(UTIL_Interpolate(c.x, 3, t.data()), c.y) << c.x;

    const uint32_t x2[] = {0, 100};
    const uint32_t y2[] = {0, 50};
    // Reuses the three-point array with a count of 2, so the leftover third point must not be
    // read. The slope of 0.5 continues to 100 at x = 200.
    ASSERT_TRUE(UTIL_BuildInterpolationTable(2, x2, y2, t.data()));
    EXPECT_EQ(UTIL_Interpolate(200, 2, t.data()), 100u);
    // Far beyond the 32-bit range the result saturates instead of wrapping.
    const uint32_t y3[] = {0, 0xF0000000u};
    ASSERT_TRUE(UTIL_BuildInterpolationTable(2, x2, y3, t.data()));
    EXPECT_EQ(UTIL_Interpolate(1000, 2, t.data()), 0xFFFFFFFFu);
}

TEST(UtilInterpolation, SignedTable) {
    const int32_t x[] = {0, 100};
    const int32_t y[] = {10, -10};
    std::array<UTIL_InterpolationPointSigned, 2> t{};
    ASSERT_TRUE(UTIL_BuildInterpolationTableSigned(2, x, y, t.data()));
    EXPECT_EQ(UTIL_InterpolateSigned(150, 2, t.data()), -20);
    // Below the first breakpoint the first segment is extended backwards: 10 + 0.2 * 50 = 20.
    EXPECT_EQ(UTIL_InterpolateSigned(-50, 2, t.data()), 20);
    EXPECT_EQ(UTIL_InterpolateSigned(55, 2, t.data()), -1);  // -1.0 exactly
    EXPECT_EQ(UTIL_InterpolateSigned(52, 2, t.data()), 0);   // -0.4 truncates toward zero
}

TEST(UtilInterpolation, RejectedTablesAndVerticalSteps) {
    std::array<UTIL_InterpolationPoint, 3> t{};
    t[0].x = 77;
    const uint32_t falling[] = {10, 5};
    const uint32_t y[] = {1, 2, 3};
    EXPECT_FALSE(UTIL_BuildInterpolationTable(2, falling, y, t.data()));
    // A single point cannot be out of order, so here the count alone causes the rejection.
    EXPECT_FALSE(UTIL_BuildInterpolationTable(1, falling, y, t.data()));
    EXPECT_FALSE(UTIL_BuildInterpolationTable(0, falling, y, t.data()));
    EXPECT_EQ(t[0].x, 77u);  // left unfilled

    // A zero-width segment is a step to the value after it.
    const uint32_t xs[] = {0, 10, 10};
    const uint32_t ys[] = {0, 100, 300};
    ASSERT_TRUE(UTIL_BuildInterpolationTable(3, xs, ys, t.data()));
    EXPECT_EQ(UTIL_Interpolate(5, 3, t.data()), 50u);
    EXPECT_EQ(UTIL_Interpolate(9, 3, t.data()), 90u);
    // At x = 10 both 100 and 300 are listed, and the later one wins. Beyond it the zero-width
    // segment has no slope to extend, so 300 holds.
    EXPECT_EQ(UTIL_Interpolate(10, 3, t.data()), 300u);  // at the last breakpoint
    EXPECT_EQ(UTIL_Interpolate(20, 3, t.data()), 300u);
}

TEST(UtilRunningAverage, MeanAppearsOnceTheWindowIsFull) {
    std::array<uint16_t, 4> samples{};
    UTIL_RunningAverage avg{};
    avg.size = 4;
    // A recognisable start value shows that the mean is left alone until the fourth sample.
    avg.mean = 7;
    const uint16_t feed[] = {4, 8, 12, 16, 40, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    // The fifth sample replaces the oldest: (8 + 12 + 16 + 40) / 4 = 19. Fractions are dropped, as
    // 65603 / 4 gives 16400, or 0x4010. Four samples of 0xFFFF add up to 262140, so the sum needs
    // more than 16 bits.
    const uint16_t means[] = {7, 7, 7, 10, 19, 0x4010, 0x800D, 0xC009, 0xFFFF};
    for (size_t i = 0; i < std::size(feed); ++i) {
        avg.newSample = feed[i];
        UTIL_RunningAverageAdd(samples.data(), &avg);
        EXPECT_EQ(avg.mean, means[i]) << i;
        EXPECT_EQ(avg.position, (i + 1) % 4);
    }
    EXPECT_EQ(avg.full, 1);
}

}  // namespace

}  // namespace util_numeric_test
