// The position display's location calls: the display record as the
// 76-byte grid request and back.
#include "location/geo_position.h"

#include <gtest/gtest.h>

#include <cstring>

namespace geo_position_test {

namespace {

TEST(GeoPosition, DisplayRecordImageRoundTrip) {
    // The fields not named stay zero, which gives the image defined content throughout.
    GEO_DisplayRecord r{};
    r.latDegrees = 51;
    r.latMinutes = 30;
    r.latFraction = 1234;
    r.latHemisphere = 'S';
    r.lonDegrees = 179;
    r.lonHemisphere = 'E';
    r.hour = 23;
    r.year = 24;
    r.speedTenths = 9;
    r.zoneNumber = 33;
    r.zoneLetter = 'U';
    // Four different bytes. The grid values are set although the request has no room for them; the
    // last check shows that they are dropped.
    r.easting = 0x01020304;
    r.northing = 5000000;
    r.altitudeWhole = -12;
    r.altitudeTenths = 7;
    r.timeWord = 0xA1B2C3D4;
    uint8_t image[GEO_DISPLAY_RECORD_BYTES];
    GEO_EncodeDisplayRecord(&r, image);
    EXPECT_EQ(image[8], 0);  // big-endian fields after the header
    EXPECT_EQ(image[9], 51);
    EXPECT_EQ(image[14], 'S');
    GEO_DisplayRecord back{};
    GEO_DecodeDisplayRecord(image, &back);
    uint8_t again[GEO_DISPLAY_RECORD_BYTES];
    // Encoding the decoded record again compares all fields the image carries, without touching
    // struct padding.
    GEO_EncodeDisplayRecord(&back, again);
    EXPECT_EQ(std::memcmp(image, again, sizeof image), 0);
    EXPECT_EQ(back.altitudeWhole, -12);
    EXPECT_EQ(back.latHemisphere, 'S');
    EXPECT_EQ(back.timeWord, 0xA1B2C3D4u);
    EXPECT_EQ(back.zoneLetter, '?') << "the request carries no grid values";
}

}  // namespace

}  // namespace geo_position_test
