// The receiver's aiding data kept across power cycles: the last good
// position (settings item 24), almanacs, ephemerides and the health, UTC and
// ionosphere block (database 1), polled from the receiver every 15 minutes
// once it has had a fix and uploaded after each power-on, paced so as not to
// flood the serial link.
// "PERS task" (timer expiries only post there); the store functions are
// also called by the console command 409.
#pragma once

#include <cstdint>

#include "location/gps/gps_ubx.h"

struct PORT_Port;
struct tm;

// Positions are the driver's GPS_SignedPosition (1e-7 degree, cm,
// accuracy cm or -1); settings item 24 holds one as four big-endian words.
struct GPS_SignedPosition;
inline constexpr uint32_t GPS_SIGNED_POSITION_BYTES = 16;

inline constexpr uint32_t GPS_AIDING_SATELLITES = 32;
inline constexpr uint32_t GPS_AIDING_MARKER = 0x4B0103E4;
// Database-1 parameters of the store.
inline constexpr uint32_t GPS_PARAM_AIDING_MARKER = 0x015300;
inline constexpr uint32_t GPS_PARAM_AIDING_HUI = 0x015301;
inline constexpr uint32_t GPS_PARAM_ALMANAC = 0x015400;
inline constexpr uint32_t GPS_PARAM_EPHEMERIS = 0x015401;
inline constexpr uint32_t GPS_ITEM_LAST_POSITION = 24;

// Pacing and periods.
inline constexpr uint32_t GPS_UPLOAD_STEP_MS = 800;
inline constexpr uint32_t GPS_UPLOAD_BUDGET = 475;
inline constexpr uint32_t GPS_POLL_STEP_MS = 300;
inline constexpr uint32_t GPS_POLL_CYCLE_MS = 900000;
inline constexpr uint32_t GPS_POSITION_SAVE_MS = 300000;
inline constexpr uint16_t GPS_LEAP_AUTOMATIC = 0xFFFF;

// Error reports.
inline constexpr uint32_t GPS_ERR_NO_SAVE_TIMER = 83;
inline constexpr uint32_t GPS_ERR_TIME_QUALITY = 90;
inline constexpr uint32_t GPS_ERR_GPS_EPOCH = 99;
inline constexpr uint32_t GPS_ERR_SAVE_MARKER = 129;
inline constexpr uint32_t GPS_ERR_SAVE_HUI = 133;
inline constexpr uint32_t GPS_ERR_SAVE_ALMANAC = 146;
inline constexpr uint32_t GPS_ERR_SAVE_EPHEMERIS = 154;
inline constexpr uint32_t GPS_ERR_SAVE_COMMIT = 159;
inline constexpr uint32_t GPS_ERR_POLL_INVALID = 244;

// The working copy (RAM). Persisted as the receiver's payload images.
struct GPS_AidingStore {
    uint32_t valid;
    GPS_Almanac almanacs[GPS_AIDING_SATELLITES];
    GPS_Ephemeris ephemerides[GPS_AIDING_SATELLITES];
    uint8_t hui[GPS_AID_HUI_BYTES];
};

extern "C" {
// ---- driver life (from the GPS port service)
void GPS_AidingStart(PORT_Port* port);
void GPS_AidingStop(void);
// Each GGA of the internal receiver (the driver's last-position hook).
void GPS_NotePosition(const GPS_SignedPosition* position);
// The first MON-HW answer of a power-on: AID-INI and the upload.
void GPS_AidingUploadInit(void);
// Receiver answers (payload as received; other lengths only restart the
// poll timer; an SV outside 1..32 is ignored).
void GPS_AidingOnAlmanac(const uint8_t* payload, uint16_t length);
void GPS_AidingOnEphemeris(const uint8_t* payload, uint16_t length);
void GPS_AidingOnHui(const uint8_t* payload, uint16_t length);
// Timer steps (posted to the "PERS task"; callable directly in tests).
void GPS_AidingUploadStep(void);
void GPS_AidingPollStep(void);
void GPS_AidingPollCycle(void);

// ---- the store (database 1 and settings item 24)
bool GPS_LoadAidingStore(GPS_AidingStore* out);
void GPS_SaveAidingStore(const GPS_AidingStore* store);
void GPS_EraseAidingStore(void);
void GPS_EraseEphemerides(void);
bool GPS_ReadStoredPosition(GPS_SignedPosition* out);
void GPS_WriteStoredPosition(const GPS_SignedPosition* position);
void GPS_EraseStoredPosition(void);

// Calendar record (struct tm, UTC) to GPS week and time of week in
// seconds; leap seconds given or GPS_LEAP_AUTOMATIC.
bool GPS_CalendarToGpsTime(const struct tm* calendar, uint16_t leap, uint16_t* week, uint32_t* seconds);
// The leap-second count at t seconds since the GPS epoch.
uint32_t GPS_LeapSecondsAt(int64_t gps_seconds);

// ---- tests
const GPS_AidingStore* GPS_AidingWorkingCopyForTest(void);
void GPS_AidingResetForTest(void);
}
