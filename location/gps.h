// The position snapshot that the GPS driver (location/gps/gps_driver.h)
// fills and hands to every other subsystem: its record and codes.
#pragma once

#include <cstddef>
#include <cstdint>

// Fix states of the snapshot.
inline constexpr uint32_t GPS_FIX_NONE = 0;     // the receiver reports no fix
inline constexpr uint32_t GPS_FIX_VALID = 1;
inline constexpr uint32_t GPS_FIX_STALE = 2;
inline constexpr uint32_t GPS_FIX_NO_DATA = 3;
// Hemisphere words (0 when the field was empty).
inline constexpr uint32_t GPS_HEMISPHERE_NORTH = 1;
inline constexpr uint32_t GPS_HEMISPHERE_SOUTH = 2;
inline constexpr uint32_t GPS_HEMISPHERE_EAST = 3;
inline constexpr uint32_t GPS_HEMISPHERE_WEST = 4;

// The position snapshot (352 bytes, natural alignment).
struct GPS_Position {
    uint32_t sentence_kind;  // 1 RMC, 2 GGA, 0 empty
    uint8_t silent;          // the receiver has fallen silent
    uint8_t field_error;     // a field of the sentence was malformed
    uint8_t rmc_valid;
    uint8_t gga_valid;
    char rmc_text[128];
    char gga_text[128];
    uint32_t fix_state;  // GPS_FIX_*
    uint8_t utc_hour;
    uint8_t utc_minute;
    uint8_t utc_second;
    uint8_t year;  // within the century
    uint8_t month;
    uint8_t day;
    uint16_t lat_degrees;
    uint16_t lat_minutes;
    uint16_t lat_minute_fraction;  // ten-thousandths of a minute
    uint32_t lat_hemisphere;       // 1 north, 2 south
    uint16_t lon_degrees;
    uint16_t lon_minutes;
    uint16_t lon_minute_fraction;
    uint32_t lon_hemisphere;  // 3 east, 4 west
    int16_t speed_knots;      // speed over ground
    uint16_t speed_tenths;
    int16_t course_degrees;  // 0..359
    uint16_t course_tenths;
    int16_t variation_degrees;  // magnetic variation
    uint16_t variation_tenths;
    uint32_t variation_direction;  // 3 east, 4 west
    int16_t altitude_m;            // above mean sea level
    uint16_t altitude_tenths;
    uint16_t hdop;
    uint16_t hdop_tenths;
    uint16_t satellites;      // in use at the fix
    uint16_t satellites_now;  // in use in the latest sentence
    uint64_t sentence_time_ms;  // uptime at which the sentence arrived
    uint32_t checksum_errors;
    uint64_t fix_time_ms;  // uptime of the last sentence with a fix
};
static_assert(sizeof(GPS_Position) == 352);
static_assert(offsetof(GPS_Position, silent) == 4);
static_assert(offsetof(GPS_Position, fix_state) == 264);
static_assert(offsetof(GPS_Position, lat_degrees) == 274);
static_assert(offsetof(GPS_Position, lon_hemisphere) == 292);
static_assert(offsetof(GPS_Position, satellites_now) == 322);
static_assert(offsetof(GPS_Position, sentence_time_ms) == 328);
static_assert(offsetof(GPS_Position, fix_time_ms) == 344);

// The position part of a snapshot, from its fix state to its end (88
// bytes): what a request record carries of a position.
inline constexpr uint32_t GPS_POSITION_PART_OFFSET = offsetof(GPS_Position, fix_state);
inline constexpr uint32_t GPS_POSITION_PART_BYTES = sizeof(GPS_Position) - GPS_POSITION_PART_OFFSET;

// Whether a snapshot holds a position at all (fix state neither "no data"
// nor "no fix").
inline bool GPS_HasPosition(const GPS_Position& p) {
    return p.fix_state != GPS_FIX_NO_DATA && p.fix_state != GPS_FIX_NONE;
}
