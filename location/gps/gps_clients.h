// Position clients of the GPS driver: modules that want to hear about
// position changes register a callback with a trigger mask and thresholds;
// after every sentence the driver handles, and when the receiver falls
// silent, every client is evaluated against the new snapshot and called
// with the reasons that fired.
// Evaluation runs in the "PERS task"; registration and the setters may run
// in any task (serialised by the client mutex).
#pragma once

#include <cstdint>

#include "location/gps/gps_driver.h"

// Trigger and reason bits (0x40, 0x200, 0x800 and 0x2000 are options of the
// trigger below them and never reasons).
inline constexpr uint32_t GPS_TRIG_PERIODIC = 0x0001;
inline constexpr uint32_t GPS_TRIG_VALIDITY = 0x0002;
inline constexpr uint32_t GPS_TRIG_DISTANCE = 0x0004;
inline constexpr uint32_t GPS_TRIG_SILENT = 0x0008;
inline constexpr uint32_t GPS_TRIG_RESUMED = 0x0010;
inline constexpr uint32_t GPS_TRIG_TAKE_REFERENCES = 0x0020;
inline constexpr uint32_t GPS_TRIG_DISTANCE_RENEW = 0x0040;
inline constexpr uint32_t GPS_TRIG_STATIONARY = 0x0080;
inline constexpr uint32_t GPS_TRIG_SPEED = 0x0100;
inline constexpr uint32_t GPS_TRIG_SPEED_RENEW = 0x0200;
inline constexpr uint32_t GPS_TRIG_ALTITUDE = 0x0400;
inline constexpr uint32_t GPS_TRIG_ALTITUDE_RENEW = 0x0800;
inline constexpr uint32_t GPS_TRIG_HEADING = 0x1000;
inline constexpr uint32_t GPS_TRIG_HEADING_RENEW = 0x2000;

// Client options.
inline constexpr uint32_t GPS_CLIENT_NEEDS_RMC = 0x1;
inline constexpr uint32_t GPS_CLIENT_NEEDS_GGA = 0x2;

// What a client's callback gets.
struct GPS_ClientNotice {
    uint32_t reasons;
    GPS_Position position;
    uint16_t handle;
};
typedef void GPS_ClientCallback(const GPS_ClientNotice* notice);

// One registered client.
struct GPS_PositionClient {
    uint16_t handle;
    uint32_t trigger_mask;
    GPS_ClientCallback* callback;
    uint32_t options;
    uint8_t last_validity;
    uint32_t gated_mask;
    uint32_t min_interval_ms;
    float ref_latitude;
    float ref_longitude;
    uint64_t distance_threshold;  // square of the distance in metres
    uint64_t last_notice_ms;
    uint8_t distance_ref_valid;
    uint32_t stationary_ms;
    uint64_t stopped_since_ms;  // 0 = moving
    uint8_t stationary_reported;
    uint16_t speed_threshold;
    uint16_t speed_ref;
    uint8_t speed_ref_valid;
    uint16_t altitude_threshold;
    int16_t altitude_ref;
    uint8_t altitude_ref_valid;
    uint16_t heading_threshold;
    uint16_t heading_ref;
    uint8_t heading_ref_valid;
};

extern "C" {
// Registers a client; returns its handle (1..0xFFFF).
uint16_t GPS_AddPositionClient(GPS_ClientCallback* callback, uint32_t trigger_mask, uint32_t options);
// Unknown handles are ignored.
void GPS_RemovePositionClient(uint16_t handle);
// The setters return false when the handle names no registered client
// (nothing is written then).
bool GPS_UpdateClientParam(uint16_t handle, uint32_t mask);
bool GPS_UpdateClientParams(uint16_t handle, uint32_t interval_ms, uint32_t gated_mask);
bool GPS_SetClientDistance(uint16_t handle, uint64_t metres);
bool GPS_SetClientSpeedDelta(uint16_t handle, uint16_t knots);
bool GPS_SetClientStationaryTime(uint16_t handle, uint32_t seconds);
bool GPS_SetClientAltitudeDelta(uint16_t handle, uint16_t metres);
bool GPS_SetClientHeadingDelta(uint16_t handle, uint16_t degrees);
// Evaluates every client against the snapshot ("PERS task").
void GPS_EvaluateClients(void);
// Creates the client table when needed (the driver's start).
void GPS_CreateClientTable(void);

// Squared distance in square metres between two positions in degrees
// (single precision; the longitude difference folded across 180).
uint64_t GPS_DistanceSquared(const GPS_SignedCoordinates* position, const GPS_SignedCoordinates* reference);
// Cosine of a latitude in degrees (0..90) from the tables.
float GPS_CosLatitude(float degrees);

// ---- tests
uint32_t GPS_PositionClientsForTest(void);
// A copy of a client's record (false: not registered).
bool GPS_GetClientForTest(uint16_t handle, GPS_PositionClient* out);
void GPS_ClientsResetForTest(void);
}
