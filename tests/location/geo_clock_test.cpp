// The MMI's received date and time: the offset arithmetic across day, month
// and year ends, the 12-hour forms, the minutes between two instants, the
// clock reports with their events and requests, the clock settings per
// radio view record, the start chain and the time format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <utility>
#include <string>
#include <vector>

#include "location/geo_clock.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_view_queries.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/ui_default_db.h"
#include "tests/mmi/uimmi_switch_support.h"

namespace geo_clock_test {

namespace {

using switchtest::Bytes;

// The number is kept beside the whole message, so a test can check which request went out and then
// also its size and its decoded body.
struct Sent {
    uint16_t number;
    Bytes bytes;
};

// The clock requests sent to the "PERS task" (the records' own requests left out).
std::vector<Sent> ToPers() {
    // The tests count on each call returning only what was sent since the last one. That is why
    // some call it just to discard earlier requests before the step they check.
    std::vector<Sent> out;
    for (Bytes& m : switchtest::SentToPers()) {
        const uint16_t n = perstest::Number(m);
        if (n == GEO_MSG_CLOCK_REQUEST || n == GEO_MSG_CLOCK_SET || n == GEO_MSG_CLOCK_CHECK) out.push_back({n, m});
    }
    return out;
}

// Reduces the messages waiting for the engine task to their numbers, in the order they arrived.
// Like ToPers it is used as a drain: an empty result means no event since the last call.
std::vector<uint16_t> Events() {
    std::vector<uint16_t> out;
    for (const Bytes& m : perstest::Take(OS_TASK_UIMMI_ENGINE)) out.push_back(perstest::Number(m));
    return out;
}

// Codes are listed from index 0 upwards, so a comparison with an expected list checks the order of
// the reports as well as their number.
std::vector<uint32_t> ReportCodes() {
    std::vector<uint32_t> out;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) out.push_back(SYSERR_RecentAt(i)->code);
    return out;
}

// A board with the local radio's record on display, the clock at start and
// database 2 of the default configuration with the replacements.
void OnClock(std::function<void()> body, const uidbtest::Replacements& replace = {}) {
    // The lambda given to OnView captures nothing, so the body reaches it through this static.
    // Each call overwrites it, which means a body must not call OnClock itself.
    static std::function<void()> b;
    b = std::move(body);
    // Declared before OnView so that the replaced database outlives the body and both resets.
    const uidbtest::DefaultUi db(replace);
    // The clock and the view queries are reset before the record is added, so the body starts from
    // the start values, and again afterwards, so that no clock state reaches the next test.
    switchtest::OnView(0, [] {
        GEO_ClockResetForTest();
        UIMMI_ViewQueriesResetForTest();
        switchtest::AddRecord(switchtest::kSlotNode8, true);
        b();
        GEO_ClockResetForTest();
        UIMMI_ViewQueriesResetForTest();
    });
}

// A message from the node's radio, handed to the MMI as the "PERS task" would.
void Feed(Bytes m) { UIMMI_FilterSignal(switchtest::AsMsg(m)); }

// Only the valid flag varies; the quality is GEO_QUALITY_SET even in an invalid report. The year
// goes in as two digits: a report with 24 is read back as 2024.
Bytes Report(GEO_Time t, GEO_Date d, uint8_t valid, uint8_t node = switchtest::kNode8) {
    Bytes m = switchtest::Msg(GEO_MSG_CLOCK_ANSWER, GEO_CLOCK_ANSWER_BYTES, node);
    const GEO_ClockAnswerBody body{t, d, GEO_QUALITY_SET, valid};
    GEO_EncodeClockAnswer(&body, m.data());
    return m;
}

// With 1 the record allows clock requests, and the MMI answers by sending one itself. Tests that
// are not about that request have to drain it with ToPers.
Bytes CheckReply(uint8_t a) {
    Bytes m = switchtest::Msg(GEO_MSG_CLOCK_CHECK_REPLY, GEO_CLOCK_CHECK_REPLY_BYTES, switchtest::kNode8);
    GEO_EncodeClockCheckReply(a, 0, m.data());
    return m;
}

// 0x1D47 for the node's record: offset in force (kind and flag bit 0) or
// known but not in force (flag 2), with the offset in minutes.
Bytes OffsetChanged(bool in_force, int16_t minutes, uint8_t node = switchtest::kNode8) {
    Bytes m = switchtest::Msg(GEO_MSG_TIME_OFFSET_CHANGED, 40, node);
    m[12] = 1;
    m[13] = in_force ? 1 : 2;
    // The cast keeps a negative offset as its two's complement: -90 is stored as 0xFFA6.
    switchtest::Put16(m, 30, static_cast<uint16_t>(minutes));
    return m;
}

// An EXPECT is used because ASSERT macros cannot stand in a function that returns a value. The
// body starts zeroed, so a failed decode does not hand uninitialised fields to the caller's
// checks.
GEO_ClockRequestBody RequestOf(const Sent& s) {
    GEO_ClockRequestBody r{};
    EXPECT_TRUE(GEO_DecodeClockRequest(perstest::Msg(s.bytes), &r));
    return r;
}

void ExpectTime(const GEO_Time& t, uint8_t h, uint8_t m, uint8_t s, const std::string& what) {
    EXPECT_EQ(t.hour, h) << what;
    EXPECT_EQ(t.minute, m) << what;
    EXPECT_EQ(t.second, s) << what;
}

// The weekday is not compared here; tests that depend on it check it on their own.
void ExpectDate(const GEO_Date& d, uint8_t day, uint8_t month, uint16_t year, const std::string& what) {
    EXPECT_EQ(d.day, day) << what;
    EXPECT_EQ(d.month, month) << what;
    EXPECT_EQ(d.year, year) << what;
}

// The sign of the offset and the subtract flag both set the direction: -30 with subtract 0 goes
// back half an hour, and 90 with subtract 1 takes 10:15 to 8:45. Weekdays run from 0 for Sunday to
// 6 for Saturday and must wrap both ways when the day changes. The February cases cover the leap
// rule: 2000 and 2024 have a 29th, 2023 and 2100 do not.
TEST(GeoClock, OffsetsCrossDayMonthAndYearEnds) {
    struct Case {
        const char* what;
        GEO_Time time;
        GEO_Date date;
        int16_t offset;
        uint8_t subtract;
        GEO_Time out_time;
        GEO_Date out_date;
    };
    const Case cases[] = {
        {"new year", {23, 30, 0}, {31, 12, 2024, 2}, 60, 0, {0, 30, 0}, {1, 1, 2025, 3}},
        {"midnight", {23, 0, 0}, {14, 6, 2024, 5}, 60, 0, {0, 0, 0}, {15, 6, 2024, 6}},
        {"leap 2024", {0, 10, 0}, {1, 3, 2024, 5}, -30, 0, {23, 40, 0}, {29, 2, 2024, 4}},
        {"common 2023", {0, 10, 0}, {1, 3, 2023, 3}, -30, 0, {23, 40, 0}, {28, 2, 2023, 2}},
        {"century 2100", {0, 10, 0}, {1, 3, 2100, 1}, -30, 0, {23, 40, 0}, {28, 2, 2100, 0}},
        {"400 years 2000", {0, 10, 0}, {1, 3, 2000, 3}, -30, 0, {23, 40, 0}, {29, 2, 2000, 2}},
        {"Sunday back to Saturday", {0, 0, 5}, {7, 1, 2024, 0}, 1, 1, {23, 59, 5}, {6, 1, 2024, 6}},
        {"Saturday on to Sunday", {23, 59, 59}, {6, 1, 2024, 6}, 1, 0, {0, 0, 59}, {7, 1, 2024, 0}},
        {"same day, subtracted", {10, 15, 5}, {14, 6, 2024, 5}, 90, 1, {8, 45, 5}, {14, 6, 2024, 5}},
        {"old year", {0, 0, 0}, {1, 1, 2025, 3}, 1, 1, {23, 59, 0}, {31, 12, 2024, 2}},
    };
    // A fatal error inside the body comes back in the result, so it is checked after the run.
    const auto r = drvtest::OnBoard([&cases] {
        SYSERR_ResetForTest();
        for (const Case& c : cases) {
            GEO_Time t{};
            GEO_Date d{};
            GEO_ApplyTimeOffset(&c.time, &c.date, &t, &d, c.offset, c.subtract);
            ExpectTime(t, c.out_time.hour, c.out_time.minute, c.out_time.second, c.what);
            ExpectDate(d, c.out_date.day, c.out_date.month, c.out_date.year, c.what);
            EXPECT_EQ(d.weekday, c.out_date.weekday) << c.what;
            // in and out may be the same records
            GEO_Time same_t = c.time;
            GEO_Date same_d = c.date;
            // Fails if the function writes an output field before it has finished reading the
            // inputs. The result is compared with the one from separate records just above.
            GEO_ApplyTimeOffset(&same_t, &same_d, &same_t, &same_d, c.offset, c.subtract);
            ExpectTime(same_t, t.hour, t.minute, t.second, std::string(c.what) + " in place");
            ExpectDate(same_d, d.day, d.month, d.year, std::string(c.what) + " in place");
        }
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// Days past the end are not carried over: 32 January and 33 January both become 1 February, but
// only the second is reported. Weekday 7 is quietly turned into 0, while 9 is reported and left as
// it is. Month 13 also stays unchanged, with two reports. Day 0 steps back to the last day of the
// month before, here into the old year, and the weekday does not move with it.
TEST(GeoClock, DateChecksReportAndCarryOn) {
    struct Case {
        const char* what;
        GEO_Date in;
        GEO_Date out;
        std::vector<uint32_t> codes;
    };
    const std::vector<Case> cases = {
        {"one past the end", {32, 1, 2024, 1}, {1, 2, 2024, 1}, {}},
        {"two past the end", {33, 1, 2024, 1}, {1, 2, 2024, 1}, {0xD3}},
        {"weekday 7", {10, 1, 2024, 7}, {10, 1, 2024, 0}, {}},
        {"weekday 9", {10, 1, 2024, 9}, {10, 1, 2024, 9}, {0xE3}},
        {"month 13", {10, 13, 2024, 1}, {10, 13, 2024, 1}, {0x78, 0xDC}},
        {"day 0 of January", {0, 1, 2024, 1}, {31, 12, 2023, 1}, {}},
    };
    const auto r = drvtest::OnBoard([&cases] {
        for (const Case& c : cases) {
            // Reset for each case, so that the codes compared below belong to this date alone.
            SYSERR_ResetForTest();
            GEO_Date d = c.in;
            GEO_NormaliseDate(&d);
            ExpectDate(d, c.out.day, c.out.month, c.out.year, c.what);
            EXPECT_EQ(d.weekday, c.out.weekday) << c.what;
            EXPECT_EQ(ReportCodes(), c.codes) << c.what;
        }
        SYSERR_ResetForTest();
        EXPECT_EQ(GEO_DaysInMonth(2, 2024), 29u);
        // 1900 divides by 100 but not by 400, so it is a common year.
        EXPECT_EQ(GEO_DaysInMonth(2, 1900), 28u);
        // Month 0 is out of range: it is reported and still gives 31, so callers get a usable
        // length. The single code expected next also shows that the two valid months reported
        // nothing.
        EXPECT_EQ(GEO_DaysInMonth(0, 2024), 31u);
        EXPECT_EQ(ReportCodes(), std::vector<uint32_t>{0x78});
    });
    EXPECT_FALSE(r.fatal);
}

// Midnight and noon are both shown as 12 and differ only in the half: 0:15 gives 12 with half 0,
// 12:15 gives 12 with half 1. The unknown format 7 acts like the 24-hour form, so hour 0 stays 0.
TEST(GeoClock, TwelveHourForms) {
    struct Case {
        GEO_Time time;
        uint32_t format;
        uint8_t hour;
        uint32_t pm;
    };
    const Case cases[] = {
        {{0, 15, 0}, GEO_HOURS_12, 12, 0}, {{12, 15, 0}, GEO_HOURS_12, 12, 1}, {{13, 5, 0}, GEO_HOURS_12, 1, 1},
        {{11, 59, 0}, GEO_HOURS_12, 11, 0}, {{13, 5, 0}, GEO_HOURS_24, 13, 0}, {{0, 15, 0}, 7, 0, 0},
    };
    for (const Case& c : cases) {
        const GEO_ClockTime t = GEO_To12Hour(c.time, c.format);
        const std::string what = std::to_string(c.time.hour) + " format " + std::to_string(c.format);
        EXPECT_EQ(t.hour, c.hour) << what;
        EXPECT_EQ(t.minute, c.time.minute) << what;
        EXPECT_EQ(t.half, c.pm) << what;
        EXPECT_EQ(t.hour_format, c.format) << what;
        // The way back relies on the half and the format stored in the result: 12 with half 0 must
        // return to 0, and 12 with half 1 to 12.
        EXPECT_EQ(GEO_From12Hour(&t).hour, c.time.hour) << what << ": back";
    }
}

// The result is a count of whole minutes without a sign, and the return value gives the direction:
// 1 when the second instant is the same or later, 0 when it is earlier.
TEST(GeoClock, MinutesBetweenCountsInUtcAndCaps) {
    // a host zone with a daylight-saving change between the instants
    const char* old = std::getenv("TZ");
    // Copied because the setenv below may invalidate the pointer from getenv. Afterwards the
    // pointer serves only to tell whether the variable was set.
    const std::string saved = old != nullptr ? old : "";
    setenv("TZ", "Europe/London", 1);
    // Makes the C library take up the changed zone; the same is needed after restoring it.
    tzset();
    struct Case {
        GEO_Time ta;
        GEO_Date da;
        GEO_Time tb;
        GEO_Date db;
        uint16_t minutes;
        uint8_t forward;
    };
    // Two days apart is 2880 minutes, capped at 1440. On 31 March 2024 London clocks jump from
    // 1:00 to 2:00, so 0:30 to 2:30 would be 60 minutes in local time but must be 120. In the
    // third case 59 minutes and 59 seconds count as 59.
    const Case cases[] = {
        {{10, 0, 0}, {1, 3, 2024, 5}, {10, 0, 0}, {3, 3, 2024, 0}, 1440, 1},
        {{0, 30, 0}, {31, 3, 2024, 0}, {2, 30, 0}, {31, 3, 2024, 0}, 120, 1},
        {{23, 30, 0}, {31, 12, 2024, 2}, {0, 29, 59}, {1, 1, 2025, 3}, 59, 1},
        {{10, 0, 0}, {2, 3, 2024, 6}, {9, 0, 0}, {2, 3, 2024, 6}, 60, 0},
        {{10, 0, 0}, {2, 3, 2024, 6}, {10, 0, 0}, {2, 3, 2024, 6}, 0, 1},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so an output left unwritten is noticed, above all in
        // the case that expects 0.
        uint16_t m = 0xFFFF;
        EXPECT_EQ(GEO_MinutesBetween(&c.ta, &c.da, &c.tb, &c.db, &m), c.forward) << c.minutes;
        EXPECT_EQ(m, c.minutes);
    }
    // The checks above are EXPECTs, so a failing case still reaches this point and later tests get
    // their zone back.
    if (old != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(GeoClock, ReportsSetTheClockAndAskForReportsOnce) {
    OnClock([] {
        // Before any report the display already has a full date and time, 1 January 2020 at 12:00,
        // so only GEO_IsClockSet tells that it is not real.
        EXPECT_EQ(GEO_IsClockSet(), 0);
        ExpectDate(GEO_GetDisplayDate(), 1, 1, 2020, "at start");
        EXPECT_EQ(GEO_GetDisplayDate().weekday, 3u);
        EXPECT_EQ(GEO_GetDisplayTime().hour, 12);
        Feed(CheckReply(1));  // the record allows clock requests
        (void)ToPers();

        Feed(Report({9, 5, 7}, {2, 3, 24, 6}, 1));
        EXPECT_EQ(GEO_IsClockSet(), 1);
        EXPECT_EQ(GEO_GetClockQuality(), GEO_QUALITY_SET);
        ExpectDate(GEO_GetReceivedDate(), 2, 3, 2024, "received");
        ExpectDate(GEO_GetDisplayDate(), 2, 3, 2024, "shown");
        EXPECT_EQ(Events(), std::vector<uint16_t>{GEO_EVENT_CLOCK_REFRESH});
        auto sent = ToPers();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].number, GEO_MSG_CLOCK_REQUEST);
        EXPECT_EQ(sent[0].bytes.size(), GEO_CLOCK_REQUEST_BYTES);
        EXPECT_EQ(RequestOf(sent[0]).mode, 1u);
        EXPECT_EQ(RequestOf(sent[0]).seconds, 1u);

        // the same values, or only another weekday: no event, no request
        Feed(Report({9, 5, 7}, {2, 3, 24, 6}, 1));
        Feed(Report({9, 5, 7}, {2, 3, 24, 4}, 1));
        EXPECT_TRUE(Events().empty());
        // One second later is a change, so the event comes again. The request does not: the empty
        // ToPers below covers all three reports since the last drain.
        Feed(Report({9, 5, 8}, {2, 3, 24, 6}, 1));
        EXPECT_EQ(Events(), std::vector<uint16_t>{GEO_EVENT_CLOCK_REFRESH});
        EXPECT_TRUE(ToPers().empty());
    });
}

TEST(GeoClock, OnlyTheFirstInvalidReportForgetsTheClock) {
    OnClock([] {
        // No valid report has come yet, so this one raises the unknown event.
        Feed(Report({9, 5, 7}, {2, 3, 24, 6}, 0));
        EXPECT_EQ(Events(), std::vector<uint16_t>{GEO_EVENT_CLOCK_UNKNOWN});
        Feed(Report({9, 5, 7}, {2, 3, 24, 6}, 1));
        EXPECT_EQ(GEO_IsClockSet(), 1);
        (void)Events();
        // The same invalid report after a valid one raises no event and leaves the clock set.
        Feed(Report({9, 5, 7}, {2, 3, 24, 6}, 0));
        EXPECT_TRUE(Events().empty());
        EXPECT_EQ(GEO_IsClockSet(), 1);
        // without clock requests allowed nothing went to the clock service
        EXPECT_TRUE(ToPers().empty());
    });
}

TEST(GeoClock, TheRecordsOffsetShapesTheShownTime) {
    OnClock([] {
        // Fed before the report, so that 23:30 on 31 December is shown as 0:30 on 1 January 2025
        // while the received values stay as they came.
        Feed(OffsetChanged(true, 60));
        Feed(Report({23, 30, 0}, {31, 12, 24, 2}, 1));
        ExpectTime(GEO_GetReceivedTime(), 23, 30, 0, "received");
        ExpectDate(GEO_GetDisplayDate(), 1, 1, 2025, "shown");
        EXPECT_EQ(GEO_GetDisplayDate().weekday, 3u);
        EXPECT_EQ(GEO_GetDisplayTime().minute, 30);
        (void)Events();

        // a new offset recomputes from the received values (year kept)
        Feed(OffsetChanged(true, -90));
        ExpectTime(GEO_GetReceivedTime(), 23, 30, 0, "received again");
        ExpectDate(GEO_GetReceivedDate(), 31, 12, 2024, "received again");
        ExpectDate(GEO_GetDisplayDate(), 31, 12, 2024, "shown again");
        // 23:30 less 90 minutes is 22:00. Working from the shown 0:30 instead would give 23:00.
        // The hour reads 22 because the default database selects the 24-hour format.
        EXPECT_EQ(GEO_GetDisplayTime().hour, 22);
        EXPECT_EQ(Events(), std::vector<uint16_t>{GEO_EVENT_CLOCK_REFRESH});
    });
}

TEST(GeoClock, AZoneKnownButNotInForceLeavesTheClockUnknownFirst) {
    OnClock([] {
        Feed(OffsetChanged(false, 60));
        Feed(Report({8, 0, 0}, {2, 3, 24, 6}, 1));
        EXPECT_EQ(GEO_GetDisplayTime().hour, 8) << "no offset in force";
        // The order matters: the refresh comes first, then the unknown event for the zone that is
        // not in force.
        EXPECT_EQ(Events(), (std::vector<uint16_t>{GEO_EVENT_CLOCK_REFRESH, GEO_EVENT_CLOCK_UNKNOWN}));
        EXPECT_EQ(GEO_IsClockSet(), 1) << "the report itself sets the clock";
    });
}

TEST(GeoClock, SettingsGoOutPerRecordInUtc) {
    OnClock([] {
        switchtest::AddRecord(switchtest::kSlotNode9, false);
        Feed(OffsetChanged(true, 60));
        // The second record has no offset in force, so its message carries the caller's values
        // unshifted and shows the conversion is made for each record by itself.
        Feed(OffsetChanged(false, 0, switchtest::kNode9));
        const GEO_Time t{0, 20, 0};
        const GEO_Date d{1, 1, 2025, 3};
        GEO_SendClockSetting(GEO_SET_KIND_BOTH, &t, &d);
        const auto sent = ToPers();
        ASSERT_EQ(sent.size(), 2u);
        GEO_ClockSetBody a{}, b{};
        ASSERT_TRUE(GEO_DecodeClockSet(perstest::Msg(sent[0].bytes), &a));
        ASSERT_TRUE(GEO_DecodeClockSet(perstest::Msg(sent[1].bytes), &b));
        EXPECT_EQ(sent[0].number, GEO_MSG_CLOCK_SET);
        EXPECT_EQ(sent[0].bytes.size(), GEO_CLOCK_SET_BYTES);
        EXPECT_EQ(a.kind, GEO_SET_KIND_BOTH);
        // 0:20 on 1 January less the 60 minutes is 23:20 on 31 December, so day, month, year and
        // weekday all have to follow.
        ExpectTime(a.time, 23, 20, 0, "record 0, 60 minutes east");
        ExpectDate(a.date, 31, 12, 24, "record 0, year since 2000");
        EXPECT_EQ(a.date.weekday, 2u);
        ExpectTime(b.time, 0, 20, 0, "record 1, no offset");
        ExpectDate(b.date, 1, 1, 25, "record 1");
        EXPECT_EQ(d.year, 2025) << "the caller's record is only read";

        // kind 0 takes the shown date, kind 1 the shown time
        GEO_SendClockSetting(GEO_SET_KIND_TIME, &t, &d);
        auto kind0 = ToPers();
        ASSERT_EQ(kind0.size(), 2u);
        // The second record is read because without an offset its fields equal the source values.
        // No report was fed, so the shown date is still the start date, sent as year 20.
        ASSERT_TRUE(GEO_DecodeClockSet(perstest::Msg(kind0[1].bytes), &b));
        ExpectDate(b.date, 1, 1, 20, "shown date");
        GEO_SendClockSetting(GEO_SET_KIND_DATE, &t, &d);
        auto kind1 = ToPers();
        ASSERT_EQ(kind1.size(), 2u);
        ASSERT_TRUE(GEO_DecodeClockSet(perstest::Msg(kind1[1].bytes), &b));
        ExpectTime(b.time, 12, 0, 0, "shown time");
        ExpectDate(b.date, 1, 1, 25, "the caller's date");
    });
}

// Each step is set off by the answer to the one before: the start sends a check, an allowing reply
// brings a request with mode 0, and the first valid report brings one with mode 1 and seconds 1.
// With the database entry at 0 the chain never starts.
TEST(GeoClock, StartChainAndSettingResult) {
    for (const uint32_t enabled : {0u, 1u}) {
        OnClock([enabled] {
            GEO_StartLocationDisplay();
            auto sent = ToPers();
            if (enabled == 0) {
                EXPECT_TRUE(sent.empty());
                // Leaves only this body; OnClock still does its resets and the loop goes on to the
                // enabled run.
                return;
            }
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].number, GEO_MSG_CLOCK_CHECK);
            EXPECT_EQ(sent[0].bytes.size(), GEO_CLOCK_CHECK_BYTES);

            Feed(CheckReply(1));
            sent = ToPers();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].number, GEO_MSG_CLOCK_REQUEST);
            EXPECT_EQ(RequestOf(sent[0]).mode, 0u);
            EXPECT_EQ(RequestOf(sent[0]).seconds, 0u);
            Feed(Report({9, 5, 7}, {2, 3, 24, 6}, 1));
            sent = ToPers();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(RequestOf(sent[0]).mode, 1u);
            EXPECT_EQ(RequestOf(sent[0]).seconds, 1u);

            // a setting result: 0 asks nothing, 1 asks for reports each second
            for (const uint8_t result : {uint8_t{0}, uint8_t{1}}) {
                Bytes m = switchtest::Msg(GEO_MSG_CLOCK_SET_ANSWER, GEO_CLOCK_SET_ANSWER_BYTES, switchtest::kNode8);
                GEO_EncodeClockSetAnswer(result, m.data());
                Feed(m);
                // The result doubles as the expected number of requests, none for 0 and one for 1.
                EXPECT_EQ(ToPers().size(), result) << int{result};
            }
        }, {{"0x02261B = 1", "0x02261B = " + std::to_string(enabled)}});
    }
}

TEST(GeoClock, WithoutTheUserInterfaceDatabaseTheClockCheckStops) {
    // Runs on a bare board without OnClock, so no database is there when the check looks up
    // whether it is enabled, and that ends in a fatal error.
    const auto r = drvtest::OnBoard([] { GEO_RequestClockCheckIfEnabled(); });
    EXPECT_TRUE(r.fatal);
}

TEST(GeoClock, TimeFormatDefaultsFromTheDatabaseAndPersists) {
    for (const uint32_t db_value : {0u, 1u}) {
        OnClock([db_value] {
            EXPECT_EQ(GEO_DefaultTimeFormat(), db_value == 0 ? GEO_HOURS_12 : GEO_HOURS_24);
            EXPECT_EQ(GEO_GetTimeFormat(), GEO_DefaultTimeFormat());
            // The opposite of the default, so that a read which fell back to the database after
            // the reset would fail.
            const uint32_t other = db_value == 0 ? GEO_HOURS_24 : GEO_HOURS_12;
            GEO_SetTimeFormat(other);
            GEO_ClockResetForTest();  // the cache goes; settings item 105 stays
            EXPECT_EQ(GEO_GetTimeFormat(), other);
            // 00:15 in the 12-hour format
            GEO_SetTimeFormat(GEO_HOURS_12);
            // The format was just set to 12 hours in both runs, so 0:15 must be shown as 12 in the
            // first half of the day whatever the database default.
            Feed(Report({0, 15, 0}, {2, 3, 24, 6}, 1));
            const GEO_ClockTime t = GEO_GetDisplayTime();
            EXPECT_EQ(t.hour, 12);
            EXPECT_EQ(t.half, 0u);
        }, {{"0x02261C = 1", "0x02261C = " + std::to_string(db_value)}});
    }
}

}  // namespace

}  // namespace geo_clock_test
