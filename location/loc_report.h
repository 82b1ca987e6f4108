// The periodic position report and the position body encoder.
// A small scheduler sends the radio's position every configured interval
// (0x014503 x 5000 ms) through the PERS host's request service (request
// kind 5), stopping after a configured number of failures (0x014504); it
// runs only while GPS is available and the radio data service is idle.
// The encoder packs a position snapshot into the BCD body that the request
// service and its replies carry (17 bytes, 19 with the long channel form,
// 21 extended).
// Scheduler: "PERS task" (the period timer only posts 0x1427 there).
// Encoder: any task.
#pragma once

#include <cstdint>

#include "location/gps/gps_driver.h"

struct OS_Message;

inline constexpr uint16_t LOC_MSG_REPORT_PERIOD = 0x1427;
inline constexpr uint32_t LOC_PARAM_REPORT_INTERVAL = 0x014503;  // x 5000 ms
inline constexpr uint32_t LOC_PARAM_REPORT_ATTEMPTS = 0x014504;
inline constexpr uint32_t LOC_REPORT_UNIT_MS = 5000;
inline constexpr uint32_t LOC_REPORT_REQUEST_KIND = 5;

// Scheduler states; above 6 the scheduler is off.
inline constexpr uint32_t LOC_REPORT_IDLE = 0;
inline constexpr uint32_t LOC_REPORT_START_REQUESTED = 1;
inline constexpr uint32_t LOC_REPORT_START_AGAIN = 2;
inline constexpr uint32_t LOC_REPORT_IN_PROGRESS = 3;
inline constexpr uint32_t LOC_REPORT_WAITING = 4;
inline constexpr uint32_t LOC_REPORT_RESTART = 5;
inline constexpr uint32_t LOC_REPORT_STOPPED = 6;
inline constexpr uint32_t LOC_REPORT_OFF = 7;

// Body lengths: short, long (two more channel digits bytes), extended.
inline constexpr uint32_t LOC_BODY_SHORT_BYTES = 17;
inline constexpr uint32_t LOC_BODY_LONG_BYTES = 19;
inline constexpr uint32_t LOC_BODY_EXTENDED_BYTES = 21;
inline constexpr uint16_t LOC_CHANNEL_NONE = 0xFFFF;

// The position link's names of the same lengths.
inline constexpr uint32_t GPSLINK_SHORT_BYTES = LOC_BODY_SHORT_BYTES;
inline constexpr uint32_t GPSLINK_LONG_BYTES = LOC_BODY_LONG_BYTES;
inline constexpr uint32_t GPSLINK_FULL_BYTES = LOC_BODY_EXTENDED_BYTES;

extern "C" {
// ---- scheduler ("PERS task")
void LOC_ReportConfigure(void);
void LOC_ReportReset(void);
void LOC_ReportEnableCheck(void);
void LOC_ReportRearm(void);
bool LOC_ReportIsActive(void);
void LOC_ReportStart(void);
// Request result: 0 success.
void LOC_ReportResult(uint8_t result);
// 0x1427, the end of a period.
void LOC_ReportOnPeriod(OS_Message* msg);
// The period timer's expiry (timer context): posts 0x1427.
void LOC_ReportPeriodTick(void);

// ---- encoder (any task)
// *length in: 19 for the long form, else the short form; out: the bytes
// that carry data (3 or 5 without a position). channel: LOC_CHANNEL_NONE
// leaves the channel digits zero.
void LOC_EncodePositionBody(const LOC_PositionRecord* snapshot, uint8_t* out, uint32_t* length, uint16_t channel);
// The short form and four more bytes (21), unless the body ended early.
void LOC_EncodePositionBodyExtended(const LOC_PositionRecord* snapshot, uint8_t* out, uint32_t* length,
                                    uint16_t channel);

// ---- the position link's names
void GPSLINK_FormatPosition(const LOC_PositionRecord* position, uint8_t* out, uint32_t* length, uint16_t channel);
void GPSLINK_FormatPosition21(const LOC_PositionRecord* position, uint8_t* out, uint32_t* length, uint16_t channel);
// Start: the scheduler is reset and started when allowed. Stop: the period
// timer stops and the scheduler is off until the next start.
void GPSLINK_Start(uint16_t channel);
void GPSLINK_Stop(uint16_t channel);

// ---- tests
uint32_t LOC_ReportState(void);
uint32_t LOC_ReportFailures(void);
uint32_t LOC_ReportIntervalMs(void);
// Within a boot: the timer deleted, the start state. At a test board's
// power-on: the start state, the timer of the earlier boot forgotten.
void LOC_ReportResetForTest(void);
void LOC_ReportPowerOnForTest(void);
}
