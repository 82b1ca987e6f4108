// Clock service and settings flags of the "PERS task": the calendar clock
// read and set on request (0x1D02, 0x1D04) with the refresh 0x1D06, the
// conversions between the clock driver's fields and broken-down time, the
// settings flags 35, 36 and 37 with their announcements, the data service
// switch 0x1C0A and its confirmation, the feature-flags report and the two
// configuration-derived reports 0x1C0C. Runs in the "PERS task".
#pragma once

#include <cstdint>
#include <ctime>

#include "system/os_msg.h"

inline constexpr uint16_t PERS_MSG_CLOCK_READ = 0x1D02;
inline constexpr uint16_t PERS_MSG_CLOCK_ANSWER = 0x1D03;
inline constexpr uint16_t PERS_MSG_CLOCK_SET = 0x1D04;
inline constexpr uint16_t PERS_MSG_CLOCK_SET_ANSWER = 0x1D05;
inline constexpr uint16_t PERS_MSG_CLOCK_REFRESH = 0x1D06;
inline constexpr uint16_t PERS_MSG_CLOCK_REFRESHED = 0x1D07;
inline constexpr uint16_t PERS_MSG_SELECTION_REPORT = 0x1D47;
inline constexpr uint16_t PERS_MSG_CLOCK_START = 0x1C07;
inline constexpr uint16_t PERS_MSG_DATA_SWITCH = 0x1C0A;

// A deferred call of the "PERS task" with its one word.
typedef void PERS_ClockCallFunction(uint32_t word);

inline constexpr uint32_t PERS_CLOCK_ANSWER_BYTES = 32;
inline constexpr uint32_t PERS_CLOCK_SET_ANSWER_BYTES = 16;
inline constexpr uint32_t PERS_CLOCK_REFRESHED_BYTES = 16;
// Count, selected, the name's length and 15-byte field, five u16.
inline constexpr uint32_t PERS_SELECTION_REPORT_BYTES = 40;
inline constexpr uint32_t PERS_SELECTION_NAME_BYTES = 15;

inline constexpr uint32_t PERS_ITEM_ITEM_36 = 36;        // 1 byte
inline constexpr uint32_t PERS_ITEM_PROFILE_ROW = 37;    // s16, big-endian, -1 none
inline constexpr uint32_t PERS_PARAM_PROFILE_ROWS = 0x015DFF;
inline constexpr uint32_t PERS_PARAM_PROFILE_NAME_LINK = 0x015D00;
inline constexpr uint32_t PERS_PARAM_PROFILE_VALUES = 0x015D01;
inline constexpr uint32_t PERS_PARAM_TEXT_POOL = 0x014900;

// Events of the settings flag 35 to the "CP task".
inline constexpr uint16_t PERS_EVT_MODE35_OFF_A = 0x183D;
inline constexpr uint16_t PERS_EVT_MODE35_ON_A = 0x183E;
inline constexpr uint16_t PERS_EVT_MODE35_OFF_B = 0x183F;
inline constexpr uint16_t PERS_EVT_MODE35_ON_B = 0x1840;

// The clock driver's fields.
struct PERS_RtcDate {
    uint8_t day;      // of the month
    uint8_t month;    // 1..12
    uint16_t year;    // since 2000
    uint32_t weekday;
};
struct PERS_RtcTime {
    uint8_t hours;
    uint8_t minutes;
    uint8_t seconds;
};

extern "C" {
// ---- conversions
// Seconds since 1970 (UTC); `out` gets the normalised broken-down time. A
// year more than 10000 away from 1900 gives -1.
int64_t PERS_RtcToUnixTime(const PERS_RtcDate* date, const PERS_RtcTime* time, struct tm* out);
void PERS_TimeToRtcFields(const struct tm* time, PERS_RtcDate* date, PERS_RtcTime* clock);
// Reads the clock; true when the read did not fail.
bool PERS_GetClockTime(PERS_RtcDate* date, PERS_RtcTime* time);

// ---- clock handlers
void PERS_HandleClockRead(const OS_Message* msg);     // 0x1D02
void PERS_HandleClockSet(const OS_Message* msg);      // 0x1D04
void PERS_HandleClockRefresh(const OS_Message* msg);  // 0x1D06
// A time set elsewhere (the application API) reported by the clock service
// as its answer 0x1D03, with quality 1 (set), 2 (synchronised) or 0.
void PERS_ClockSetTime(const struct tm* time, uint32_t quality, bool valid);
// Posts function(word) to the "PERS task" (any task); a null function is
// posted and does nothing there.
void PERS_PostClockCall(PERS_ClockCallFunction* function, uint32_t word);

// ---- settings item 35
void PERS_SetMode35On(uint32_t write, uint32_t a, uint32_t b);   // item 35 := 0
void PERS_SetMode35Off(uint32_t write, uint32_t a, uint32_t b);  // item 35 := 1
void PERS_RestoreMode35(void);
uint32_t PERS_ToggleMode35(void);
uint8_t PERS_ReadMode35(void);
// A bodiless event message of length 8 to the "CP task".
void PERS_PostCpEvent(uint16_t number);

// ---- settings item 36 and the start flag
void PERS_SetItem36(void);
void PERS_ClearItem36(void);
uint8_t PERS_LoadItem36(void);
uint8_t PERS_GetItem36Flag(void);
void PERS_SetClockStartFlag(void);
void PERS_HandleClockStart(const OS_Message* msg);  // 0x1C07

// ---- reports
// Posts 0x1CCE with flags | 0x38 and returns that value.
uint32_t PERS_PostFeatureFlags(uint32_t flags);
void PERS_ReportLinkedFlag(uint16_t row);
void PERS_ReportRowFlag(uint16_t row);
void PERS_HandleConfirm1C0A(const OS_Message* msg);

// ---- settings item 37
void PERS_SelectProfileRow(int16_t row);
int16_t PERS_GetProfileRow(void);
// The selection report 0x1D47.
void PERS_PostSelectionReport(void);

void PERS_ClockResetForTest(void);
}
