// The location service as the rest of the system reads it: the position
// snapshot and whether GPS is enabled.
// Any task (the event journal reads it); the snapshot is not locked.
#pragma once

#include <cstdint>

inline constexpr uint8_t GPS_FIX_NO_DATA = 3;
inline constexpr uint8_t GPS_HEMISPHERE_SOUTH = 2;
inline constexpr uint8_t GPS_HEMISPHERE_WEST = 4;

struct GPS_Position {
    uint8_t fix_state;     // 3 = no data
    uint8_t unused;
    uint16_t validity;     // 0 = no valid position
    uint8_t lat_degrees;
    uint8_t lat_minutes;
    uint16_t lat_minute_fraction;  // ten-thousandths of a minute
    uint8_t lat_hemisphere;        // 2 = south
    uint8_t lon_degrees;
    uint8_t lon_minutes;
    uint8_t lon_hemisphere;        // 4 = west
    uint16_t lon_minute_fraction;
    uint16_t unused2;
    uint32_t fix_uptime_ms;  // uptime at which the fix was taken
    uint8_t status;          // receiver status byte, 0 = sound
    uint8_t sentence_error;  // non-zero: the last sentence failed its check
    uint8_t utc_hour;
    uint8_t utc_minute;
    uint8_t utc_second;
    uint8_t year;  // two digits
    uint8_t month;
    uint8_t day;
    int16_t speed_knots;  // speed over ground
    uint16_t course_degrees;
    uint16_t variation_degrees;      // magnetic variation, whole degrees
    uint16_t variation_thousandths;  // and its fraction
    uint8_t variation_direction;     // 4 = west
    uint8_t unused3;
    int16_t altitude_m;
    uint16_t satellites;  // satellites used
};

extern "C" {
// Copies the current position snapshot.
void GPS_GetPosition(GPS_Position* out);
// Whether GPS is enabled: the GPS radio option of the configuration
// (0x014516; fatal when database 1 is not loaded).
bool GPS_IsAvailable(void);
// The start-up decision's requested-type flag (0/1), kept by the driver.
void GPS_SetStartFlag(uint32_t flag);
uint32_t GPS_GetStartFlag(void);
// Whether the GPS receiver is configured, and its port (2, the receiver's
// port on this board). False, port 12 (none) when GPS is not available or
// database 1 is not loaded.
bool GPS_GetPortConfig(uint32_t* port);
// Test hook: the snapshot to hand out (null: no data again).
void GPS_SetPositionForTest(const GPS_Position* position);
}
