// Status and position reports of the trunked application: the 80-byte radio
// status block, the 432-byte report (position snapshot plus status block),
// the reporting setting of settings item 55, reports sent through pending
// requests of the trunking core, the location service's answer path, the
// network's report commands and polls, the listened-value watch and the
// queue of status reports with its retry timer. "PERS task"; timer expiries
// and the entry points other tasks call post call-messages to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "location/gps/gps_driver.h"
#include "callproc/core/cp_services.h"
#include "location/reporting/loc_engine.h"
#include "mpt1327/procedures/mpt_app_coding.h"
#include "mpt1327/stack/trk_address.h"
#include "trunked_app/trkapp_options.h"

struct TRKAPP_CallRequest;

// Pending-request ids.
inline constexpr uint32_t TRKAPP_REPORT_REQ_POSITION = 6;
inline constexpr uint32_t TRKAPP_REPORT_REQ_QUEUE = 13;
inline constexpr uint32_t TRKAPP_REPORT_REQ_POSITION_MODE1 = 17;
inline constexpr uint32_t TRKAPP_REPORT_REQ_KIND0 = 25;

// Timers.
inline constexpr uint32_t TRKAPP_REPORT_DELAY_MS = 100;
inline constexpr uint32_t TRKAPP_REPORT_TICK_MS = 1000;
inline constexpr uint32_t TRKAPP_REPORT_WATCH_GUARD_MS = 2000;
inline constexpr uint32_t TRKAPP_REPORT_RETRY_SHORT_MS = 2000;
inline constexpr uint32_t TRKAPP_REPORT_RETRY_LONG_MS = 10000;

// The queue.
inline constexpr uint32_t TRKAPP_REPORT_QUEUE_MAX = 10;
inline constexpr uint32_t TRKAPP_REPORT_RETRY_LIMIT = 149;
inline constexpr uint32_t TRKAPP_REPORT_QUEUED = 14;
inline constexpr uint32_t TRKAPP_REPORT_QUEUE_FULL = 17;
inline constexpr uint32_t TRKAPP_REPORT_NOT_SUPPORTED = 25;
inline constexpr uint32_t TRKAPP_REPORT_DELIVERED = 16;  // 0x1C3D values
inline constexpr uint32_t TRKAPP_REPORT_ABANDONED = 17;

// Settings item of the reporting setting.
inline constexpr uint32_t TRKAPP_SETTING_REPORTING = 55;
inline constexpr uint32_t TRKAPP_SETTING_REPORTING_SIZE = 8;

// Flags word of a report.
inline constexpr uint32_t TRKAPP_REPORT_FLAG_NOT_STUNNED = 0x200;
inline constexpr uint32_t TRKAPP_REPORT_FLAG_MARKED = 0x40;
inline constexpr uint32_t TRKAPP_REPORT_FLAG_EMERGENCY = 0x08;

// Report kinds of the codec.
inline constexpr uint32_t TRKAPP_REPORT_KIND_REPORT = 30;
inline constexpr uint32_t TRKAPP_REPORT_KIND_QUEUED = 16;
inline constexpr uint32_t TRKAPP_REPORT_DATA_KIND_ANSWER = 29;

// Error reports.
inline constexpr uint32_t TRKAPP_ERR_REPORT_QUEUE_FREED = 66;
inline constexpr uint32_t TRKAPP_ERR_REPORT_VALUE_LISTENER = 89;
inline constexpr uint32_t TRKAPP_ERR_REPORT_NO_BUFFER_KIND = 560;
inline constexpr uint32_t TRKAPP_ERR_REPORT_NO_BUFFER = 685;
inline constexpr uint32_t TRKAPP_ERR_REPORT_SESSION = 1001;
inline constexpr uint32_t TRKAPP_ERR_REPORT_PROFILE = 1008;
// Fatal stops.
inline constexpr uint32_t TRKAPP_ERR_REPORT_KIND = 1009;
inline constexpr uint32_t TRKAPP_ERR_REPORT_VERSION_KIND = 1010;

// The radio status block (80 bytes; one module-wide instance).
struct TRKAPP_StatusBlock {
    uint64_t timeMs;        // 0: ms since start
    uint8_t zero;           // 8
    uint8_t callFlag;       // 9
    uint8_t profileActive;  // 10
    uint8_t signalCode;     // 11: 0..63
    uint8_t appByte;        // 12
    uint8_t spare13;
    uint16_t listenedValue;  // 14
    uint8_t eventBits;       // 16
    uint8_t hostState;       // 17
    uint16_t statusWordA;    // 18
    uint16_t statusWordB;    // 20
    uint8_t spare22[2];
    // 24: second, minute, hour, day of month, month 0..11, years since 1900,
    // weekday, day of year, daylight flag.
    int32_t calendar[9];
    uint8_t version[3];         // 60
    uint8_t eventValue;         // 63
    uint16_t decodeQuality;     // 64
    uint16_t averagedQuality;   // 66
    uint16_t listPosition;      // 68
    uint8_t spare70[2];
    uint32_t reasonClass;  // 72
    uint32_t reasonCode;   // 76
};
static_assert(sizeof(TRKAPP_StatusBlock) == 80);
static_assert(offsetof(TRKAPP_StatusBlock, signalCode) == 11);
static_assert(offsetof(TRKAPP_StatusBlock, listenedValue) == 14);
static_assert(offsetof(TRKAPP_StatusBlock, statusWordA) == 18);
static_assert(offsetof(TRKAPP_StatusBlock, calendar) == 24);
static_assert(offsetof(TRKAPP_StatusBlock, version) == 60);
static_assert(offsetof(TRKAPP_StatusBlock, decodeQuality) == 64);
static_assert(offsetof(TRKAPP_StatusBlock, listPosition) == 68);
static_assert(offsetof(TRKAPP_StatusBlock, reasonClass) == 72);
static_assert(offsetof(TRKAPP_StatusBlock, reasonCode) == 76);

// The report: the position snapshot, then the status block.
typedef TRKAPP_StatusReport TRKAPP_PositionReport;
static_assert(sizeof(TRKAPP_PositionReport) == 432);
static_assert(offsetof(TRKAPP_PositionReport, block) == 352);
static_assert(sizeof(TRKAPP_StatusBlock) == MPT_STATUS_BLOCK_BYTES);

// An unpacked destination; usable only with a non-zero low part.
struct TRKAPP_ReportDestination {
    uint32_t format;
    uint16_t high;
    uint16_t low;
    uint8_t flag;  // set: the report is marked (flags 0x40)
    uint8_t rest[7];
};
static_assert(sizeof(TRKAPP_ReportDestination) == 16);
static_assert(offsetof(TRKAPP_ReportDestination, flag) == 8);

struct TRKAPP_ReportQueueEntry {
    TRKAPP_PositionReport report;
    TRKAPP_ReportDestination destination;
};
static_assert(sizeof(TRKAPP_ReportQueueEntry) == 448);

// The reporting setting (settings item 55; stored as a big-endian image).
struct TRKAPP_ReportingSetting {
    uint32_t mode;  // 0 plain type 1, 1 plain call, 2 types 2 and 3
    uint8_t prefix;
    uint8_t ident[2];  // the 16-bit ident, high byte first (address bits 8-15, 0-7)
    uint8_t unused;
};
static_assert(sizeof(TRKAPP_ReportingSetting) == 8);

// A received reporting setting as the codec decodes it.
struct TRKAPP_ReceivedSetting {
    uint32_t mode;
    uint32_t address;  // 24 bits
};

// A location answer as the location service hands it to the sender: the
// data block passes to the sender; destination packed, 0 = the reporting
// destination; the request flag marks the answer.
typedef LOC_SendRecord TRKAPP_LocationAnswer;

// A location event as the location session gives it: reason bits and the
// radio-state code (the status block's event value).
typedef LOC_Notice TRKAPP_LocationEvent;

// A received report command as the notification handlers pass it.
struct TRKAPP_ReportCommand {
    const uint8_t* data;
    uint32_t length;
    TRK_PackedAddress address;  // the command's sender
};

extern "C" {
// ---- status block and report
void TRKAPP_GatherStatusReport(uint8_t* out);
// The status block's signal code of a level in dBm (0 when not in service).
uint8_t TRKAPP_SignalLevelCode(int32_t level, bool in_service);
// Position available: the options record's built-in position, else GPS.
bool TRKAPP_IsPositionAvailableForReports(void);
bool TRKAPP_GetPositionSnapshot(GPS_Position* out);
bool TRKAPP_IsPollEnabled(void);
bool TRKAPP_IsCommandEnabled(void);

// ---- start and stop
void TRKAPP_InitPositionReports(void);
void TRKAPP_StopPositionReports(void);

// ---- reports
void TRKAPP_RequestPositionReport(uint32_t kind);
void TRKAPP_OnPositionRequestDone(uint32_t result);
void TRKAPP_OnLocationEvent(const TRKAPP_LocationEvent* event);
void TRKAPP_OnLocationRequestData(const uint8_t* record);
// Both answer whether a call went to the protocol provider (what a grant
// answers the request manager).
bool TRKAPP_ReportByKind(uint32_t kind);
bool TRKAPP_SendPositionReport(uint32_t type, uint32_t kind, TRK_PackedAddress destination, uint8_t flag);
void TRKAPP_ScheduleReport(TRK_PackedAddress address, uint32_t kind, uint8_t flag);
// Sends the pending report by the reporting mode (the grant's action).
void TRKAPP_StartPendingReport(void);
void TRKAPP_ReportToCaller(TRK_PackedAddress address);
void TRKAPP_OnEmergencyState(uint32_t value);
void TRKAPP_SendStatusDataReport(uint32_t value);
void TRKAPP_SendStatusDataReportKind(uint32_t kind);
void TRKAPP_PostStatusBlock(void);

// ---- reporting setting
void TRKAPP_LoadReportingSetting(void);
void TRKAPP_StoreReportingSetting(const TRKAPP_ReceivedSetting* received);
void TRKAPP_EncodeReportingSetting(const TRKAPP_ReportingSetting* setting, uint8_t* image);
void TRKAPP_DecodeReportingSetting(const uint8_t* image, TRKAPP_ReportingSetting* setting);
void TRKAPP_GetReportingSetting(TRKAPP_ReportingSetting* out);

// ---- received commands and polls
void TRKAPP_OnReportCommand(const TRKAPP_ReportCommand* command);
void TRKAPP_OnReportPoll(const uint8_t* data, uint32_t length);
// Told before a poll is answered or a setting stored. Nothing in the
// application acts on it (least form).
void TRKAPP_NotifyPollAccepted(void);
// Sends an encoded report buffer as a data message. The buffer carries no
// destination and no data path of the application takes such a buffer:
// the least form counts it (the test view) and sends nothing; the caller
// frees the buffer.
void TRKAPP_SendDataMessage(const uint8_t* buffer, uint32_t length);

// ---- listened-value watch
void TRKAPP_StartValueWatch(void);
void TRKAPP_StopValueWatch(void);
void TRKAPP_OnListenedValue(const CP_ValueNotice* notice);

// ---- location answers
uint32_t TRKAPP_SendLocationAnswer(const TRKAPP_LocationAnswer* answer);
void TRKAPP_OnLocationAnswerDone(uint32_t result);

// ---- status-report queue
uint32_t TRKAPP_QueueStatusReport(TRKAPP_CallRequest* request);
// The head's report; answers whether a call went to the protocol provider.
bool TRKAPP_SendQueuedReport(void);
void TRKAPP_OnReportQueueRequestDone(uint32_t result);
void TRKAPP_FinishQueuedReport(uint32_t outcome);
void TRKAPP_PostDefaultDestination(const TRKAPP_ReportDestination* destination);
void TRKAPP_GetDefaultDestination(TRKAPP_ReportDestination* out);

// ---- tests
struct TRKAPP_ReportsTestState {
    uint32_t queued;
    uint32_t capacity;
    bool queueActive;
    uint32_t headRetries;
    bool retryTimerRunning;
    bool tickRunning;
    bool guardRunning;
    bool delayRunning;
    uint8_t commandEnable;
    uint8_t pollEnable;
    uint8_t destinationValid;
    uint8_t destinationFlag;
    uint8_t suppress;
    uint8_t emergency;
    uint8_t profileLoaded;
    uint16_t lastValue;
    uint16_t newValue;
    uint32_t dataMessages;       // report buffers handed to the data path
    uint32_t dataMessageLength;  // the last one's length
};
void TRKAPP_ReportsStateForTest(TRKAPP_ReportsTestState* out);
// Replaces the submission to the pending-request manager (null: the
// manager): called with the request id, answers 1 when taken.
typedef uint8_t TRKAPP_ReportsSubmit(uint32_t id);
void TRKAPP_ReportsSetSubmitForTest(TRKAPP_ReportsSubmit* submit);
// The configuration values the reports read (null: the configuration).
struct TRKAPP_ReportsConfig {
    uint8_t commandFlag;   // 0x017D0D
    uint8_t pollFlag;      // 0x017D0E
    uint8_t mode;          // 0x017D14
    uint16_t prefix;       // 0x017D12
    uint16_t ident;        // 0x017D13
    uint8_t formatFlag;    // 0x017D21
    uint16_t profileKey;   // 0x017D1D
    uint16_t retries;      // 0x017D16
    uint16_t flagByte;     // 0x017D15
    uint16_t listened;     // 0x01A706
    uint8_t fixedTime;     // 0x018C00
};
void TRKAPP_ReportsSetConfigForTest(const TRKAPP_ReportsConfig* config);
// Forces the protocol (0 Tier III, 1 MPT1327; 255 from settings), the
// options record (null: the installed one), the address format (0: the
// configured one) and the stunned state.
void TRKAPP_ReportsSetProtocolForTest(uint8_t protocol);
void TRKAPP_ReportsSetOptionsForTest(const TRKAPP_OptionsRecord* options);
void TRKAPP_ReportsSetAddressFormatForTest(uint8_t format);
void TRKAPP_ReportsSetStunnedForTest(uint8_t stunned);
// Entry index of the queue (null beyond its count).
const TRKAPP_ReportQueueEntry* TRKAPP_ReportsQueueEntryForTest(uint32_t index);
// Grants the last submission of the request id (as the manager would):
// answers what its attempt answers the manager.
uint32_t TRKAPP_ReportsGrantForTest(uint32_t id);
void TRKAPP_ReportsForgetForTest(void);
}
