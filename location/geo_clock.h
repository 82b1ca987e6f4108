// The MMI's received date and time. The "PERS task"'s clock service reports
// the calendar clock in UTC (0x1D03); this module keeps the last report,
// derives the displayed local date and time with the local-time offset of
// the radio view record on display, tells the MMI when the displayed values
// change (0x8050) or the clock is no longer known (0x8051), asks the clock
// service for reports (0x1D02, 0x1D06), sends dates and times the user set
// back as UTC (0x1D04, one per radio view record), and offers the date
// arithmetic and 12/24-hour conversions of the time screens. The messages'
// big-endian images have one codec each here, shared with the clock
// service. Runs in the "UIMMI_ENGINE task" (the codecs anywhere).
#pragma once

#include <cstdint>

struct OS_Message;

struct GEO_Time {
    uint8_t hour;    // 0..23
    uint8_t minute;  // 0..59
    uint8_t second;  // 0..59
};

struct GEO_Date {
    uint8_t day;       // 1..31
    uint8_t month;     // 1..12
    uint16_t year;     // full year here; 0..99 (since 2000) in the messages
    uint32_t weekday;  // 0 Sunday .. 6
};

// A time in the user's hour format (GEO_To12Hour / GEO_From12Hour).
struct GEO_ClockTime {
    uint8_t hour;          // 0..23, or 1..12 with format 1
    uint8_t minute;
    uint8_t second;
    uint32_t hour_format;  // 1 12-hour, other values 24-hour
    uint32_t half;         // pm flag: 1 second half of the day (format 1 only)
};
using GEO_ClockDate = GEO_Date;

// ---- messages of the clock service (group 0x1C) and events of the MMI
inline constexpr uint16_t GEO_MSG_CLOCK_REQUEST = 0x1D02;     // report request, to the "PERS task"
inline constexpr uint16_t GEO_MSG_CLOCK_ANSWER = 0x1D03;      // clock report
inline constexpr uint16_t GEO_MSG_CLOCK_SET = 0x1D04;         // clock setting, to the "PERS task"
inline constexpr uint16_t GEO_MSG_CLOCK_SET_ANSWER = 0x1D05;  // clock setting result
inline constexpr uint16_t GEO_MSG_CLOCK_CHECK = 0x1D06;       // clock check request, to the "PERS task"
inline constexpr uint16_t GEO_MSG_CLOCK_CHECK_REPLY = 0x1D07;
inline constexpr uint16_t GEO_MSG_TIME_OFFSET_CHANGED = 0x1D47;
inline constexpr uint16_t GEO_EVENT_CLOCK_REFRESH = 0x8050;   // displayed date or time changed
inline constexpr uint16_t GEO_EVENT_CLOCK_UNKNOWN = 0x8051;   // the clock is no longer known

inline constexpr uint32_t GEO_CLOCK_REQUEST_BYTES = 20;
inline constexpr uint32_t GEO_CLOCK_ANSWER_BYTES = 32;
inline constexpr uint32_t GEO_CLOCK_SET_BYTES = 28;
inline constexpr uint32_t GEO_CLOCK_SET_ANSWER_BYTES = 16;
inline constexpr uint32_t GEO_CLOCK_CHECK_BYTES = 12;
inline constexpr uint32_t GEO_CLOCK_CHECK_REPLY_BYTES = 16;

// Kinds of a clock setting (0x1D04).
inline constexpr uint32_t GEO_SET_KIND_TIME = 0;
inline constexpr uint32_t GEO_SET_KIND_DATE = 1;
inline constexpr uint32_t GEO_SET_KIND_BOTH = 2;
// Quality of a clock report.
inline constexpr uint32_t GEO_QUALITY_NEVER_SET = 0;
inline constexpr uint32_t GEO_QUALITY_SET = 1;
inline constexpr uint32_t GEO_QUALITY_SYNCHRONISED = 2;

inline constexpr uint32_t GEO_HOURS_24 = 0;
inline constexpr uint32_t GEO_HOURS_12 = 1;
// Modes of GEO_RequestClockSet (the date and time screen's names).
inline constexpr uint32_t GEO_SET_TIME = 1;           // kind 0
inline constexpr uint32_t GEO_SET_DATE_AND_TIME = 2;  // kind 2
inline constexpr uint32_t GEO_SET_DATE = 3;           // kind 1

// Settings item of the time format (4 bytes, big-endian).
inline constexpr uint32_t GEO_ITEM_TIME_FORMAT = 105;

// Bodies after the 12 bytes of header and node address block. Years are
// 0..99 in every message.
struct GEO_ClockRequestBody {  // 0x1D02
    uint32_t mode;             // 0 report now, other: report every `seconds`
    uint16_t seconds;
};
struct GEO_ClockAnswerBody {  // 0x1D03
    GEO_Time time;
    GEO_Date date;
    uint32_t quality;  // 0 never set, 1 set, 2 synchronised
    uint8_t valid;
};
struct GEO_ClockSetBody {  // 0x1D04
    uint32_t kind;         // 0 time, 1 date, 2 both
    GEO_Time time;
    GEO_Date date;
};

extern "C" {
// ---- codecs: Encode writes the body into a message of the number's length
// (p points at its first byte); Decode reads it and returns false (leaving
// *out zeroed) for a message shorter than its number's length.
void GEO_EncodeClockRequest(const GEO_ClockRequestBody* body, uint8_t* p);
bool GEO_DecodeClockRequest(const OS_Message* msg, GEO_ClockRequestBody* out);
void GEO_EncodeClockAnswer(const GEO_ClockAnswerBody* body, uint8_t* p);
bool GEO_DecodeClockAnswer(const OS_Message* msg, GEO_ClockAnswerBody* out);
void GEO_EncodeClockSet(const GEO_ClockSetBody* body, uint8_t* p);
bool GEO_DecodeClockSet(const OS_Message* msg, GEO_ClockSetBody* out);
// 0x1D05: u8 result (1 = the clock was set); 0x1D07: two u8.
void GEO_EncodeClockSetAnswer(uint8_t result, uint8_t* p);
bool GEO_DecodeClockSetAnswer(const OS_Message* msg, uint8_t* result);
void GEO_EncodeClockCheckReply(uint8_t a, uint8_t b, uint8_t* p);
bool GEO_DecodeClockCheckReply(const OS_Message* msg, uint8_t* a, uint8_t* b);

// ---- message handlers (the MMI's signal dispatcher)
void GEO_HandleTimeUpdate(const OS_Message* msg);       // 0x1D03
void GEO_HandleClockSetResult(const OS_Message* msg);   // 0x1D05
void GEO_HandleClockCheckReply(const OS_Message* msg);  // 0x1D07
void GEO_ReapplyTimeOffset(void);                       // 0x1D47

// ---- the received and displayed values
// Takes a report's time and date (year 0..99): adds 2000 to the caller's
// date record, keeps both as received, applies the current record's offset
// to the caller's records and shows them; 0x8050 when they changed.
void GEO_SetClock(GEO_Time* time, GEO_Date* date);
void GEO_ClearClockSet(void);  // and posts 0x8051
uint8_t GEO_IsClockSet(void);
uint32_t GEO_GetClockQuality(void);
GEO_Time GEO_GetReceivedTime(void);
GEO_Date GEO_GetReceivedDate(void);
GEO_Date GEO_GetDisplayDate(void);
// The displayed time in the current time format.
GEO_ClockTime GEO_GetDisplayTime(void);

// ---- requests to the clock service
// 0x1D02 when the current radio view record allows clock requests.
void GEO_RequestClockReport(uint32_t mode, uint16_t seconds);
// 0x1D04 for each radio view record, local to UTC by that record's offset;
// kind 0 takes the displayed date, kind 1 the displayed time.
void GEO_SendClockSetting(uint32_t kind, const GEO_Time* time, const GEO_Date* date);
void GEO_RequestClockCheck(void);           // 0x1D06
void GEO_RequestClockCheckIfEnabled(void);  // when 0x02261B is set; fatal without database 2

// ---- arithmetic and conversions
// Adds offset minutes (subtracts with `subtract` non-zero); in and out may
// be the same records.
void GEO_ApplyTimeOffset(const GEO_Time* time_in, const GEO_Date* date_in, GEO_Time* time_out, GEO_Date* date_out,
                         int16_t offset, uint8_t subtract);
// |B - A| in minutes (UTC calendar, truncated, at most 1440) into *minutes;
// 1 when B is not earlier than A.
uint8_t GEO_MinutesBetween(const GEO_Time* time_a, const GEO_Date* date_a, const GEO_Time* time_b,
                           const GEO_Date* date_b, uint16_t* minutes);
GEO_ClockTime GEO_To12Hour(GEO_Time time, uint32_t format);
GEO_Time GEO_From12Hour(const GEO_ClockTime* time);
uint32_t GEO_GetTimeFormat(void);
void GEO_SetTimeFormat(uint32_t format);
uint32_t GEO_DefaultTimeFormat(void);
uint16_t GEO_GetTimeDisplayOption(void);
uint32_t GEO_DaysInMonth(uint32_t month, uint32_t year);
uint32_t GEO_MonthLengthTable(uint32_t month);
void GEO_NormaliseDate(GEO_Date* date);
uint32_t GEO_SecondsOfDay(GEO_Time time);
GEO_Time GEO_TimeFromSeconds(uint32_t seconds);

// ---- the names the date and time screen and the status bar call
void GEO_GetClockTime(GEO_ClockTime* out);  // = GEO_GetDisplayTime
void GEO_GetClockDate(GEO_ClockDate* out);  // = GEO_GetDisplayDate
// A clock setting from the screen: mode 1 kind 0, 2 kind 2, 3 kind 1
// (other modes send nothing); the time in either hour format.
void GEO_RequestClockSet(uint32_t mode, const GEO_ClockTime* time, const GEO_ClockDate* date);
void GEO_ConvertTime(const GEO_ClockTime* time, GEO_ClockTime* out);  // GEO_From12Hour, 24-hour record
uint32_t GEO_GetClockNotice(void);            // no pending notice is kept: 0
void GEO_SetHourFormat(uint32_t format);      // = GEO_SetTimeFormat
uint32_t GEO_GetHourFormat(void);             // = GEO_GetTimeFormat
void GEO_StartLocationDisplay(void);          // = GEO_RequestClockCheckIfEnabled

void GEO_ClockResetForTest(void);
}
