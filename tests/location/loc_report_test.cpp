// The periodic position report: its schedule (attempt limit, a period that
// ends during a request, interval 0, the position link's start and stop)
// and the BCD position body (goldens of the short, long and extended forms).
#include "location/loc_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pers/pers_revert_reports.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi_screens/lists/dir_db_support.h"

namespace loc_report_test {

namespace {

using Bytes = std::vector<uint8_t>;

// 12:34:56, 51°28.1234' N, 0°07.5678' W, 12 knots, course 275.3, altitude
// 1234 m, magnetic variation 3.5.
LOC_PositionRecord Fix(uint32_t fix_state = GPS_FIX_VALID) {
    LOC_PositionRecord r{};
    GPS_Position& p = r.position;
    p.fix_state = fix_state;
    p.utc_hour = 12;
    p.utc_minute = 34;
    p.utc_second = 56;
    p.lat_degrees = 51;
    p.lat_minutes = 28;
    p.lat_minute_fraction = 1234;
    p.lat_hemisphere = GPS_HEMISPHERE_NORTH;
    p.lon_degrees = 0;
    p.lon_minutes = 7;
    p.lon_minute_fraction = 5678;
    p.lon_hemisphere = GPS_HEMISPHERE_WEST;
    p.speed_knots = 12;
    p.course_degrees = 275;
    p.course_tenths = 3;
    p.altitude_m = 1234;
    p.variation_degrees = 3;
    p.variation_tenths = 5;
    return r;
}

Bytes Encode(const LOC_PositionRecord& r, uint32_t length, bool extended = false) {
    Bytes out(LOC_BODY_EXTENDED_BYTES, 0xEE);
    uint32_t n = length;
    if (extended) {
        LOC_EncodePositionBodyExtended(&r, out.data(), &n, LOC_CHANNEL_NONE);
    } else {
        LOC_EncodePositionBody(&r, out.data(), &n, LOC_CHANNEL_NONE);
    }
    out.resize(n);
    return out;
}

const Bytes kShortFix = {0x80, 0x00, 0x00, 0x92, 0xB4, 0xD6, 0xA5, 0x1A, 0x81,
                         0x23, 0xA0, 0x08, 0x75, 0x67, 0x92, 0x27, 0x53};

TEST(PositionBody, Goldens) {
    LOC_ReportPowerOnForTest();
    EXPECT_EQ(Encode(Fix(), 17), kShortFix);
    Bytes long_fix = {0x90, 0x00, 0x00};
    long_fix.insert(long_fix.end(), kShortFix.begin() + 1, kShortFix.end());
    EXPECT_EQ(Encode(Fix(), 19), long_fix) << "two more channel bytes after the first";

    Bytes stale = kShortFix;
    stale[0] = 0x81;
    EXPECT_EQ(Encode(Fix(GPS_FIX_STALE), 17), stale);

    LOC_PositionRecord south = Fix();
    south.position.lat_hemisphere = GPS_HEMISPHERE_SOUTH;
    south.position.lon_hemisphere = GPS_HEMISPHERE_EAST;
    Bytes south_east = kShortFix;
    south_east[6] = 0x95;  // 0x80 | south 0x10 | tens 5, west flag gone
    EXPECT_EQ(Encode(south, 17), south_east);

    // Without a position the body ends after the channel bytes.
    LOC_PositionRecord silent = Fix();
    silent.position.silent = 1;
    struct Case {
        LOC_PositionRecord record;
        uint32_t length;
        Bytes want;
    };
    const Case ends[] = {
        {Fix(GPS_FIX_NO_DATA), 17, {0x82, 0, 0}},
        {Fix(GPS_FIX_NO_DATA), 19, {0x92, 0, 0, 0, 0}},
        {Fix(GPS_FIX_NONE), 17, {0x83, 0, 0}},
        {silent, 17, {0x82, 0, 0}},
    };
    for (const Case& c : ends) EXPECT_EQ(Encode(c.record, c.length), c.want) << c.length;

    Bytes extended = kShortFix;
    extended.insert(extended.end(), {0x12, 0x34, 0x00, 0x35});
    EXPECT_EQ(Encode(Fix(), 21, true), extended);
    LOC_PositionRecord below = Fix();
    below.position.altitude_m = -45;  // written as its magnitude's digits
    Bytes below_sea = extended;
    below_sea[17] = 0x00;
    below_sea[18] = 0x45;
    EXPECT_EQ(Encode(below, 21, true), below_sea);
    EXPECT_EQ(Encode(Fix(GPS_FIX_NO_DATA), 21, true), (Bytes{0x82, 0, 0})) << "an early end is not extended";
}

class PositionReport : public dbtest::DbFixture {
protected:
    void Use(const std::string& lines) {
        ASSERT_TRUE(
            Load(1, codeplug::ConfigDatabaseImage(dirtest::WithLines(codeplug::EmbeddedDefaultConfig(), lines), 1)));
    }
    void Run(std::function<void()> body) {
        static std::function<void()> b;
        b = std::move(body);
        const drvtest::Result r = drvtest::OnBoard([] {
            SYSERR_ResetForTest();
            PERS_RevertReportsResetForTest();
            LOC_ReportPowerOnForTest();
            b();
            LOC_ReportResetForTest();
            drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
        });
        EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
    }
};

// Attempt limit 3: the third failure since the reset stops the reports,
// also with successes between them.
TEST_F(PositionReport, ThirdFailureStopsEvenWithSuccessesBetween) {
    Use("0x014503 = 2\n0x014504 = 3\n");
    Run([] {
        LOC_ReportReset();
        EXPECT_EQ(LOC_ReportIntervalMs(), 10000u);
        const uint8_t results[] = {1, 0, 1, 0};
        for (uint8_t r : results) {
            LOC_ReportStart();
            LOC_ReportResult(r);
            EXPECT_EQ(LOC_ReportState(), LOC_REPORT_WAITING);
        }
        LOC_ReportStart();
        LOC_ReportResult(1);
        EXPECT_EQ(LOC_ReportState(), LOC_REPORT_STOPPED);
        EXPECT_EQ(LOC_ReportFailures(), 3u);
        OS_Message period{8, LOC_MSG_REPORT_PERIOD, 0};
        LOC_ReportOnPeriod(&period);
        EXPECT_EQ(LOC_ReportState(), LOC_REPORT_STOPPED) << "stopped until re-armed";
    });
}

// A period that ends while the request is out resets the scheduler and
// starts no second request; a waiting scheduler starts the next one.
TEST_F(PositionReport, PeriodDuringARequestResets) {
    Use("0x014503 = 2\n0x014504 = 3\n");
    Run([] {
        LOC_ReportReset();
        LOC_ReportStart();
        OS_Message period{8, LOC_MSG_REPORT_PERIOD, 0};
        LOC_ReportOnPeriod(&period);
        EXPECT_EQ(LOC_ReportState(), LOC_REPORT_IDLE);
        LOC_ReportResult(0);  // the late answer of the reset request
        EXPECT_EQ(LOC_ReportState(), LOC_REPORT_IDLE);
        LOC_ReportStart();
        LOC_ReportResult(0);
        LOC_ReportOnPeriod(&period);
        EXPECT_EQ(LOC_ReportState(), LOC_REPORT_IN_PROGRESS) << "the next period's report";
    });
}

// Interval 0: neither the enable check, the re-arm nor the link's start
// starts a report; the link's stop turns the scheduler off.
TEST_F(PositionReport, IntervalZeroStartsNothingAndStopTurnsOff) {
    Use("0x014504 = 3\n");
    Run([] {
        GPSLINK_Start(0);
        LOC_ReportEnableCheck();
        LOC_ReportRearm();
        EXPECT_EQ(LOC_ReportState(), LOC_REPORT_IDLE);
        EXPECT_EQ(LOC_ReportIntervalMs(), 0u);
        GPSLINK_Stop(0);
        EXPECT_EQ(LOC_ReportState(), LOC_REPORT_OFF);
        LOC_ReportConfigure();
        EXPECT_EQ(LOC_ReportState(), LOC_REPORT_OFF) << "off until the next start";
    });
}

}  // namespace

}  // namespace loc_report_test
