// The real-time clock chip (PCF2123 register set, bus device 8) behind a
// software clock, and the calendar time built on it. Times are seconds since
// 1970, UTC (no time zone); the chip holds 2000..2099. The clock keeps the
// seconds as an unsigned 32-bit count (good to 2106, so every year the chip
// holds); the functions give it, or -1, widened to 64 bits.
// Started in the "IO_HI task" init, serviced in the "IO_LO_HP task"'s
// cycle; reads from any task take the clock's mutex, so not from interrupt
// or alarm context.
#pragma once

#include <cstdint>
#include <ctime>

#include "system/sidata.h"

inline constexpr uint32_t RTC_REGISTERS = 16;
inline constexpr uint32_t RTC_REFRESH_US = 120000000;
inline constexpr uint32_t IO_CLOCK_SOURCE_PARAM = 0x014518;

typedef void IO_TimeListener(const struct tm* time, uint32_t quality, bool valid);

extern "C" {
// ---- chip layer
void RTC_ReadRegs(uint32_t first, uint32_t count);
void RTC_WriteRegs(uint32_t first, uint32_t count);
void RTC_SetField(uint32_t reg, uint32_t width, uint32_t shift, uint32_t value);
uint8_t RTC_GetImage(uint32_t reg);
void RTC_Init(void);
void RTC_Service(void);
void RTC_ReadTime(void);
int64_t RTC_GetTime(struct tm* out);
int64_t RTC_SetTime(struct tm* in);
void IO_RtcInit(void);
void IO_RtcService(void);

// ---- calendar layer
int64_t IO_GetTime(struct tm* out);
int64_t IO_SetTime(struct tm* in);
void IO_SetClockSourceEnabled(uint32_t flag);
uint32_t IO_GetTimeQuality(void);
void IO_SetTimeSynchronised(uint32_t flag);
void IO_SetTimeListener(IO_TimeListener* listener);
void IO_SetTimeReporter(uint32_t period_seconds, IO_TimeListener* listener);
void IO_ReportTime(void);
// The deferred read: answers at once when the clock has been set (a clock
// never set gives no answer); with a period (seconds) the calendar's time
// reporter answers again every period.
void IO_DeferredTimeRead(uint16_t argument, IO_TimeListener* answer);
// A date the clock takes: year 2000..2099 (tm year 100..199), month 0..11,
// a day of month that the month has (29 February only in a leap year).
bool IO_IsValidDate(const struct tm* time);
// A date the clock takes (IO_IsValidDate) at a time of day that exists:
// hour 0..23, minute 0..59, second 0..59. The console and the API refuse
// what fails it, rather than let the calendar roll it into another date.
bool IO_IsValidDateTime(const struct tm* time);

// UTC conversions of the calendar (the standard library's mktime and
// gmtime without a time zone), in 64-bit seconds, negative before 1970.
int64_t IO_TimeFromCalendar(struct tm* time);
void IO_CalendarFromTime(int64_t seconds, struct tm* out);

// Test command 60: show or set the date and time.
void IO_Cmd60(const SICCTM_Request* request, SICCTM_ReplyBody* reply);

void RTC_ResetForTest(void);
}
