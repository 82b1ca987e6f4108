/*
 * Turns degree-and-minute records into signed float degrees and gives the squared distance between
 * two such points. Each position is packed first, then two packed ones are compared. No square
 * root is taken, so a limit in metres has to be squared before it is compared with the result.
 */
#include "location/gps_distance.h"

#include <bit>
#include <cmath>

namespace {
// The square of the metres per degree on a sphere of radius 6,371 km, as
// the single-precision constant the distance checks have always used.
constexpr float kSquareMetresPerSquareDegree = std::bit_cast<float>(0x50383E1Bu);
static_assert(kSquareMetresPerSquareDegree == 12364311552.0f);
constexpr float kPi = 3.14159265f;

// 47 degrees, 30 minutes and fraction 5000 give 47 + 0.5 + 0.00833 = 47.50833, negated in the
// given hemisphere.
float Degrees(const GPS_Coordinate& c, uint32_t negativeHemisphere) {
    const float d = static_cast<float>(c.degrees) + static_cast<float>(c.minutes) / 60.0f +
                    static_cast<float>(c.minuteFraction) / 600000.0f;
    return c.hemisphere == negativeHemisphere ? -d : d;
}
}  // namespace

extern "C" {

void GPS_PackSignedCoordinates(const GPS_Coordinate* latitude, const GPS_Coordinate* longitude,
                               GPS_SignedCoordinates* out) {
    if (out == nullptr) return;
    out->latitude = latitude != nullptr ? Degrees(*latitude, GPS_HEMI_SOUTH) : 0.0f;
    out->longitude = longitude != nullptr ? Degrees(*longitude, GPS_HEMI_WEST) : 0.0f;
}

uint64_t GPS_SquaredDistance(const GPS_SignedCoordinates* a, const GPS_SignedCoordinates* b) {
    // A missing point counts as farther than any limit.
    if (a == nullptr || b == nullptr) return UINT64_MAX;
    const float dLat = a->latitude - b->latitude;
    float dLon = a->longitude - b->longitude;
    if (dLon > 180.0f) dLon -= 360.0f;
    if (dLon < -180.0f) dLon += 360.0f;
    const float meanLat = (a->latitude + b->latitude) * 0.5f * kPi / 180.0f;
    dLon *= std::cos(meanLat);
    const float squared = (dLat * dLat + dLon * dLon) * kSquareMetresPerSquareDegree;
    return static_cast<uint64_t>(squared);
}
}
