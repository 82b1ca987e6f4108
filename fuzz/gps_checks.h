// Shared by the GPS fuzz targets: the configuration with the GPS configured
// and the snapshot's invariants that any receiver bytes must keep.
#pragma once

#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "location/gps/gps_driver.h"
#include "trunked_db.h"

namespace fuzz {

// The trunked configuration with the GPS fitted, silence 5 s, fix-lost 60 s
// and the clock set from the GPS.
inline std::vector<uint8_t> GpsImage() {
    return TrunkedImage([](codeplug::Config& config) {
        auto& t = config.tables[1][0x45].cells;
        t[{0x16, 0}] = {1u};
        t[{0x00, 0}] = {2u};
        t[{0x05, 0}] = {5u};
        t[{0x07, 0}] = {60u};
        t[{0x18, 0}] = {1u};
    });
}

// Field ranges of the snapshot as the driver hands it out.
inline void CheckSnapshot() {
    GPS_Position p;
    const bool fresh = GPS_GetPosition(&p);
    if (fresh && p.fix_state != GPS_FIX_VALID) Finding("a fresh position without a fix");
    if (p.fix_state > GPS_FIX_NO_DATA) Finding("a fix state above 3");
    if (p.utc_hour > 23 || p.utc_minute > 59 || p.utc_second > 59) Finding("a time out of range");
    if (p.month > 12 || p.day > 31) Finding("a date out of range");
    if (p.lat_degrees > 89 || p.lat_minutes > 59 || p.lat_minute_fraction > 9999 || p.lat_hemisphere > 2) {
        Finding("a latitude out of range");
    }
    if (p.lon_degrees > 179 || p.lon_minutes > 59 || p.lon_minute_fraction > 9999 ||
        (p.lon_hemisphere != 0 && p.lon_hemisphere != 3 && p.lon_hemisphere != 4)) {
        Finding("a longitude out of range");
    }
    if (p.course_degrees < 0 || p.course_degrees > 359 || p.speed_tenths > 9 || p.altitude_tenths > 9) {
        Finding("a course, speed or altitude field out of range");
    }
    if (p.rmc_text[sizeof p.rmc_text - 1] != '\0' || p.gga_text[sizeof p.gga_text - 1] != '\0') {
        Finding("a sentence text without its terminator");
    }
}

}  // namespace fuzz
