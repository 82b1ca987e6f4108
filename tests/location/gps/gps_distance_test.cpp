// Signed coordinates from receiver records and the squared distance between
// two positions (metres squared, on a sphere of radius 6,371 km).
#include "location/gps/gps_clients.h"

#include <gtest/gtest.h>

#include <cmath>

namespace gps_distance_test {

namespace {

// Checks the conversion of degrees, minutes and hemisphere into signed degrees, and the squared
// distance computed from such pairs. Both are plain calculations, so the tests call them directly
// without a receiver.
TEST(GpsDistance, SignedCoordinatesFollowTheHemisphere) {
    const GPS_Coordinate south{33, 52, 3000, 0, GPS_HEMISPHERE_SOUTH};  // 33°52.3000'S
    const GPS_Coordinate west{151, 12, 6000, 0, GPS_HEMISPHERE_WEST};   // 151°12.6000'W
    GPS_SignedCoordinates s{};
    GPS_PackSignedCoordinates(&south, &west, &s);
    // The fraction counts ten-thousandths of a minute: 3000 is 0.3, so 52.3 minutes make 33.8717
    // degrees, negative for south.
    EXPECT_NEAR(s.latitude, -(33 + 52.3 / 60), 1e-5);
    // The tolerance is wider than for latitude because a float near 151 has coarser steps than one
    // near 33.
    EXPECT_NEAR(s.longitude, -(151 + 12.6 / 60), 1e-4);
    const GPS_Coordinate north{33, 52, 3000, 0, GPS_HEMISPHERE_NORTH};
    const GPS_Coordinate east{151, 12, 6000, 0, GPS_HEMISPHERE_EAST};
    GPS_PackSignedCoordinates(&north, &east, &s);
    EXPECT_GT(s.latitude, 0.0f);
    EXPECT_GT(s.longitude, 0.0f);
}

TEST(GpsDistance, SquaredDistanceCases) {
    constexpr double kMetresPerDegree = 111194.93;  // 6,371 km sphere
    struct Case {
        const char* what;
        GPS_SignedCoordinates a, b;
        double metres;
    };
    // In the row at latitude 60, two degrees of longitude shrink by cos 60 = 0.5 to the length of
    // one degree.
    const Case cases[] = {
        {"same place", {51.5f, -0.1f}, {51.5f, -0.1f}, 0},
        {"one degree of latitude", {10.0f, 20.0f}, {11.0f, 20.0f}, kMetresPerDegree},
        {"one degree of longitude at the equator", {0.0f, 20.0f}, {0.0f, 21.0f}, kMetresPerDegree},
        {"longitude shrinks with the mean latitude", {60.0f, 20.0f}, {60.0f, 22.0f}, kMetresPerDegree},
        {"across the date line the short way", {0.0f, 179.5f}, {0.0f, -179.5f}, kMetresPerDegree},
        {"across the prime meridian", {0.0f, -0.5f}, {0.0f, 0.5f}, kMetresPerDegree},
        {"one kilometre north", {51.5f, 0.0f}, {51.5f + static_cast<float>(1000 / kMetresPerDegree), 0.0f}, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t sq = GPS_DistanceSquared(&c.a, &c.b);
        // The extra metre gives the zero-distance case some room, where a relative tolerance alone
        // would be nothing.
        EXPECT_NEAR(std::sqrt(static_cast<double>(sq)), c.metres, c.metres * 1e-3 + 1.0);
        EXPECT_EQ(GPS_DistanceSquared(&c.b, &c.a), sq) << "symmetric";
    }
}

}  // namespace

}  // namespace gps_distance_test
