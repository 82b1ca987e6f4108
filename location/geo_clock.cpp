// The MMI's received date and time (see the header). Module state belongs
// to the "UIMMI_ENGINE task"; the codecs are pure.
#include "location/geo_clock.h"

#include <ctime>

#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_view_queries.h"
#include "pers/pers_requests.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Turns the clock service's UTC reports into the local date and time on display, and sends the
// user's settings back in UTC. A report is decoded, widened to a full year and kept as received in
// g; ShowLocal then applies the current record's offset and posts a refresh if the result differs.
// The kept UTC values let a changed offset be applied again without a new report. Settings take
// the reverse path, once per radio record. The handlers share g without a lock, so they have to
// run in one task.
constexpr uint32_t kUiDb = 2;
constexpr DB_ParamId kClockCheckEnable = DB_MakeId(kUiDb, 0x26, 0x1B);
constexpr DB_ParamId kTimeFormatDefault = DB_MakeId(kUiDb, 0x26, 0x1C);
constexpr DB_ParamId kTimeDisplayOption = DB_MakeId(kUiDb, 0x26, 0x22);
constexpr uint32_t kFatalNoUiDatabase = 0;
// Comes to 12, which is also the full length of the clock check request, a message without a body.
constexpr uint32_t kBody = sizeof(OS_Message) + 4;  // header and node address block
constexpr uint16_t kYearBase = 2000;
constexpr int32_t kSecondsPerDay = 86400;
constexpr uint32_t kMaxMinutes = 1440;

// Error codes of the date checks.
constexpr uint32_t kErrMonth = 0x78;
constexpr uint32_t kErrDaySkipped = 0xD3;
constexpr uint32_t kErrDayRange = 0xDB;
constexpr uint32_t kErrMonthRange = 0xDC;
constexpr uint32_t kErrWeekday = 0xE3;

// The received pair stays in UTC with the full year, and the display pair holds what was last
// shown. Both are needed because the offset can change between two reports.
struct State {
    GEO_Time received_time;
    GEO_Date received_date;
    bool time_received;
    GEO_Date display_date;
    GEO_Time display_time;
    bool clock_set;
    uint32_t quality;
    bool invalid_notice_given;
    bool periodic_requested;
    bool format_cached;
    // Has a meaning only once format_cached is true.
    uint32_t format;
};

State Initial() {
    State s{};
    s.display_date = GEO_Date{1, 1, 2020, 3};  // a Wednesday
    s.display_time = GEO_Time{12, 0, 0};
    return s;
}

State g = Initial();

const uint8_t* Bytes(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }

// 2000 and 2024 are leap years, 2100 is not.
bool IsLeap(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A heap message to the "PERS task" from and to the local node, sub-address 0.
uint8_t* NewRequest(uint32_t length, uint16_t number) {
    const uint8_t own = OS_GetLocalNodeId();
    return PERS_NewHeapRequest(length, number, PERS_NodeAddress{own, 0, own, 0});
}

void Forward(uint8_t* p) {
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(OS_TASK_PERS, m->number, m);
}

// Time at p (3 bytes), date at p + date_at: day, month, u16 year, u32 weekday.
void PutTimeDate(uint8_t* p, uint32_t date_at, const GEO_Time& t, const GEO_Date& d) {
    // With date_at 4, the value the codecs pass, byte 3 is a gap that stays unwritten. The pair
    // then takes 12 bytes: 3 for the time, the gap, and 8 for the date.
    p[0] = t.hour;
    p[1] = t.minute;
    p[2] = t.second;
    uint8_t* q = p + date_at;
    q[0] = d.day;
    q[1] = d.month;
    be::Put16(q + 2, d.year);
    be::Put32(q + 4, d.weekday);
}

void GetTimeDate(const uint8_t* p, uint32_t date_at, GEO_Time* t, GEO_Date* d) {
    *t = GEO_Time{p[0], p[1], p[2]};
    const uint8_t* q = p + date_at;
    *d = GEO_Date{q[0], q[1], be::Get16(q + 2), be::Get32(q + 4)};
}

// A null message counts as too short, which is how the decoders come to accept one. Longer
// messages pass.
bool LongEnough(const OS_Message* msg, uint32_t length) { return msg != nullptr && msg->length >= length; }

bool OffsetApplies() { return UIMMI_IsCurrentRecordValid(); }
int16_t CurrentOffset() { return static_cast<int16_t>(UIMMI_GetCurrentRecordValue()); }

// Steps 3 to 6 of taking a report: the offset, the comparison, the display.
void ShowLocal(GEO_Time* time, GEO_Date* date) {
    // Without a valid current record the UTC values are shown as they came.
    if (OffsetApplies()) GEO_ApplyTimeOffset(time, date, time, date, CurrentOffset(), 0);
    const GEO_Time& t = g.display_time;
    const GEO_Date& d = g.display_date;
    // t and d refer to the values in g, so the comparison has to come before those are
    // overwritten. The weekday is left out: a change in it alone is stored but posts nothing.
    const bool changed = time->hour != t.hour || time->minute != t.minute || time->second != t.second ||
                         date->day != d.day || date->month != d.month || date->year != d.year;
    g.display_time = *time;
    g.display_date = *date;
    if (changed) OS_PostEvent(OS_TASK_UIMMI_ENGINE, GEO_EVENT_CLOCK_REFRESH, 0);
}

void RequestPeriodicReports() {
    // Mode 1 with 1 second asks for a report every second.
    GEO_RequestClockReport(1, 1);
    g.periodic_requested = true;
}

}  // namespace

extern "C" {

// ---- codecs

void GEO_EncodeClockRequest(const GEO_ClockRequestBody* body, uint8_t* p) {
    be::Put32(p + kBody, body->mode);
    be::Put16(p + kBody + 4, body->seconds);
}

bool GEO_DecodeClockRequest(const OS_Message* msg, GEO_ClockRequestBody* out) {
    *out = GEO_ClockRequestBody{};
    if (!LongEnough(msg, GEO_CLOCK_REQUEST_BYTES)) return false;
    const uint8_t* p = Bytes(msg);
    out->mode = be::Get32(p + kBody);
    out->seconds = be::Get16(p + kBody + 4);
    return true;
}

void GEO_EncodeClockAnswer(const GEO_ClockAnswerBody* body, uint8_t* p) {
    PutTimeDate(p + kBody, 4, body->time, body->date);
    // The time and date fill body bytes 0 to 11, so quality starts at 12 and the valid byte sits
    // at 16.
    be::Put32(p + kBody + 12, body->quality);
    p[kBody + 16] = body->valid;
}

bool GEO_DecodeClockAnswer(const OS_Message* msg, GEO_ClockAnswerBody* out) {
    *out = GEO_ClockAnswerBody{};
    if (!LongEnough(msg, GEO_CLOCK_ANSWER_BYTES)) return false;
    const uint8_t* p = Bytes(msg);
    GetTimeDate(p + kBody, 4, &out->time, &out->date);
    out->quality = be::Get32(p + kBody + 12);
    out->valid = p[kBody + 16];
    return true;
}

void GEO_EncodeClockSet(const GEO_ClockSetBody* body, uint8_t* p) {
    be::Put32(p + kBody, body->kind);
    PutTimeDate(p + kBody + 4, 4, body->time, body->date);
}

bool GEO_DecodeClockSet(const OS_Message* msg, GEO_ClockSetBody* out) {
    *out = GEO_ClockSetBody{};
    if (!LongEnough(msg, GEO_CLOCK_SET_BYTES)) return false;
    const uint8_t* p = Bytes(msg);
    out->kind = be::Get32(p + kBody);
    GetTimeDate(p + kBody + 4, 4, &out->time, &out->date);
    return true;
}

void GEO_EncodeClockSetAnswer(uint8_t result, uint8_t* p) { p[kBody] = result; }

bool GEO_DecodeClockSetAnswer(const OS_Message* msg, uint8_t* result) {
    *result = 0;
    if (!LongEnough(msg, GEO_CLOCK_SET_ANSWER_BYTES)) return false;
    *result = Bytes(msg)[kBody];
    return true;
}

void GEO_EncodeClockCheckReply(uint8_t a, uint8_t b, uint8_t* p) {
    p[kBody] = a;
    p[kBody + 1] = b;
}

bool GEO_DecodeClockCheckReply(const OS_Message* msg, uint8_t* a, uint8_t* b) {
    *a = 0;
    *b = 0;
    if (!LongEnough(msg, GEO_CLOCK_CHECK_REPLY_BYTES)) return false;
    *a = Bytes(msg)[kBody];
    *b = Bytes(msg)[kBody + 1];
    return true;
}

// ---- message handlers

void GEO_HandleTimeUpdate(const OS_Message* msg) {
    GEO_ClockAnswerBody r{};
    if (!GEO_DecodeClockAnswer(msg, &r)) return;
    if (r.valid == 0) {
        // Only the first invalid report posts the unknown event. The time, date and quality of
        // earlier reports are kept.
        if (!g.invalid_notice_given) {
            g.invalid_notice_given = true;
            GEO_ClearClockSet();
        }
        return;
    }
    g.quality = r.quality;
    // Rewrites r in place, first to the full year and then to local time. r is a decoded copy, so
    // the message itself stays as received.
    GEO_SetClock(&r.time, &r.date);
    if (!g.periodic_requested) {
        // local-time information that does not apply: the clock is not known
        if (UIMMI_IsCurrentTimeZoneKnown() && !OffsetApplies()) GEO_ClearClockSet();
        if (!g.periodic_requested) RequestPeriodicReports();
    }
    g.clock_set = true;
}

void GEO_HandleClockSetResult(const OS_Message* msg) {
    uint8_t result = 0;
    if (!GEO_DecodeClockSetAnswer(msg, &result) || result == 0) return;
    // periodic_requested is not checked here: each successful setting sends the request again.
    RequestPeriodicReports();
}

// The reply's two bytes are not read. Its arrival alone triggers a request for one immediate
// report, and mode 0 has no use for the seconds.
void GEO_HandleClockCheckReply(const OS_Message*) { GEO_RequestClockReport(0, 0); }

void GEO_ReapplyTimeOffset(void) {
    if (!OffsetApplies() || !g.time_received) return;
    // Starts from copies of the UTC values, because ShowLocal writes through its pointers.
    // Shifting the displayed time instead would apply an offset on top of the old one.
    GEO_Time t = g.received_time;
    GEO_Date d = g.received_date;
    ShowLocal(&t, &d);
}

// ---- received and displayed values

void GEO_SetClock(GEO_Time* time, GEO_Date* date) {
    // Report year 25 becomes 2025, while a full year passed in would become 4025. The addition
    // comes before the copy into g, so that a later GEO_ReapplyTimeOffset finds the full year
    // there.
    date->year = static_cast<uint16_t>(date->year + kYearBase);
    g.received_time = *time;
    g.received_date = *date;
    g.time_received = true;
    ShowLocal(time, date);
}

void GEO_ClearClockSet(void) {
    // The event goes out on every call, even if the flag was already false. The displayed values
    // are not touched.
    g.clock_set = false;
    OS_PostEvent(OS_TASK_UIMMI_ENGINE, GEO_EVENT_CLOCK_UNKNOWN, 0);
}

uint8_t GEO_IsClockSet(void) { return g.clock_set ? 1 : 0; }
uint32_t GEO_GetClockQuality(void) { return g.quality; }
GEO_Time GEO_GetReceivedTime(void) { return g.received_time; }
GEO_Date GEO_GetReceivedDate(void) { return g.received_date; }
GEO_Date GEO_GetDisplayDate(void) { return g.display_date; }
GEO_ClockTime GEO_GetDisplayTime(void) { return GEO_To12Hour(g.display_time, GEO_GetTimeFormat()); }

// ---- requests

void GEO_RequestClockReport(uint32_t mode, uint16_t seconds) {
    // Checked before a message is allocated, so a refusal leaves nothing to release.
    if (UIMMI_ViewQueryBF() == 0) return;
    uint8_t* p = NewRequest(GEO_CLOCK_REQUEST_BYTES, GEO_MSG_CLOCK_REQUEST);
    const GEO_ClockRequestBody body{mode, seconds};
    GEO_EncodeClockRequest(&body, p);
    Forward(p);
}

void GEO_SendClockSetting(uint32_t kind, const GEO_Time* time, const GEO_Date* date) {
    // every message starts from the values as they are on entry
    const GEO_Time shown_time = g.display_time;
    const GEO_Date shown_date = g.display_date;
    const uint32_t count = UIMMI_GetRadioRecordCount();
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* p = NewRequest(GEO_CLOCK_SET_BYTES, GEO_MSG_CLOCK_SET);
        // A fresh copy for each record: the offset below changes body in place, and the next
        // record may have a different one.
        GEO_ClockSetBody body{kind, *time, *date};
        // The half the user did not set is filled in before the offset is applied, because the
        // shift can cross midnight. 00:30 on 1 March 2025 at +60 minutes is sent as 23:30 on 28
        // February.
        if (kind == GEO_SET_KIND_TIME) body.date = shown_date;
        if (kind == GEO_SET_KIND_DATE) body.time = shown_time;
        const auto index = static_cast<uint8_t>(i);
        if (UIMMI_IsRecordOffsetInForce(index)) {
            GEO_ApplyTimeOffset(&body.time, &body.date, &body.time, &body.date, UIMMI_GetRecordOffset(index), 1);
        }
        // Cut to two digits only after the offset step, which needs the full year for its month
        // lengths. 2025 is sent as 25.
        body.date.year = static_cast<uint16_t>(body.date.year % 100);
        GEO_EncodeClockSet(&body, p);
        Forward(p);
    }
}

void GEO_RequestClockCheck(void) { Forward(NewRequest(GEO_CLOCK_CHECK_BYTES, GEO_MSG_CLOCK_CHECK)); }

void GEO_RequestClockCheckIfEnabled(void) {
    if (!DB_IsLoaded(kUiDb)) SYSERR_Fatal(kFatalNoUiDatabase, kClockCheckEnable, SYSERR_HERE());
    if (DB_ReadParam(nullptr, kClockCheckEnable, 0, 0, 1, 0, 0) != 0) GEO_RequestClockCheck();
}

// ---- arithmetic and conversions

void GEO_ApplyTimeOffset(const GEO_Time* time_in, const GEO_Date* date_in, GEO_Time* time_out, GEO_Date* date_out,
                         int16_t offset, uint8_t subtract) {
    // Works in seconds of the day and carries at most one day, so the offset must lie within 1440
    // minutes either way. 23:30:00 plus 60 minutes is 84600 + 3600 = 88200 seconds, which becomes
    // 1800, or 00:30:00, with step 1.
    int32_t s = static_cast<int32_t>(GEO_SecondsOfDay(*time_in));
    const int32_t d = offset * 60;
    s += subtract != 0 ? -d : d;
    int32_t step = 0;
    if (s >= kSecondsPerDay) {
        s -= kSecondsPerDay;
        step = 1;
    } else if (s < 0) {
        s += kSecondsPerDay;
        step = -1;
    }
    // Both inputs have been read by now and before any output is written, which is what lets them
    // share records.
    GEO_Date date = *date_in;
    *time_out = GEO_TimeFromSeconds(static_cast<uint32_t>(s));
    if (step != 0) {
        date.day = static_cast<uint8_t>(date.day + step);
        // Sunday minus one wraps from 0 to UINT32_MAX and Saturday plus one gives 7.
        // GEO_NormaliseDate turns exactly these two values back into weekdays.
        date.weekday = static_cast<uint32_t>(static_cast<int32_t>(date.weekday) + step);
        GEO_NormaliseDate(&date);
    }
    *date_out = date;
}

uint8_t GEO_MinutesBetween(const GEO_Time* time_a, const GEO_Date* date_a, const GEO_Time* time_b,
                           const GEO_Date* date_b, uint16_t* minutes) {
    auto calendar = [](const GEO_Time* t, const GEO_Date* d) {
        struct tm c{};
        // struct tm counts years from 1900 and months from 0.
        c.tm_year = d->year - 1900;
        c.tm_mon = d->month - 1;
        c.tm_mday = d->day;
        c.tm_hour = t->hour;
        c.tm_min = t->minute;
        c.tm_sec = t->second;
        return static_cast<int64_t>(timegm(&c));  // UTC, whatever the host's zone
    };
    // The sign gives the order, the size the minutes. From 10:00:00 to 09:58:30 is -90 seconds, so
    // *minutes gets 1 and the result is 0.
    const int64_t diff = calendar(time_b, date_b) - calendar(time_a, date_a);
    // Kept in 64 bits until the cap is applied, as narrowing a long span to 16 bits first would
    // wrap it.
    const int64_t m = (diff < 0 ? -diff : diff) / 60;
    *minutes = static_cast<uint16_t>(m > kMaxMinutes ? kMaxMinutes : m);
    return diff >= 0 ? 1 : 0;
}

GEO_ClockTime GEO_To12Hour(GEO_Time time, uint32_t format) {
    GEO_ClockTime r{time.hour, time.minute, time.second, format, 0};
    if (format == GEO_HOURS_12) {
        // Hours 0 and 12 both leave remainder 0 and are shown as 12; half tells them apart, 0 for
        // midnight and 1 for noon. Hour 13 becomes 1 with half 1.
        const uint32_t h = time.hour % 12;
        r.hour = static_cast<uint8_t>(h == 0 ? 12 : h);
        r.half = time.hour > 11 ? 1 : 0;
    }
    return r;
}

GEO_Time GEO_From12Hour(const GEO_ClockTime* time) {
    GEO_Time r{time->hour, time->minute, time->second};
    // The remainder turns 12 into 0 before the half day is added, so 12 am gives 0, 12 pm gives 12
    // and 1 pm gives 13.
    if (time->hour_format == GEO_HOURS_12) r.hour = static_cast<uint8_t>(time->hour % 12 + (time->half == 1 ? 12 : 0));
    return r;
}

uint32_t GEO_GetTimeFormat(void) {
    if (g.format_cached) return g.format;
    uint8_t item[4] = {};
    // If the item cannot be read, the database default is used and cached, but not written to the
    // store.
    g.format = NV_ReadItem(GEO_ITEM_TIME_FORMAT, item, sizeof item) ? be::Get32(item) : GEO_DefaultTimeFormat();
    g.format_cached = true;
    return g.format;
}

void GEO_SetTimeFormat(uint32_t format) {
    // The cache is set before the store is opened, so the new format applies at once even if
    // NV_Begin fails and nothing is saved.
    g.format = format;
    g.format_cached = true;
    if (!NV_Begin()) return;
    uint8_t item[4];
    be::Put32(item, format);
    NV_WriteItem(GEO_ITEM_TIME_FORMAT, item, sizeof item);
    NV_Commit(nullptr);
}

uint32_t GEO_DefaultTimeFormat(void) {
    if (!DB_IsLoaded(kUiDb)) SYSERR_Fatal(kFatalNoUiDatabase, kTimeFormatDefault, SYSERR_HERE());
    // The parameter runs opposite to the GEO_HOURS values: 0 means 12-hour here, while
    // GEO_HOURS_24 is 0.
    return DB_ReadParam(nullptr, kTimeFormatDefault, 0, 0, 16, 0, 0) == 0 ? GEO_HOURS_12 : GEO_HOURS_24;
}

uint16_t GEO_GetTimeDisplayOption(void) {
    if (!DB_IsLoaded(kUiDb)) SYSERR_Fatal(kFatalNoUiDatabase, kTimeDisplayOption, SYSERR_HERE());
    return static_cast<uint16_t>(DB_ReadParam(nullptr, kTimeDisplayOption, 0, 0, 16, 0, 0));
}

uint32_t GEO_MonthLengthTable(uint32_t month) {
    static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February has 28 days here; GEO_DaysInMonth adds the leap day. The range check keeps months 0
    // and 13 from reading outside the table.
    return month >= 1 && month <= 12 ? kDays[month - 1] : 31;
}

uint32_t GEO_DaysInMonth(uint32_t month, uint32_t year) {
    if (month < 1 || month > 12) {
        SYSERR_Report(kErrMonth, SYSERR_HERE(), month, year);
        return 31;
    }
    return month == 2 && IsLeap(year) ? 29 : GEO_MonthLengthTable(month);
}

void GEO_NormaliseDate(GEO_Date* date) {
    // Repairs a single step past either end of a month, as GEO_ApplyTimeOffset leaves it. Day 0 of
    // March 2024 first moves to month 2 and then takes that month's length, 29.
    if (date->day == 0) {
        if (date->month <= 1) {
            date->month = 12;
            date->year = static_cast<uint16_t>(date->year - 1);
        } else {
            date->month = static_cast<uint8_t>(date->month - 1);
        }
        date->day = static_cast<uint8_t>(GEO_DaysInMonth(date->month, date->year));
    } else {
        const uint32_t length = GEO_DaysInMonth(date->month, date->year);
        if (date->day > length) {
            // One past the end is the normal rollover: 32 January becomes 1 February. A larger day
            // is reported but still ends on day 1 of the next month, so the extra days are lost.
            if (date->day != length + 1) SYSERR_Report(kErrDaySkipped, SYSERR_HERE(), date->day, date->month);
            date->day = 1;
            if (date->month >= 12) {
                date->month = 1;
                date->year = static_cast<uint16_t>(date->year + 1);
            } else {
                date->month = static_cast<uint8_t>(date->month + 1);
            }
        }
    }
    // A month still outside 1..12 is reported and left as it is.
    if (date->month < 1 || date->month > 12) {
        SYSERR_Report(kErrMonthRange, SYSERR_HERE(), date->month, date->day);
    } else if (date->day > GEO_DaysInMonth(date->month, date->year)) {
        SYSERR_Report(kErrDayRange, SYSERR_HERE(), date->day, date->month);
    }
    if (date->weekday == 7) {
        date->weekday = 0;
    } else if (date->weekday == UINT32_MAX) {
        date->weekday = 6;
    } else if (date->weekday > 6) {
        // Unlike the two wrapped values, any other bad weekday is kept.
        SYSERR_Report(kErrWeekday, SYSERR_HERE(), date->weekday, 0);
    }
}

uint32_t GEO_SecondsOfDay(GEO_Time time) { return time.hour * 3600u + time.minute * 60u + time.second; }

GEO_Time GEO_TimeFromSeconds(uint32_t seconds) {
    // There is no wrap at midnight: 86400 would give hour 24, so the caller brings the value below
    // one day first.
    return GEO_Time{static_cast<uint8_t>(seconds / 3600), static_cast<uint8_t>(seconds / 60 % 60),
                    static_cast<uint8_t>(seconds % 60)};
}

// ---- the screen's names

void GEO_GetClockTime(GEO_ClockTime* out) {
    if (out != nullptr) *out = GEO_GetDisplayTime();
}

void GEO_GetClockDate(GEO_ClockDate* out) {
    if (out != nullptr) *out = GEO_GetDisplayDate();
}

void GEO_RequestClockSet(uint32_t mode, const GEO_ClockTime* time, const GEO_ClockDate* date) {
    uint32_t kind;
    switch (mode) {
        case GEO_SET_TIME: kind = GEO_SET_KIND_TIME; break;
        case GEO_SET_DATE: kind = GEO_SET_KIND_DATE; break;
        case GEO_SET_DATE_AND_TIME: kind = GEO_SET_KIND_BOTH; break;
        // Has to leave here, since kind has no value for an unknown mode.
        default: return;
    }
    // The time is required even for a date-only setting. The date may be null only when the time
    // alone is set, and the displayed date then takes its place.
    if (time == nullptr || (kind != GEO_SET_KIND_TIME && date == nullptr)) return;
    GEO_Time t = GEO_From12Hour(time);
    t.second = 0;  // seconds start again at 0
    const GEO_Date d = date != nullptr ? *date : g.display_date;
    GEO_SendClockSetting(kind, &t, &d);
}

void GEO_ConvertTime(const GEO_ClockTime* time, GEO_ClockTime* out) {
    if (time == nullptr || out == nullptr) return;
    // Converted into a local first, so time and out may be the same record.
    const GEO_Time t = GEO_From12Hour(time);
    *out = GEO_ClockTime{t.hour, t.minute, t.second, GEO_HOURS_24, 0};
}

uint32_t GEO_GetClockNotice(void) { return 0; }
void GEO_SetHourFormat(uint32_t format) { GEO_SetTimeFormat(format); }
uint32_t GEO_GetHourFormat(void) { return GEO_GetTimeFormat(); }
void GEO_StartLocationDisplay(void) { GEO_RequestClockCheckIfEnabled(); }

// Also drops the cached format, so the next query reads the store again.
void GEO_ClockResetForTest(void) { g = Initial(); }

}  // extern "C"
