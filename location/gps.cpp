// The position snapshot. Until the receiver driver fills it, the snapshot
// says "no data".
#include "location/gps.h"

namespace {
const GPS_Position kNoData = {GPS_FIX_NO_DATA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
GPS_Position g_position = kNoData;
}  // namespace

extern "C" void GPS_GetPosition(GPS_Position* out) { *out = g_position; }

extern "C" void GPS_SetPositionForTest(const GPS_Position* position) {
    g_position = position != nullptr ? *position : kNoData;
}
