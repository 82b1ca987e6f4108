// The position display's location calls: the display record's 76-byte
// image and back, and the local time of a position across day, month and
// year ends (leap years included).
#include "location/geo_position.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(GeoPosition, DisplayRecordImageRoundTrip) {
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
    r.easting = 0x01020304;
    r.northing = 5000000;
    r.altitudeWhole = -12;
    r.altitudeTenths = 7;
    r.timeWord = 0xA1B2C3D4;
    uint8_t image[GEO_DISPLAY_RECORD_BYTES];
    GEO_EncodeDisplayRecord(&r, image);
    EXPECT_EQ(image[0], 0);  // big-endian fields
    EXPECT_EQ(image[1], 51);
    EXPECT_EQ(image[36], 0x01);
    EXPECT_EQ(image[39], 0x04);
    GEO_DisplayRecord back{};
    GEO_DecodeDisplayRecord(image, &back);
    uint8_t again[GEO_DISPLAY_RECORD_BYTES];
    GEO_EncodeDisplayRecord(&back, again);
    EXPECT_EQ(std::memcmp(image, again, sizeof image), 0);
    EXPECT_EQ(back.altitudeWhole, -12);
    EXPECT_EQ(back.latHemisphere, 'S');
    EXPECT_EQ(back.timeWord, 0xA1B2C3D4u);
}

TEST(GeoPosition, TimeOffsetAcrossDayMonthAndYearEnds) {
    struct Case {
        const char* what;
        uint8_t time[3], date[3];
        uint32_t minutes, sign;
        uint8_t outTime[2], outDate[3];
    };
    const Case cases[] = {
        {"east, same day", {10, 15, 5}, {14, 6, 24}, 90, 0, {11, 45}, {14, 6, 24}},
        {"east, next day", {23, 30, 0}, {30, 6, 24}, 60, 0, {0, 30}, {1, 7, 24}},
        {"east, new year", {23, 0, 0}, {31, 12, 24}, 120, 0, {1, 0}, {1, 1, 25}},
        {"west, previous day in a leap March", {0, 30, 0}, {1, 3, 24}, 60, 1, {23, 30}, {29, 2, 24}},
        {"west, previous day in March", {0, 30, 0}, {1, 3, 23}, 60, 1, {23, 30}, {28, 2, 23}},
        {"west, old year", {0, 0, 0}, {1, 1, 25}, 1, 1, {23, 59}, {31, 12, 24}},
    };
    for (const Case& c : cases) {
        uint8_t t[3], d[3];
        GEO_ApplyTimeOffset(c.time, c.date, t, d, c.minutes, c.sign);
        EXPECT_EQ(t[0], c.outTime[0]) << c.what;
        EXPECT_EQ(t[1], c.outTime[1]) << c.what;
        EXPECT_EQ(t[2], c.time[2]) << c.what;
        EXPECT_EQ(d[0], c.outDate[0]) << c.what;
        EXPECT_EQ(d[1], c.outDate[1]) << c.what;
        EXPECT_EQ(d[2], c.outDate[2]) << c.what;
    }
}

}  // namespace
