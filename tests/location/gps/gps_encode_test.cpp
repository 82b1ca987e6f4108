// The position snapshot's layout and the GPS information LC's
// coordinate encoding.
#include "location/gps/gps_driver.h"

#include <gtest/gtest.h>

namespace gps_encode_test {

namespace {

// Arguments run latitude first, then longitude, each as degrees, minutes, minute fraction and
// hemisphere; south and west are given by the hemisphere, as the numbers are unsigned.
GPS_Position At(uint16_t latDeg, uint16_t latMin, uint16_t latFrac, uint32_t latHemi, uint16_t lonDeg,
                uint16_t lonMin, uint16_t lonFrac, uint32_t lonHemi) {
    GPS_Position p{};
    p.fix_state = GPS_FIX_VALID;
    p.lat_degrees = latDeg;
    p.lat_minutes = latMin;
    p.lat_minute_fraction = latFrac;
    p.lat_hemisphere = latHemi;
    p.lon_degrees = lonDeg;
    p.lon_minutes = lonMin;
    p.lon_minute_fraction = lonFrac;
    p.lon_hemisphere = lonHemi;
    return p;
}

// Latitude in 180/2^24 degree steps (24 bits), longitude in 360/2^25 (25
// bits), two's complement, rounded; the far ends held one step short.
TEST(Gps, InformationLcCoordinates) {
    constexpr uint32_t N = GPS_HEMISPHERE_NORTH, S = GPS_HEMISPHERE_SOUTH, E = GPS_HEMISPHERE_EAST,
                       W = GPS_HEMISPHERE_WEST;
    struct Row {
        const char* what;
        GPS_Position p;
        // Worked values: 45 degrees is 45 * 2^24 / 180 = 0x400000, and its southern twin is
        // subtracted from 2^24. The north pole would give 0x800000, which is the sign bit in 24
        // bits and would read as south, so 0x7FFFFF is expected.
        uint32_t lat24;
        uint32_t lon25;
    } const rows[] = {
        {"origin", At(0, 0, 0, N, 0, 0, 0, E), 0, 0},
        {"45 N 90 W", At(45, 0, 0, N, 90, 0, 0, W), 0x400000, 0x2000000 - 0x800000},
        {"45 S 90 E", At(45, 0, 0, S, 90, 0, 0, E), 0x1000000 - 0x400000, 0x800000},
        {"north pole, date line east: held below the top", At(90, 0, 0, N, 180, 0, 0, E), 0x7FFFFF, 0xFFFFFF},
        {"south pole, date line west", At(90, 0, 0, S, 180, 0, 0, W), 0x800001, 0x1000001},
        // One minute is 1553.4 steps either way.
        {"one minute north and east", At(0, 1, 0, N, 0, 1, 0, E), 1553, 1553},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(GPS_EncodeLatitude24(&r.p), r.lat24) << r.what;
        EXPECT_EQ(GPS_EncodeLongitude25(&r.p), r.lon25) << r.what;
    }
    // One position serves the whole loop with only its fix state changing, so the code can depend
    // on nothing else. A stale fix gets 7, the same as no fix.
    GPS_Position p = At(0, 0, 0, N, 0, 0, 0, E);
    const struct {
        uint32_t fix;
        uint8_t code;
    } codes[] = {{GPS_FIX_VALID, 1}, {GPS_FIX_STALE, 7}, {GPS_FIX_NO_DATA, 7}, {GPS_FIX_NONE, 7}};
    for (const auto& c : codes) {
        p.fix_state = c.fix;
        EXPECT_EQ(GPS_PositionErrorCode(&p), c.code) << c.fix;
    }
}

TEST(Gps, SnapshotWithoutPosition) {
    GPS_Position p{};
    for (uint32_t fix : {GPS_FIX_NONE, GPS_FIX_NO_DATA}) {
        p.fix_state = fix;
        EXPECT_FALSE(GPS_HasPosition(p)) << fix;
    }
    // The coordinates are still zero here, so the answer follows the fix state alone. A stale fix
    // counts as a position although its error code is 7.
    for (uint32_t fix : {GPS_FIX_VALID, GPS_FIX_STALE}) {
        p.fix_state = fix;
        EXPECT_TRUE(GPS_HasPosition(p)) << fix;
    }
}

}  // namespace

}  // namespace gps_encode_test
