// Location reporting: the engine that decides when the radio reports its
// position unasked (profiles, reasons, sessions, retries, event reports, the
// LOCATION journal) and the Location Information Protocol end that answers
// requests from the air and builds short location reports (loc_lip.cpp).
// Everything runs in the "PERS task"; timers, GPS clients, radio events,
// value listeners and power-down come in as posted call-messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "location/gps.h"
#include "system/os_ptr32.h"

// ---- reason bits (pending and in-flight sets)
inline constexpr uint32_t LOC_REASON_EMERGENCY = 0x0001;
inline constexpr uint32_t LOC_REASON_POWER_ON = 0x0002;
inline constexpr uint32_t LOC_REASON_START = 0x0004;
inline constexpr uint32_t LOC_REASON_FIX_LOST = 0x0008;
inline constexpr uint32_t LOC_REASON_PERIODIC = 0x0010;
inline constexpr uint32_t LOC_REASON_STATIONARY = 0x0020;
inline constexpr uint32_t LOC_REASON_DISTANCE = 0x0040;
inline constexpr uint32_t LOC_REASON_HEADING = 0x0100;
inline constexpr uint32_t LOC_REASON_ALTITUDE = 0x0200;
inline constexpr uint32_t LOC_REASON_POWER_DOWN = 0x0800;

inline constexpr uint32_t LOC_SPEED_PAIRS = 10;
inline constexpr uint32_t LOC_EVENT_INDEXES = 8;
inline constexpr uint32_t LOC_EVENT_ENTRIES = 16;
inline constexpr uint32_t LOC_REPORT_TYPE_NONE = 3;

// The reporting profile (database-1 table 0x2D row, pairs of table 0x14A).
struct LOC_ReportingProfile {
    uint8_t emergency;            // 0x12D03; callers clear it after a load
    uint8_t powerOn;              // 0x12D08
    uint8_t powerDown;            // 0x12D12
    uint8_t startEvent;           // 0x12D09
    uint8_t sendWithoutFixStart;  // caller: reasons 0x0806 go without a fix
    uint8_t spareFlag;            // 0x12D10
    uint8_t lostFix;              // 0x12D0A
    uint8_t sendWithoutFix;       // 0x12D05
    uint32_t periodicInterval;    // s, 0x12D06
    uint32_t alternateInterval;   // s, 0x12D13
    uint8_t jitter;               // 0x12D07
    uint8_t pad17[3];
    uint32_t minimumGap;      // s, 0x12D04
    uint32_t stationaryTime;  // s, 0x12D0B
    struct {
        uint32_t speed;     // knots
        uint32_t distance;  // metres
    } pairs[LOC_SPEED_PAIRS];
    uint16_t altitudeChange;  // m, 0x12D0C
    uint16_t headingChange;   // degrees, 0x12D0D
    uint16_t eventMask;
    uint8_t pad114[2];
    uint32_t eventGap;  // ms
    uint8_t eventOn[LOC_EVENT_INDEXES];
    uint8_t eventOff[LOC_EVENT_INDEXES];
    uint8_t spare2[2];  // 0x12D0E, 0x12D0F
    uint8_t pad138[2];
    uint32_t constellation;  // 0x12D11: 0 GPS, 1 GLONASS
    uint32_t reportType;     // 0..2 as requested, 3 none
};
static_assert(sizeof(LOC_ReportingProfile) == 148);
static_assert(offsetof(LOC_ReportingProfile, pairs) == 28);
static_assert(offsetof(LOC_ReportingProfile, eventGap) == 116);
static_assert(offsetof(LOC_ReportingProfile, reportType) == 144);

// What a session's report function gets.
struct LOC_Notice {
    uint32_t reasons;
    uint32_t state;  // radio-state code
    GPS_Position position;
};

// An event report handed to a session (432 bytes).
struct LOC_EventReport {
    GPS_Position position;
    int32_t calendar[9];  // struct tm order: second .. daylight flag
    uint32_t seconds;     // since 1970
    uint8_t valid;        // the fix date and time are valid
    uint8_t pad393;
    uint16_t value;
    struct {
        uint8_t index;
        uint8_t value;
    } entries[LOC_EVENT_ENTRIES];
    uint8_t count;
};
static_assert(sizeof(LOC_EventReport) == 432);
static_assert(offsetof(LOC_EventReport, seconds) == 388);
static_assert(offsetof(LOC_EventReport, value) == 394);
static_assert(offsetof(LOC_EventReport, count) == 428);

// A reporting session: report (notice, emergency position or null), event
// report (report, time in ms), position check (snapshot) -> code.
struct LOC_Session {
    void (*report)(const LOC_Notice* notice, const GPS_Position* emergency);
    void (*eventReport)(const LOC_EventReport* report, uint32_t time);
    uint32_t (*check)(const GPS_Position* position);
};

// ---- LIP: what goes to the sender of the data service that carries it.
struct LOC_SendRecord {
    OS_Ptr32<uint8_t> data;  // heap block (OS_Malloc); passes to the sender
    uint16_t length;
    uint8_t pad6[2];
    uint32_t destination;  // the requester, the requested unit, or 0
    uint8_t requestFlag;
    uint8_t answerFlag;  // 1 for answers to received requests
    uint8_t pad14[2];
};
static_assert(sizeof(LOC_SendRecord) == 16);

// Returns 0 when the send was taken; its outcome comes back by LOC_PostEvent.
typedef uint32_t LOC_SenderFn(const LOC_SendRecord* record);
// A short location report of another unit (10 bytes) and its source.
typedef void LOC_ReportReceiverFn(const uint8_t* report, uint32_t length, uint32_t source);
// Called when an emergency report cannot go (installed by a session's owner).
typedef void LOC_EmergencyHookFn(void);
// Completion of the engine's part of a power-down.
typedef void LOC_PowerDownDoneFn(void);

// The two functions of a trunked reporting session: location events (the
// notice) and event reports (the 432-byte record).
struct LOC_SessionFunctions {
    void (*event)(const LOC_Notice* event);
    void (*data)(const uint8_t* record);
};

inline constexpr uint32_t LOC_SHORT_REPORT_BYTES = 10;
inline constexpr uint32_t LOC_REPORT_MESSAGE_BYTES = 12;
inline constexpr uint16_t LOC_MSG_REPORT_SENT = 0x2C4E;

extern "C" {
// ---- engine lifecycle
void LOC_EngineStart(void);
void LOC_EngineStop(void);
// ---- profiles
// The key when the row was read (non-zero), else 0.
uint32_t LOC_LoadReportingProfile(LOC_ReportingProfile* out, uint32_t key, uint32_t with_values,
                                  uint32_t with_triggers);
void LOC_InitEventProfile(LOC_ReportingProfile* profile);
bool LOC_ConfigureReporting(const LOC_ReportingProfile* profile);
// ---- sessions
bool LOC_StartSession(const LOC_Session* session);
void LOC_StopSession(void);
void LOC_SetEmergencyHook(LOC_EmergencyHookFn* hook);
// ---- posted inputs
void LOC_PostEvent(uint32_t code);
void LOC_EventReportResult(uint32_t code);
void LOC_HandleRadioEvent(uint32_t code);
void LOC_RecordEvent(uint32_t index_and_flag, uint32_t value);
void LOC_AddReasons(uint32_t reasons);
bool LOC_CanReport(void);
void LOC_OnPowerDown(LOC_PowerDownDoneFn* done);
// ---- journal
void LOC_OpenJournal(void);
void LOC_CloseJournal(void);
void LOC_WriteJournalRecord(void);

// ---- other callers' names for the same operations
// Call processing (0 ok): configure; start the default session.
uint32_t LOC_ConfigureReportingResult(const LOC_ReportingProfile* profile);
uint32_t LOC_StartDefaultSession(void);
// The trunked application: a session of {event, data} without a check.
bool LOC_StartReportSession(const LOC_SessionFunctions* functions);
void LOC_PostDataResult(uint32_t code);
void LOC_InitReporting(void);
void LOC_InitPositionClient(void);
// The application API.
void LOC_RequestReport(uint32_t reasons);
bool LOC_IsReportingAvailable(void);
void LOC_PostEventAlias(uint32_t code);

// ---- LIP (loc_lip.cpp)
void LOC_RegisterSender(uint32_t key, LOC_SenderFn* sender);
void LOC_SetReportReceiver(LOC_ReportReceiverFn* receiver);
void LOC_HandleRequest(const uint8_t* message, uint32_t length, uint32_t source);
void LOC_SendReport(const LOC_Notice* notice, const GPS_Position* emergency);
void LOC_RequestImmediateReport(uint32_t destination);
void LOC_RequestBasicParameters(uint32_t destination, uint32_t flag, uint32_t interval_s);
void LOC_RequestReportingEnable(uint32_t destination, uint32_t flag, uint32_t enable);
uint32_t LOC_EncodeVelocity(int32_t knots, uint32_t tenths);
uint32_t LOC_EncodeDirection(int32_t degrees, uint32_t tenths);
uint32_t LOC_EncodeInterval(uint32_t seconds);
uint32_t LOC_DecodeInterval(uint32_t code);
uint32_t LOC_ReasonCode(uint32_t reasons);
// 10 bytes; valid: a fix to report (else position error 7).
void LOC_EncodeShortReport(const GPS_Position* snapshot, bool valid, uint32_t reason, uint8_t* out);
bool LOC_IsReportingEnabled(void);

// ---- tests
struct LOC_EngineTestState {
    bool active;
    bool configured;
    bool sessionCurrent;
    uint32_t pending;
    uint32_t inFlight;
    uint32_t state;
    bool suspended;
    bool emergency;
    uint16_t mainClient;
    uint16_t speedClient;
    LOC_ReportingProfile profile;
};
void LOC_GetEngineStateForTest(LOC_EngineTestState* out);
// The codes posted by LOC_PostEvent, and by LOC_EventReportResult with 0x100
// added, since the last reset (at most LOC_POSTED_LOG).
inline constexpr uint32_t LOC_POSTED_LOG = 16;
uint32_t LOC_PostedEventsForTest(const uint32_t** codes);
void LOC_EngineResetForTest(void);
void LOC_LipResetForTest(void);
LOC_SenderFn* LOC_GetSenderForTest(void);
}
