// Clock and date services of the MMI (see the header). The clock set request
// carries big-endian fields after the node address block, as the "PERS
// task"'s clock service reads them.
#include "location/geo_clock.h"

#include <ctime>

#include "drivers/rtc.h"
#include "pers/pers_requests.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kUiDb = 2;
constexpr DB_ParamId kTimeDisplayOption = DB_MakeId(kUiDb, 0x26, 0x22);
constexpr DB_ParamId kTwentyFourHours = DB_MakeId(kUiDb, 0x26, 0x1C);
constexpr uint32_t kFormatFromDatabase = 0xFFFFFFFF;
constexpr uint32_t kFatalNoUiDatabase = 0;
constexpr uint32_t kBody = sizeof(OS_Message) + 4;
constexpr uint16_t kFirstYear = 2000;

uint32_t g_hour_format = kFormatFromDatabase;

bool ReadCalendar(struct tm* t) { return IO_GetTime(t) != -1 && IO_IsValidDate(t); }

bool IsLeap(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

extern "C" {

uint8_t GEO_IsClockSet(void) {
    struct tm t{};
    return ReadCalendar(&t) ? 1 : 0;
}

void GEO_GetClockTime(GEO_ClockTime* out) {
    if (out == nullptr) return;
    struct tm t{};
    if (!ReadCalendar(&t)) t = tm{};
    *out = GEO_ClockTime{};
    out->hour_format = GEO_GetHourFormat();
    out->minute = static_cast<uint8_t>(t.tm_min);
    out->second = static_cast<uint8_t>(t.tm_sec);
    const auto hour = static_cast<uint8_t>(t.tm_hour);
    if (out->hour_format == GEO_HOURS_12) {
        out->half = hour >= 12 ? 1 : 0;
        out->hour = static_cast<uint8_t>(hour % 12 == 0 ? 12 : hour % 12);
    } else {
        out->hour = hour;
    }
}

void GEO_GetClockDate(GEO_ClockDate* out) {
    if (out == nullptr) return;
    struct tm t{};
    *out = GEO_ClockDate{1, 1, kFirstYear, 0};
    if (!ReadCalendar(&t)) return;
    out->day = static_cast<uint8_t>(t.tm_mday);
    out->month = static_cast<uint8_t>(t.tm_mon + 1);
    out->year = static_cast<uint16_t>(t.tm_year + 1900);
    out->weekday = static_cast<uint32_t>(t.tm_wday);
}

uint32_t GEO_GetClockNotice(void) { return 0; }

void GEO_SetHourFormat(uint32_t format) { g_hour_format = format == GEO_HOURS_12 ? GEO_HOURS_12 : GEO_HOURS_24; }

uint32_t GEO_GetHourFormat(void) {
    if (g_hour_format != kFormatFromDatabase) return g_hour_format;
    // database 2's 24-hour clock flag; without database 2 the 24-hour clock
    if (!DB_IsLoaded(kUiDb)) return GEO_HOURS_24;
    return DB_ReadParam(nullptr, kTwentyFourHours, 0, 0, 1, 0, 0) != 0 ? GEO_HOURS_24 : GEO_HOURS_12;
}

void GEO_ConvertTime(const GEO_ClockTime* time, GEO_ClockTime* out) {
    if (time == nullptr || out == nullptr) return;
    GEO_ClockTime t = *time;
    if (t.hour_format == GEO_HOURS_12) {
        const uint32_t base = t.hour % 12;  // 12 o'clock starts its half
        t.hour = static_cast<uint8_t>(base + (t.half == 1 ? 12 : 0));
        t.hour_format = GEO_HOURS_24;
        t.half = 0;
    }
    *out = t;
}

uint32_t GEO_DaysInMonth(uint32_t month, uint32_t year) {
    static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

void GEO_RequestClockSet(uint32_t mode, const GEO_ClockTime* time, const GEO_ClockDate* date) {
    uint32_t what;
    switch (mode) {
        case GEO_SET_TIME: what = 0; break;
        case GEO_SET_DATE: what = 1; break;
        case GEO_SET_DATE_AND_TIME: what = 2; break;
        default: return;
    }
    if (time == nullptr || (what != 0 && date == nullptr)) return;
    GEO_ClockTime t{};
    GEO_ConvertTime(time, &t);
    const uint8_t own = OS_GetLocalNodeId();
    uint8_t* p = PERS_NewHeapRequest(GEO_CLOCK_SET_BYTES, GEO_MSG_CLOCK_SET, PERS_NodeAddress{own, 0, own, 0});
    be::Put32(p + kBody, what);
    uint8_t* f = p + kBody + 4;
    f[0] = t.hour;
    f[1] = t.minute;
    f[2] = 0;  // seconds start again at 0
    if (date != nullptr) {
        f[4] = date->day;
        f[5] = date->month;
        be::Put16(f + 6, static_cast<uint16_t>(date->year >= kFirstYear ? date->year - kFirstYear : 0));
        be::Put32(f + 8, date->weekday);
    }
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(OS_TASK_PERS, m->number, m);
}

uint32_t GEO_GetTimeDisplayOption(void) {
    if (!DB_IsLoaded(kUiDb)) SYSERR_Fatal(kFatalNoUiDatabase, kTimeDisplayOption, SYSERR_HERE());
    return DB_ReadParam(nullptr, kTimeDisplayOption, 0, 0, 8, 0, 0);
}

void GEO_HandleTimeUpdate(const OS_Message* msg) {
    constexpr uint32_t kValidAt = kBody + 16;
    if (msg == nullptr || msg->length <= kValidAt) return;
    if (reinterpret_cast<const uint8_t*>(msg)[kValidAt] == 0) return;
    OS_PostEvent(OS_TASK_UIMMI_ENGINE, GEO_EVENT_CLOCK_REFRESH, 0);
}

void GEO_ClockResetForTest(void) { g_hour_format = kFormatFromDatabase; }

}  // extern "C"
