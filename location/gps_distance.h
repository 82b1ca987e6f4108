// Signed coordinates and the squared distance between two positions, for
// the decisions that compare the radio's position with a received centre.
// Pure functions; any task.
#pragma once

#include <cstdint>

inline constexpr uint32_t GPS_HEMI_NORTH = 1;
inline constexpr uint32_t GPS_HEMI_SOUTH = 2;
inline constexpr uint32_t GPS_HEMI_EAST = 3;
inline constexpr uint32_t GPS_HEMI_WEST = 4;

// One coordinate as the receiver reports it: whole degrees, whole minutes,
// ten-thousandths of a minute and the hemisphere word.
struct GPS_Coordinate {
    uint16_t degrees;
    uint16_t minutes;
    uint16_t minuteFraction;  // ten-thousandths of a minute
    uint16_t unused;
    uint32_t hemisphere;  // 1 north, 2 south, 3 east, 4 west
};
static_assert(sizeof(GPS_Coordinate) == 12);

// Latitude and longitude in degrees, negative south and west.
struct GPS_SignedCoordinates {
    float latitude;
    float longitude;
};

extern "C" {
// Converts a latitude and a longitude record to signed degrees.
void GPS_PackSignedCoordinates(const GPS_Coordinate* latitude, const GPS_Coordinate* longitude,
                               GPS_SignedCoordinates* out);
// Squared distance in square metres (equirectangular: the longitude
// difference wrapped into -180..180 and scaled by the cosine of the mean
// latitude, on a sphere of radius 6,371 km).
uint64_t GPS_SquaredDistance(const GPS_SignedCoordinates* a, const GPS_SignedCoordinates* b);
}
