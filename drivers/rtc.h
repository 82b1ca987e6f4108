// The real-time clock chip (PCF2123 register set, bus device 8) behind a
// software clock, and the calendar time built on it. Times are seconds since
// 1970 in 32 signed bits, UTC (no time zone); the chip holds 2000..2099.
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
int32_t RTC_GetTime(struct tm* out);
int32_t RTC_SetTime(struct tm* in);
void IO_RtcInit(void);
void IO_RtcService(void);

// ---- calendar layer
int32_t IO_GetTime(struct tm* out);
int32_t IO_SetTime(struct tm* in);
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
bool IO_IsValidDate(const struct tm* time);

// UTC conversions of the calendar (the standard library's mktime and
// gmtime without a time zone): -1 when the time does not fit 32 bits.
int32_t IO_TimeFromCalendar(struct tm* time);
void IO_CalendarFromTime(int32_t seconds, struct tm* out);

// Test command 60: show or set the date and time.
void IO_Cmd60(const SICCTM_Request* request, SICCTM_ReplyBody* reply);

void RTC_ResetForTest(void);
}
