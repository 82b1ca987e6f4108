// The clock and date services the MMI uses: the calendar clock read as the
// date and time screen shows it (hour format and half of the day, weekday),
// whether the clock holds a valid time, the month lengths, the conversion of
// an edited time to the clock's 24-hour form, and the request that sets the
// clock through the "PERS task" (0x1D04; the answer 0x1D05 reaches the
// screens). Runs in the caller's task; no state but a chosen hour format.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t GEO_MSG_CLOCK_SET = 0x1D04;
inline constexpr uint16_t GEO_MSG_CLOCK_SET_ANSWER = 0x1D05;
inline constexpr uint16_t GEO_MSG_CLOCK_ANSWER = 0x1D03;
inline constexpr uint16_t GEO_EVENT_CLOCK_REFRESH = 0x8050;
inline constexpr uint32_t GEO_CLOCK_SET_BYTES = 32;  // node block, u32 what, time and date fields

inline constexpr uint32_t GEO_HOURS_24 = 0;
inline constexpr uint32_t GEO_HOURS_12 = 1;
inline constexpr uint32_t GEO_SET_TIME = 1;           // mode of GEO_RequestClockSet: time only
inline constexpr uint32_t GEO_SET_DATE_AND_TIME = 2;  // date and time
inline constexpr uint32_t GEO_SET_DATE = 3;           // date only (the time runs on)

struct GEO_ClockTime {
    uint8_t hour;    // 0..23, or 1..12 in the 12-hour format
    uint8_t minute;  // 0..59
    uint8_t second;  // 0..59
    uint32_t hour_format;  // 0 24-hour, 1 12-hour
    uint32_t half;         // 0 first half of the day, 1 second
};

struct GEO_ClockDate {
    uint8_t day;      // 1..31
    uint8_t month;    // 1..12
    uint16_t year;    // 2000..2099
    uint32_t weekday;  // 0 Sunday .. 6
};

extern "C" {
// 1 when the calendar reads a valid date and time.
uint8_t GEO_IsClockSet(void);
// The calendar's time and date (zeroes, day and month 1, year 2000 when it
// cannot be read).
void GEO_GetClockTime(GEO_ClockTime* out);
void GEO_GetClockDate(GEO_ClockDate* out);
// The clock's pending-notice value (none is kept: 0).
uint32_t GEO_GetClockNotice(void);
// The hour format the time records are given in (0 24-hour, 1 12-hour):
// database 2's 24-hour clock flag (0x02261C), unless one was set here.
void GEO_SetHourFormat(uint32_t format);
uint32_t GEO_GetHourFormat(void);
// The 24-hour form of a time record; 12-hour records with a half other
// than 0 and 1 are taken as the first half.
void GEO_ConvertTime(const GEO_ClockTime* time, GEO_ClockTime* out);
// Days of the month (Gregorian leap years); 0 for a month outside 1..12.
uint32_t GEO_DaysInMonth(uint32_t month, uint32_t year);
// Posts 0x1D04 to the "PERS task": mode 1 sets the time only (what 0),
// mode 2 date and time (what 2), mode 3 the date only (what 1); other modes
// post nothing. The time is given in either hour format.
void GEO_RequestClockSet(uint32_t mode, const GEO_ClockTime* time, const GEO_ClockDate* date);
// Date order of database 2 (0 day first, 1 month first); a fatal stop
// without database 2.
uint32_t GEO_GetTimeDisplayOption(void);

// The clock answer 0x1D03 {time, date, u32 source, u8 valid}: a valid
// reading asks a shown date and time screen to read the clock again
// (event 0x8050 to the "UIMMI_ENGINE task").
void GEO_HandleTimeUpdate(const OS_Message* msg);

void GEO_ClockResetForTest(void);
}
