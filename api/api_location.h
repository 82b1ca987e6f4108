// The location resource "location/v0": GET answers the radio's current GPS
// position (API_Position) from the receiver's snapshot, POST asks the
// location service for a position report. Served in the "PERS task".
#pragma once

#include <cstdint>

#include "net/coap_server.h"

struct GPS_Position;
struct _API_Position;
typedef struct _API_Position API_Position;

// Largest encoded API_Position the answer carries.
inline constexpr uint32_t API_POSITION_BYTES = 94;
// The report reason of a report the API asks for.
inline constexpr uint32_t API_LOCATION_REPORT_REASON = 0x400;

extern "C" {
// Creates "location/v0" (GET, POST); a second start is a fatal stop.
void API_StartLocation(void);
int32_t API_HandleLocation(COAP_Message* request, COAP_Message* response);

// The payload of a snapshot with a position (fix state 1 or 2) at time now
// (ms of uptime).
void API_PositionFromSnapshot(const GPS_Position* snapshot, uint64_t now, API_Position* out);
// One coordinate in degrees: degrees + minutes / 60 + (fraction / 60) /
// 10000, negative when the hemisphere word is `negative`.
double API_CoordinateDegrees(uint16_t degrees, uint16_t minutes, uint16_t fraction, uint32_t hemisphere,
                             uint32_t negative);
// whole + tenths / 10, the tenths taking the sign of the whole part.
float API_WholeAndTenths(int16_t whole, uint16_t tenths);

void API_LocationResetForTest(void);
}
