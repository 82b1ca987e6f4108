// The real-time clock and calendar time.
//
// The chip is read once at start into a software clock (a base time in
// seconds and the microsecond counter at that base); queries are answered
// from the software clock, the base is refreshed from the chip every two
// minutes, and a newly set time is written to the chip by the next service
// pass.
#include "drivers/rtc.h"

#include <cstdio>
#include <cstring>

#include <cyg/kernel/kapi.h>

#include "drivers/spibus.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint8_t kControl1 = 0, kSeconds = 2, kMinutes = 3, kHours = 4, kDays = 5, kWeekdays = 6, kMonths = 7,
                  kYears = 8, kClockOut = 14;
constexpr uint8_t kStopBit = 0x20;
constexpr uint8_t kTwelveHourBit = 0x04;
constexpr uint8_t kOscillatorStopped = 0x80;
constexpr uint8_t kSoftwareReset = 0x58;
constexpr uint8_t kReadCommand = 0x90;
constexpr uint8_t kWriteCommand = 0x10;

// Working copy of the chip's registers: reads fill it, RTC_SetField edits it, and nothing reaches
// the chip until RTC_WriteRegs sends the range.
uint8_t g_image[RTC_REGISTERS];
cyg_mutex_t g_mutex;
// This and g_base_us form a pair. RTC_ReadTime and RTC_SetTime replace both under the scheduler
// lock so that RTC_GetTime cannot combine a new base with an old counter.
uint32_t g_base;       // seconds since 1970, unsigned; 0 = not set
uint32_t g_base_us;    // microsecond counter (low 32 bits) at the base
// Set by RTC_SetTime and cleared by RTC_Service only once the chip reads back with its oscillator
// flag clear, so a failed write is tried again on the next pass.
bool g_write_pending;

bool g_source_enabled;
bool g_synchronised;
// Makes the extra report in IO_SetTimeSynchronised happen once.
bool g_told;
IO_TimeListener* g_listener;
OS_Timer* g_report_timer;

// The low 32 bits wrap after about 71 minutes. Unsigned differences stay right across one wrap, so
// the base must be renewed more often than that.
uint32_t NowUs() { return static_cast<uint32_t>(OS_GetTimeUs()); }

// Each nibble is one decimal digit: 0x59 gives 5 * 10 + 9 = 59.
uint32_t FromBcd(uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); }

void Lock() {
    if (!cyg_mutex_lock(&g_mutex)) SYSERR_Fatal(0, 0, SYSERR_HERE());
}

// C++ division rounds towards zero, but dates before the base need rounding down: -1 / 12 is 0,
// and this returns -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, so that a leap day falls at the very end of a year; January
    // and February belong to the year before. For 1970-01-01 this gives year 1969, era 4, year of
    // era 369 and day of year 306. The sum is then 584388 + 135080 - 719468 = 0.
    y -= m <= 2 ? 1 : 0;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void Post(OS_CallFunction* fn) { OS_PostCall(OS_TASK_PERS, fn); }

void ReportInPers(void*) {
    // The listener is tested again because it may have been removed between the timer's expiry and
    // this call.
    if (g_listener != nullptr) IO_ReportTime();
}

// The timer routine only posts the work, so the listener runs in the OS_TASK_PERS task and not in
// the timer's context.
void ReportTimerExpired(void) { Post(&ReportInPers); }

bool ParseFields(const char* text, bool with_time, struct tm* out) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = -1;
    if (with_time) {
        if (std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6) return false;
    } else {
        if (std::sscanf(text, "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3) return false;
    }
    // The %n conversion stores how many characters were read and does not count in the result of
    // sscanf. Text left over after the last field is refused: for "2024-01-05x", used is 10 and
    // text[10] is 'x'.
    if (used < 0 || text[used] != '\0') return false;
    std::memset(out, 0, sizeof *out);
    out->tm_year = y - 1900;
    out->tm_mon = mo - 1;
    out->tm_mday = d;
    out->tm_hour = h;
    out->tm_min = mi;
    out->tm_sec = s;
    out->tm_isdst = -1;
    return with_time ? IO_IsValidDateTime(out) : IO_IsValidDate(out);
}

}  // namespace

extern "C" {

// ---- UTC calendar

int64_t IO_TimeFromCalendar(struct tm* time) {
    // Months are joined with years first so that an out-of-range month carries over: tm_year 124
    // with tm_mon 12 is 1500 months, which gives January 2025. Days, hours, minutes and seconds
    // may also be out of range, because they are simply added up. The fields are taken as UTC and
    // tm_isdst is ignored.
    const int64_t months = int64_t{time->tm_year} * 12 + time->tm_mon;
    const int64_t year = FloorDiv(months, 12) + 1900;
    const int64_t month = months - FloorDiv(months, 12) * 12 + 1;
    const int64_t days = DaysFromCivil(year, month, 1) + time->tm_mday - 1;
    const int64_t t = days * 86400 + int64_t{time->tm_hour} * 3600 + int64_t{time->tm_min} * 60 + time->tm_sec;
    IO_CalendarFromTime(t, time);  // normalised, as mktime leaves it
    return t;
}

void IO_CalendarFromTime(int64_t seconds, struct tm* out) {
    // Rounding down keeps the time of day positive before 1970: -1 second becomes day -1 with
    // 86399 seconds left, which is 1969-12-31 23:59:59.
    const int64_t days = FloorDiv(seconds, 86400);
    const int64_t rem = seconds - days * 86400;
    const int64_t z = days + 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // Takes out the leap days so that dividing by 365 gives the year within the 400-year era. The
    // steps below reverse DaysFromCivil, with mp counting months from March as 0.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    std::memset(out, 0, sizeof *out);
    out->tm_sec = static_cast<int>(rem % 60);
    out->tm_min = static_cast<int>((rem / 60) % 60);
    out->tm_hour = static_cast<int>(rem / 3600);
    out->tm_mday = static_cast<int>(d);
    out->tm_mon = static_cast<int>(m - 1);
    out->tm_year = static_cast<int>(y - 1900);
    out->tm_wday = static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
    out->tm_yday = static_cast<int>(days - DaysFromCivil(y, 1, 1));
    out->tm_isdst = 0;
}

// ---- chip layer

void RTC_ReadRegs(uint32_t first, uint32_t count) {
    // In this file the chip transfers are made with g_mutex held, which also guards the register
    // copy; neither transfer function takes it itself.
    if (first + count > RTC_REGISTERS || count == 0) SYSERR_Fatal(first, count, SYSERR_CALLER());
    uint8_t tx[RTC_REGISTERS + 1] = {static_cast<uint8_t>(kReadCommand | first)};
    uint8_t rx[RTC_REGISTERS + 1] = {};
    SPIBUS_Transfer(tx, rx, count + 1, SPIBUS_DEV_RTC);
    // The first byte received arrives while the command byte is being sent and carries no data, so
    // the registers start at rx[1].
    std::memcpy(&g_image[first], &rx[1], count);
}

void RTC_WriteRegs(uint32_t first, uint32_t count) {
    if (first + count > RTC_REGISTERS || count == 0) SYSERR_Fatal(first, count, SYSERR_CALLER());
    uint8_t tx[RTC_REGISTERS + 1] = {static_cast<uint8_t>(kWriteCommand | first)};
    std::memcpy(&tx[1], &g_image[first], count);
    SPIBUS_Transfer(tx, nullptr, count + 1, SPIBUS_DEV_RTC);
}

void RTC_SetField(uint32_t reg, uint32_t width, uint32_t shift, uint32_t value) {
    if (reg >= RTC_REGISTERS) SYSERR_Fatal(reg, RTC_REGISTERS, SYSERR_CALLER());
    // Bits of value beyond the width are cut off and the rest of the register is kept. Width 3 at
    // shift 4 gives the mask 0x70.
    const uint32_t mask = ((1u << width) - 1u) << shift;
    g_image[reg] = static_cast<uint8_t>((g_image[reg] & ~mask) | ((value << shift) & mask));
}

uint8_t RTC_GetImage(uint32_t reg) { return g_image[reg % RTC_REGISTERS]; }

void RTC_Init(void) {
    cyg_mutex_init(&g_mutex);
    SPIBUS_SetDeviceLock(SPIBUS_DEV_RTC, &g_mutex);
    Lock();
    RTC_ReadRegs(kSeconds, 1);
    const bool stopped = (g_image[kSeconds] & kOscillatorStopped) != 0;
    // A set oscillator flag means the chip's time cannot be used. The chip is reset and the base
    // stays 0, so RTC_GetTime returns -1 until a time is set.
    if (stopped) {
        g_image[kControl1] = kSoftwareReset;
        RTC_WriteRegs(kControl1, 1);
        RTC_SetField(kClockOut, 3, 4, 7);  // clock output off
        RTC_WriteRegs(kClockOut, 1);
        g_base = 0;
    }
    cyg_mutex_unlock(&g_mutex);
    // This comes after the unlock because RTC_ReadTime takes the same mutex itself.
    if (!stopped) RTC_ReadTime();
}

void RTC_ReadTime(void) {
    Lock();
    RTC_ReadRegs(kControl1, 1);
    RTC_ReadRegs(kSeconds, 7);
    cyg_mutex_unlock(&g_mutex);
    if (g_image[kSeconds] & kOscillatorStopped) return;
    // The hours are decoded as 0 to 23 below, so a chip in twelve-hour mode would give a wrong
    // time. RTC_Service clears this bit whenever it writes the time.
    if (g_image[kControl1] & kTwelveHourBit) SYSERR_Fatal(g_image[kControl1], 0, SYSERR_HERE());
    struct tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_mday = 1;
    t.tm_isdst = -1;
    t.tm_sec = static_cast<int>(FromBcd(g_image[kSeconds] & 0x7F));
    t.tm_min = static_cast<int>(FromBcd(g_image[kMinutes] & 0x7F));
    t.tm_hour = static_cast<int>(FromBcd(g_image[kHours] & 0x3F));
    t.tm_mday = static_cast<int>(FromBcd(g_image[kDays] & 0x3F));
    t.tm_mon = static_cast<int>(FromBcd(g_image[kMonths] & 0x1F)) - 1;
    // The chip holds two digits of the year and tm_year counts from 1900, so 0x24 becomes 124,
    // meaning 2024.
    t.tm_year = static_cast<int>(FromBcd(g_image[kYears])) + 100;
    const int64_t seconds = IO_TimeFromCalendar(&t);
    // Zero is refused as well, because a base of 0 stands for a clock that is not set.
    if (seconds <= 0 || seconds > UINT32_MAX) return;
    OS_SchedLock lock;
    g_base = static_cast<uint32_t>(seconds);
    g_base_us = NowUs();
}

int64_t RTC_GetTime(struct tm* out) {
    int64_t seconds;
    {
        OS_SchedLock lock;
        if (g_base == 0) return -1;
        // The unsigned difference survives a wrap: with the counter at 4294967000 for the base and
        // 2000000 now, it is 2000296, which adds 2 seconds.
        seconds = int64_t{g_base} + (NowUs() - g_base_us) / 1000000u;
    }
    if (out != nullptr) IO_CalendarFromTime(seconds, out);
    return seconds;
}

int64_t RTC_SetTime(struct tm* in) {
    // The conversion normalises the caller's fields first, so the year test sees the carried
    // value: tm_year 199 with tm_mon 12 becomes 200 and is refused. The caller's structure is
    // changed even then.
    const int64_t seconds = IO_TimeFromCalendar(in);
    // The chip holds the years 2000..2099 only.
    if (in->tm_year < 100 || in->tm_year > 199) return -1;
    {
        OS_SchedLock lock;
        g_base = static_cast<uint32_t>(seconds);
        g_base_us = NowUs();
    }
    g_write_pending = true;
    return seconds;
}

void RTC_Service(void) {
    struct tm now;
    // The chip gets the current software time, not the value once passed to RTC_SetTime, so the
    // delay until this pass is not lost.
    if (g_write_pending && RTC_GetTime(&now) != -1) {
        const auto bcd = [](int v) { return static_cast<uint32_t>(((v / 10) << 4) | (v % 10)); };
        RTC_SetField(kSeconds, 7, 0, bcd(now.tm_sec < 59 ? now.tm_sec : 59));
        RTC_SetField(kMinutes, 7, 0, bcd(now.tm_min));
        RTC_SetField(kHours, 6, 0, bcd(now.tm_hour));
        RTC_SetField(kDays, 6, 0, bcd(now.tm_mday));
        RTC_SetField(kWeekdays, 3, 0, static_cast<uint32_t>(now.tm_wday));
        RTC_SetField(kMonths, 5, 0, bcd(now.tm_mon + 1));
        RTC_SetField(kYears, 8, 0, bcd(now.tm_year - 100));
        Lock();
        RTC_ReadRegs(kControl1, 1);
        // The clock is stopped while its registers are written, so it cannot advance halfway
        // through, and is started again by the second control write. The control register is read
        // first so that its other bits are kept.
        g_image[kControl1] = static_cast<uint8_t>((g_image[kControl1] | kStopBit) & ~kTwelveHourBit);
        RTC_WriteRegs(kControl1, 1);
        RTC_WriteRegs(kSeconds, 7);
        g_image[kControl1] = static_cast<uint8_t>(g_image[kControl1] & ~kStopBit);
        RTC_WriteRegs(kControl1, 1);
        // The flag is cleared only once the clock runs again and is then read back. If the chip
        // still has it set, the write stays pending.
        g_image[kSeconds] = static_cast<uint8_t>(g_image[kSeconds] & ~kOscillatorStopped);
        RTC_WriteRegs(kSeconds, 1);
        RTC_ReadRegs(kSeconds, 1);
        cyg_mutex_unlock(&g_mutex);
        if ((g_image[kSeconds] & kOscillatorStopped) == 0) g_write_pending = false;
    }
    bool refresh;
    {
        OS_SchedLock lock;
        refresh = g_base != 0 && NowUs() - g_base_us >= RTC_REFRESH_US;
    }
    // Called outside the scheduler lock because RTC_ReadTime waits for the mutex and makes bus
    // transfers.
    if (refresh) RTC_ReadTime();
}

void IO_RtcInit(void) { RTC_Init(); }
void IO_RtcService(void) { RTC_Service(); }

// ---- calendar layer

int64_t IO_GetTime(struct tm* out) { return RTC_GetTime(out); }

int64_t IO_SetTime(struct tm* in) { return RTC_SetTime(in); }

void IO_SetClockSourceEnabled(uint32_t flag) { g_source_enabled = flag != 0; }

uint32_t IO_GetTimeQuality(void) {
    if (!g_source_enabled) return 0;
    return g_synchronised ? 2 : 1;
}

void IO_SetTimeSynchronised(uint32_t flag) {
    g_synchronised = flag != 0;
    if (g_source_enabled && g_listener != nullptr && !g_told) {
        g_told = true;
        IO_ReportTime();
    }
}

void IO_SetTimeListener(IO_TimeListener* listener) {
    // The request is dropped while the clock source is disabled, so IO_SetClockSourceEnabled must
    // come first. IO_SetTimeReporter has no such condition.
    if (g_source_enabled) g_listener = listener;
}

void IO_SetTimeReporter(uint32_t period_seconds, IO_TimeListener* listener) {
    g_listener = listener;
    // The timer is created once and started again with the new period on later calls.
    if (g_report_timer == nullptr) g_report_timer = OS_TimerCreate(&ReportTimerExpired);
    if (g_report_timer != nullptr) OS_TimerStartPeriodic(g_report_timer, period_seconds * 1000);
}

void IO_DeferredTimeRead(uint16_t argument, IO_TimeListener* answer) {
    if (answer == nullptr) return;
    struct tm now;
    std::memset(&now, 0, sizeof now);
    // Without a valid time there is no immediate answer, but a non-zero argument still starts
    // periodic reports, in seconds.
    if (IO_GetTime(&now) != -1) answer(&now, IO_GetTimeQuality(), true);
    if (argument != 0) IO_SetTimeReporter(argument, answer);
}

void IO_ReportTime(void) {
    struct tm now;
    std::memset(&now, 0, sizeof now);
    const bool valid = IO_GetTime(&now) != -1;
    // The listener is called even when the clock is not set; it then gets a zeroed time and valid
    // as false.
    if (g_listener != nullptr) g_listener(&now, IO_GetTimeQuality(), valid);
}

bool IO_IsValidDate(const struct tm* time) {
    if (time->tm_year < 100 || time->tm_year > 199 || time->tm_mon < 0 || time->tm_mon > 11) return false;
    // The days of the month: the first of the next month less the first of this one.
    const int64_t year = time->tm_year + 1900;
    const int64_t month = time->tm_mon + 1;
    // In December the next month is January of the following year. February 2024 comes out as 29
    // days.
    const int64_t length =
        DaysFromCivil(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1, 1) - DaysFromCivil(year, month, 1);
    return time->tm_mday >= 1 && time->tm_mday <= length;
}

bool IO_IsValidDateTime(const struct tm* time) {
    return IO_IsValidDate(time) && time->tm_hour >= 0 && time->tm_hour <= 23 && time->tm_min >= 0 &&
           time->tm_min <= 59 && time->tm_sec >= 0 && time->tm_sec <= 59;
}

// ---- test command 60

void IO_Cmd60(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    static const char kInvalid[] = "Invalid date/time string";
    const sidata_ParamList* p = &request->params;
    const uint32_t count = sidata_IsFlavour(p, sidata_FLAVOUR_COMMAND_LINE) ? sidata_GetArgCount(p) : 0;
    sidata_Init(&reply->results, sidata_FLAVOUR_STRING);
    // Set in advance so that every early return below fails unless it sets the reply status
    // itself.
    reply->status = SICCTM_STATUS_BAD_PARAMS;
    if (count > 2) return;
    struct tm t;
    if (count == 0) {
        if (IO_GetTime(&t) == -1) {
            sidata_AppendString(&reply->results, "RTC does NOT have valid time.");
        } else {
            char text[32];
            std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
            sidata_AppendString(&reply->results, text);
        }
        reply->status = SICCTM_STATUS_REPLY;
        return;
    }
    bool parsed;
    if (count == 2) {
        char joined[25];
        const int n = std::snprintf(joined, sizeof joined, "%s %s", sidata_GetArg(p, 0), sidata_GetArg(p, 1));
        // snprintf returns the length it needed, so a result of 25 or more means the text was cut
        // off and is refused. A full date and time takes 19 characters.
        parsed = n >= 0 && n < static_cast<int>(sizeof joined) && ParseFields(joined, true, &t);
    } else {
        parsed = ParseFields(sidata_GetArg(p, 0), false, &t);
        if (parsed) {
            struct tm now;
            if (IO_GetTime(&now) == -1) {
                sidata_AppendString(&reply->results, "RTC does NOT have valid time, please specify date AND time..");
                return;
            }
            // With only a date given, the current time of day is kept, which is why the clock must
            // already be set in this case.
            t.tm_hour = now.tm_hour;
            t.tm_min = now.tm_min;
            t.tm_sec = now.tm_sec;
        }
    }
    // The order matters: t is filled only when parsing succeeded, so parsed must be tested first.
    if (!parsed || !IO_IsValidDateTime(&t) || IO_SetTime(&t) == -1) {
        sidata_AppendString(&reply->results, kInvalid);
        return;
    }
    reply->status = SICCTM_STATUS_REPLY;
}

void RTC_ResetForTest(void) {
    std::memset(g_image, 0, sizeof g_image);
    g_mutex = cyg_mutex_t{};
    g_base = 0;
    g_base_us = 0;
    g_write_pending = false;
    g_source_enabled = g_synchronised = g_told = false;
    g_listener = nullptr;
    g_report_timer = nullptr;
}

}  // extern "C"
