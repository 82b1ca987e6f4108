// The position snapshot. Until the receiver driver fills it, the snapshot
// says "no data".
#include "location/gps.h"

namespace {
const GPS_Position kNoData = {GPS_FIX_NO_DATA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}  // namespace

extern "C" void GPS_GetPosition(GPS_Position* out) { *out = kNoData; }
