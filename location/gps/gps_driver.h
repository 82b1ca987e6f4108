// The GPS receiver driver: turns the byte stream of a u-blox receiver on a
// serial port into the position snapshot (`GPS_Position`, location/gps.h).
// The stream dispatch picks the reader by a frame's first byte (NMEA lines
// from '$', UBX frames from 0xB5); RMC and GGA sentences are decoded and
// combined into the snapshot; 0x1C65 indications tell the "PERS task" when
// data starts and stops and when a fix is gained or lost; the calendar
// clock is set from the fix; the position clients (gps_clients.h) hear
// every new snapshot.
// Parsers, timers' work and indications run in the "PERS task"; the queries
// (`GPS_GetPosition`, `GPS_IsAvailable`, ...) may be called from any task:
// the snapshot is written and copied with the scheduler locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "location/gps.h"

struct OS_Message;
struct PORT_Port;

// ---- limits and codes
inline constexpr uint32_t GPS_NMEA_LINE_MAX = 128;    // line buffer (chars)
inline constexpr uint32_t GPS_UBX_PAYLOAD_MAX = 300;  // received UBX payload
inline constexpr uint32_t GPS_STALE_MS = 2000;        // a fix older than this is stale
inline constexpr uint32_t GPS_SENTENCE_TIMEOUT_MS = 2000;

// Sentence kinds (the NMEA sentence table's values).
inline constexpr uint32_t GPS_KIND_RMC = 1;
inline constexpr uint32_t GPS_KIND_GGA = 2;
inline constexpr uint32_t GPS_KIND_GSA = 4;

// Talker codes (`GPS_TalkerCode`) and talker modes (`GPS_SetTalkerMode`).
inline constexpr uint32_t GPS_TALKER_GN = 0;
inline constexpr uint32_t GPS_TALKER_GP = 1;
inline constexpr uint32_t GPS_TALKER_GL = 2;

// Indication codes of message 0x1C65.
inline constexpr uint16_t GPS_MSG_INDICATION = 0x1C65;
inline constexpr uint32_t GPS_IND_SILENT = 7;
inline constexpr uint32_t GPS_IND_DATA = 8;
inline constexpr uint32_t GPS_IND_NO_FIX = 12;
inline constexpr uint32_t GPS_IND_FIX_LOST = 13;
inline constexpr uint32_t GPS_IND_FIX = 14;
inline constexpr uint32_t GPS_IND_NOT_CONFIGURED = 15;

// Error reports.
inline constexpr uint32_t GPS_ERR_ANTENNA = 183;  // MON-HW antenna status above 2
inline constexpr uint32_t GPS_ERR_NO_GGA = 187;   // signed form without the GGA part

// The receiver kind of the internal receiver (configuration 0x14500).
inline constexpr uint32_t GPS_RECEIVER_INTERNAL = 2;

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

// A position in signed integer units: 1e-7 degree, centimetres.
struct GPS_SignedPosition {
    int32_t latitude;   // 1e-7 degree, negative south
    int32_t longitude;  // 1e-7 degree, negative west
    int32_t altitude;   // cm; 0x7FFFFFFF when unknown
    int32_t accuracy;   // cm; -1 when unknown
};

// The record handed to the silence listener and to `GPS_CallWithPosition`'s
// function: the first 16-bit word is the code or value (0x2405: the report
// slot; 0x2406: the result code), then the snapshot at byte 8.
struct GPS_PositionRecord {
    uint16_t first;
    uint16_t value2;
    uint32_t spare;
    GPS_Position position;
};
static_assert(sizeof(GPS_PositionRecord) == 360);
static_assert(offsetof(GPS_PositionRecord, position) == 8);
typedef void GPS_PositionRecordFn(const GPS_PositionRecord* record);

// The delivery of an NMEA copy: the line's length, its bytes (from '$', at
// most 128) and the request's tag byte.
struct GPS_NmeaCopy {
    uint16_t length;
    uint8_t bytes[GPS_NMEA_LINE_MAX];
    uint8_t tag;
    uint8_t unused;
};
static_assert(sizeof(GPS_NmeaCopy) == 132);
static_assert(offsetof(GPS_NmeaCopy, tag) == 130);
typedef void GPS_NmeaCopyFn(const GPS_NmeaCopy* copy);

// A one-shot NMEA copy request: the tag byte, the talker and formatter
// letters (such as "GPRMC"), then the requester.
struct GPS_NmeaCopyRequest {
    uint8_t tag;
    char letters[5];
    uint8_t extra[2];
    uint16_t value16;
    uint8_t value8;
    uint32_t value32;
    GPS_NmeaCopyFn* requester;
};

// The location service's names of the same records (the position and query
// answers of 0x2405..0x2407).
using LOC_PositionRecord = GPS_PositionRecord;
using LOC_PositionCallback = GPS_PositionRecordFn;
using LOC_QueryAnswer = GPS_NmeaCopy;
using LOC_QueryAnswerFn = GPS_NmeaCopyFn;
inline constexpr uint32_t LOC_QUERY_ANSWER_MAX = GPS_NMEA_LINE_MAX;

// ---- hooks of the receiver control side (UBX commands and aiding)
// A received UBX frame with a good checksum (after the driver's own checks
// of MON-HW).
typedef void GPS_UbxFrameHandler(uint8_t cls, uint8_t id, uint16_t length, const uint8_t* payload);
// Called by `GPS_OnPortData` before the stream dispatch; false: no dispatch
// and no further receive notification (the receiver was sent to sleep or
// handed to another port).
typedef bool GPS_PortDataHook(PORT_Port* port);
// A GGA's position in signed form for the aiding store (internal receiver).
typedef void GPS_LastPositionHook(const GPS_SignedPosition* position);

extern "C" {
// ---- queries (any task)
// Copies the snapshot (null: only the answer). False unless a fix not older
// than 2000 ms; not running: the record says no data (fix state 3).
bool GPS_GetPosition(GPS_Position* out);
bool GPS_HasFreshFix(void);
// Configured (0x14516) or forced by `GPS_ForceAvailable`.
bool GPS_IsAvailable(void);
void GPS_ForceAvailable(void);
// Configuration 0x14516 / 0x14500 / 0x14501 (fatal when database 1 is not
// loaded).
bool GPS_IsConfigured(void);
uint32_t GPS_GetReceiverKind(void);
bool GPS_IsInternalReceiver(void);
uint32_t GPS_GetExternalBaudCode(void);
uint32_t GPS_GetChecksumErrorCount(void);
bool GPS_IsRunning(void);

// ---- coordinate forms
void GPS_PositionToSigned(const GPS_Position* record, GPS_SignedPosition* out);
void GPS_PackSignedCoordinates(const GPS_Coordinate* latitude, const GPS_Coordinate* longitude,
                               GPS_SignedCoordinates* out);
void GPS_PositionToFloatPair(const GPS_Position* record, GPS_SignedCoordinates* out);
// Calendar record of the fix (struct tm form: month 0..11, year since 1900).
struct tm;
bool GPS_GetFixDateTime(struct tm* out);

// ---- life cycle ("PERS task")
void GPS_Start(uint32_t silence_ms, uint8_t silence_flag, uint32_t fix_lost_ms, uint8_t fix_flag);
void GPS_StartFromConfig(void);
void GPS_Stop(void);
// Whether the calendar clock is set from the fix (configuration 0x14518,
// handed over when the port opens).
void GPS_SetClockFromGps(bool on);
// 1 GPS, 2 GLONASS: the talker that stored GN sentences are given.
void GPS_SetTalkerMode(uint32_t mode);
uint32_t GPS_TalkerCode(const char* talker);

// ---- the receiver's port
// The port the driver reads and writes (null: none).
void GPS_SetPort(PORT_Port* port);
PORT_Port* GPS_GetPort(void);
// Writes to the receiver's port; the bytes accepted (0 without a port).
uint16_t GPS_WriteToReceiver(const uint8_t* data, uint16_t length);
// The receive-notification callback: posts `GPS_OnPortData` to the "PERS task".
void GPS_PortDataCallback(uint32_t port_id);
void GPS_OnPortData(uint32_t port_id);
void GPS_DispatchStream(PORT_Port* port);
// Asks the port for a notification at 1 waiting byte without time-out.
void GPS_ArmPortNotify(PORT_Port* port);
void GPS_SetUbxFrameHandler(GPS_UbxFrameHandler* handler);
void GPS_SetPortDataHook(GPS_PortDataHook* hook);
void GPS_SetLastPositionHook(GPS_LastPositionHook* hook);

// ---- byte work (no kernel calls but those of the handled sentence)
// Handles one checked sentence (text from '$', NUL-terminated).
void GPS_HandleSentence(uint32_t kind, const char* text, uint32_t flag);
// A sentence from outside the receiver (kind 1 RMC, 2 GGA, 4 GSA): stored
// and parsed like a received one.
void GPS_InjectSentence(uint32_t kind, const char* text, uint32_t flag);
// Reloads the driver's time-outs from configuration (and runs it).
void GPS_ReloadTimeouts(void);
// Marks the driver as fed by external sentences.
void GPS_SetExternalSource(void);
bool GPS_IsExternalSource(void);
// Feeds raw bytes through the dispatch as if read from the port (tests,
// fuzzing, replay).
void GPS_FeedBytes(const uint8_t* data, uint32_t length);

// ---- position hand-outs
void GPS_SetSilenceListener(GPS_PositionRecordFn* fn);
void GPS_NotifySilenceListener(uint32_t code);
void GPS_CallWithPosition(uint16_t value, uint16_t value2, GPS_PositionRecordFn* fn);
void GPS_RequestNmeaCopy(const GPS_NmeaCopyRequest* request);
void GPS_CancelNmeaCopy(void);

// The location service's messages and calls on the driver.
void LOC_PostSetPositionCallback(LOC_PositionCallback* fn);  // = GPS_SetSilenceListener
void LOC_HandlePositionForSlot(OS_Message* msg);  // 0x2405 {u16 slot at 8, u32 function at 12}
void LOC_HandlePositionRequest(OS_Message* msg);  // 0x2406 {u32 code at 12}
void LOC_HandleQuery(OS_Message* msg);            // 0x2407 {'$' 8, letters 9..13, tag 18, function 20}

// ---- the GPS information LC's coordinates: latitude as the 24-bit two's
// complement value of 90/2^23 degree steps (negative south), longitude as
// the 25-bit value of 180/2^24 degree steps (negative west); the position
// error code (1 with a fix, else 7).
uint32_t GPS_EncodeLatitude24(const GPS_Position* position);
uint32_t GPS_EncodeLongitude25(const GPS_Position* position);
uint8_t GPS_PositionErrorCode(const GPS_Position* position);

// ---- the start-up decision's requested-type flag (0/1). Least form: the
// start-up tells the driver the flag, but nothing in the driver uses it, so
// it is only kept (tests read it back).
void GPS_SetStartFlag(uint32_t flag);
uint32_t GPS_GetStartFlag(void);
// Whether the GPS is configured, and its port as a configured port code
// (the receiver kind: 2 the internal receiver on port 2); 12 (none) when not
// configured or database 1 is not loaded.
bool GPS_GetPortConfig(uint32_t* port);

// ---- tests
// The snapshot to hand out as is (null: back to the driver's own); every
// client is then evaluated.
void GPS_SetPositionForTest(const GPS_Position* position);
// Driver state back to power-on (records, timers, hooks, clients); what
// was allocated is forgotten, not freed (it may be an earlier boot's).
void GPS_ResetForTest(void);
// The fix-indication state (0 initial, 1 fix lost reported, 2 searching, 3 fix).
uint32_t GPS_FixIndicationStateForTest(void);
// Every write to the receiver goes here instead of the port (null: port).
typedef void GPS_WriteHook(const uint8_t* data, uint16_t length);
void GPS_SetWriteHookForTest(GPS_WriteHook* hook);
}
