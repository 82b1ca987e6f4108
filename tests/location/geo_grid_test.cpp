// Grid references: PROJ's table (within 1 m), the special zones, the band
// letters at their edges, the 100 km square letters and six-figure
// references, the conversion job with its settings from database 2 and the
// report's image, saturation on meaningless settings, and the position
// display's record through request and report.
#include "location/geo_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "location/geo_position.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/location/geo_grid_golden.h"
#include "tests/mmi/ui_default_db.h"

namespace geo_grid_test {

namespace {

// The defaults match nothing the equator test expects (31, 'N', 500000, 0), so an output the
// conversion leaves unwritten shows up there as a failure.
struct Grid {
    int32_t northing = -1;
    uint32_t easting = 1;
    int32_t zone = -1;
    char band = 0;
};

// Keeps each hemisphere letter beside its own coordinate, while GEO_LatLonToGrid takes both as
// flags at the end. Only 'S' and 'W' set a flag; any other letter counts as north or east.
Grid Convert(uint32_t lat_d, uint32_t lat_m, uint32_t lat_f, char lat_h, uint32_t lon_d, uint32_t lon_m,
             uint32_t lon_f, char lon_h) {
    Grid g;
    GEO_LatLonToGrid(&g.northing, &g.easting, &g.zone, &g.band, lat_d, lat_m, lat_f, lon_d, lon_m, lon_f,
                     lat_h == 'S' ? 1 : 0, lon_h == 'W' ? 1 : 0);
    return g;
}

// Whole degrees only; minutes and fraction are zero.
Grid Convert(uint32_t lat_d, char lat_h, uint32_t lon_d, char lon_h) {
    return Convert(lat_d, 0, 0, lat_h, lon_d, 0, 0, lon_h);
}

class GeoGrid : public ::testing::Test {
protected:
    // Settings and the error log are global to the process. Some tests leave changed settings
    // behind, so without this reset the next test would convert with them, and the checks on
    // SYSERR_RecentCount would count older entries.
    void SetUp() override {
        GEO_GridResetForTest();
        SYSERR_ResetForTest();
    }
};

TEST_F(GeoGrid, ProjTableWithinOneMetre) {
    for (const GridGolden& p : kGridGolden) {
        const Grid g = Convert(p.lat_deg, p.lat_min, p.lat_frac, p.lat_hem, p.lon_deg, p.lon_min, p.lon_frac,
                               p.lon_hem);
        const std::string at = std::to_string(p.lat_deg) + "." + std::to_string(p.lat_min) + "." +
                               std::to_string(p.lat_frac) + p.lat_hem + " " + std::to_string(p.lon_deg) + "." +
                               std::to_string(p.lon_min) + "." + std::to_string(p.lon_frac) + p.lon_hem;
        EXPECT_EQ(g.zone, p.zone) << at;
        EXPECT_LE(std::fabs(g.easting - p.easting), 1.0) << at;
        EXPECT_LE(std::fabs(g.northing - p.northing), 1.0) << at;
        // A '?' in the table marks a row without an expected letter. Zone, easting and northing
        // are still checked for such a row.
        if (p.band != '?') {
            EXPECT_EQ(g.band, p.band) << at;
        }
        if (p.column != '?') {
            // The square letters are worked out from the converted easting and northing, not from
            // the table's. The check therefore covers the whole chain, and an error of one metre
            // across a 100 km line would change a letter.
            const GEO_MgrsRecord in{static_cast<uint8_t>(g.zone), g.band, 0, 0, g.easting,
                                    static_cast<uint32_t>(g.northing)};
            GEO_MgrsRecord out{};
            GEO_MgrsSquareLetters(&in, &out);
            EXPECT_EQ(out.column, p.column) << at;
            EXPECT_EQ(out.row, p.row) << at;
        }
    }
    EXPECT_EQ(SYSERR_RecentCount(), 0u) << "default settings never report a special zone";
}

TEST_F(GeoGrid, EquatorAtTheCentralMeridianIsExact) {
    // Zone 31 has its central meridian at -177 + 30 * 6 = 3 E. The distance from it is zero and so
    // is the distance from the equator, which leaves just the false easting, so this test needs no
    // tolerance.
    const Grid g = Convert(0, 'N', 3, 'E');
    EXPECT_EQ(g.zone, 31);
    EXPECT_EQ(g.band, 'N');
    EXPECT_EQ(g.easting, 500000u);
    EXPECT_EQ(g.northing, 0);
}

TEST_F(GeoGrid, SpecialZonesOnlyInTheNorthEast) {
    struct Case {
        uint32_t lat;
        char lat_h;
        uint32_t lon;
        char lon_h;
        int32_t zone;
    };
    // The zone from longitude alone is the whole part of (lon + 180) / 6, plus 1. For 4 E that is
    // 30 + 1 = 31, but at 60 N zone 32 is expected. At 78 N the even zones 32, 34 and 36 give way
    // to their odd neighbours: 7 E goes from 32 down to 31 and 10 E from 32 up to 33. The southern
    // cases use the same longitudes and keep the even zones.
    const Case cases[] = {
        {60, 'N', 4, 'E', 32},  {78, 'N', 7, 'E', 31},  {78, 'N', 10, 'E', 33}, {78, 'N', 20, 'E', 33},
        {78, 'N', 22, 'E', 35}, {78, 'N', 31, 'E', 35}, {78, 'N', 34, 'E', 37},
        // south or west: the computed zone
        {78, 'S', 7, 'E', 32},  {78, 'S', 10, 'E', 32}, {78, 'S', 20, 'E', 34}, {78, 'S', 22, 'E', 34},
        {78, 'S', 31, 'E', 36}, {78, 'S', 34, 'E', 36}, {60, 'S', 4, 'E', 31},  {78, 'N', 7, 'W', 29},
        // outside the rows
        {55, 'N', 4, 'E', 31},  {64, 'N', 4, 'E', 31},  {84, 'N', 7, 'E', 32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert(c.lat, c.lat_h, c.lon, c.lon_h).zone, c.zone) << c.lat << c.lat_h << " " << c.lon << c.lon_h;
    }
    // Moving a position to a special zone is normal and leaves no entry. The next test shows what
    // does.
    EXPECT_EQ(SYSERR_RecentCount(), 0u);
}

TEST_F(GeoGrid, SpecialZoneReportsWhenTheComputedZoneIsUnexpected) {
    // Central meridian of zone 1 at -171: 60N 4E computes zone 30, not 31.
    GEO_GridSettings s{6378137.0, 298.257222101, 0.9996, 500000, 10000000, -171, 6};
    GEO_GridSetSettingsForTest(&s);
    // The special zone still wins over the unexpected computed one; the mismatch only adds a
    // single log entry.
    EXPECT_EQ(Convert(60, 'N', 4, 'E').zone, 32);
    ASSERT_EQ(SYSERR_RecentCount(), 1u);
    EXPECT_EQ(SYSERR_RecentAt(0)->code, GEO_ERR_ZONE_31_32);
}

TEST_F(GeoGrid, BandLettersAtTheirEdges) {
    struct Case {
        uint32_t d, m, f;
        char h;
        char band;
    };
    // A band includes its edge nearer the equator. Going north, 72 N is already 'X' and 84 N
    // already 'Y'. Going south, 8 S is still 'M' and 80 S still 'C', and one unit of the fraction
    // further gives 'L' and 'A'. Zero degrees south counts as north, so it gives 'N' and not 'M'.
    // Band 'X' is taller than the others and runs from 72 to 84, which is why 80 N stays in it.
    const Case cases[] = {
        {84, 0, 0, 'N', 'Y'},  {89, 0, 0, 'N', 'Y'},    {80, 0, 0, 'N', 'X'},  {83, 59, 9999, 'N', 'X'},
        {79, 59, 9999, 'N', 'X'}, {72, 0, 0, 'N', 'X'}, {71, 0, 0, 'N', 'W'},  {0, 0, 0, 'N', 'N'},
        {0, 0, 0, 'S', 'N'},   {0, 0, 1, 'S', 'M'},     {8, 0, 0, 'S', 'M'},   {8, 0, 1, 'S', 'L'},
        {80, 0, 0, 'S', 'C'},  {80, 0, 1, 'S', 'A'},    {80, 1, 0, 'S', 'A'},  {81, 0, 0, 'S', 'A'},
        {79, 59, 9999, 'S', 'C'}, {72, 0, 0, 'S', 'D'},
    };
    for (const Case& c : cases) {
        // 15 E is the central meridian of zone 33 (-177 + 32 * 6), and the special rows also give
        // zone 33 there, so no zone change mixes into the band check.
        EXPECT_EQ(Convert(c.d, c.m, c.f, c.h, 15, 0, 0, 'E').band, c.band) << c.d << " " << c.m << " " << c.f << c.h;
    }
}

TEST_F(GeoGrid, SouthernNorthingsCarryTheFalseNorthing) {
    const Grid g1 = Convert(1, 'S', 3, 'E');
    const Grid g10 = Convert(10, 'S', 3, 'E');
    EXPECT_LT(g1.northing, 10000000);
    EXPECT_GT(g1.northing, g10.northing) << "grows towards the equator";
    // The two hemispheres mirror each other: what 1 S lacks to 10000000 is the northing of 1 N.
    // The tolerance of 1 allows for rounding to whole metres in opposite directions.
    EXPECT_NEAR(10000000 - g1.northing, Convert(1, 'N', 3, 'E').northing, 1);
}

TEST_F(GeoGrid, SquareLettersAndSixFigureReference) {
    struct Case {
        uint8_t zone;
        char band;
        uint32_t easting, northing;
        GEO_MgrsRecord out;
    };
    // Traced for zone 33: easting 612345 is the sixth column of that zone's set S to Z, so 'X'.
    // Northing 5678901 modulo 2000000 is 1678901, row index 16, and counting from 'A' without 'I'
    // and 'O' gives 'S'. Even zones start their rows five letters later, so zone 32 has 'F' at
    // northing 0 where zone 31 has 'A'. A band of '?' empties the whole record, zone and
    // coordinates included.
    const Case cases[] = {
        {31, 'N', 500000, 0, {31, 'N', 'E', 'A', 0, 0}},
        {32, 'N', 500000, 0, {32, 'N', 'N', 'F', 0, 0}},
        {33, 'U', 612345, 5678901, {33, 'U', 'X', 'S', 12345, 78901}},
        {31, 'U', 99999, 1999999, {31, 'U', 'Z', 'V', 99999, 99999}},  // column index -1 wraps to 23
        {12, '?', 500000, 1000, {0, '?', '?', '?', 0, 0}},
    };
    for (const Case& c : cases) {
        // The letters go in as 'x', a value no case expects, so letters merely copied from input
        // to output would fail.
        const GEO_MgrsRecord in{c.zone, c.band, 'x', 'x', c.easting, c.northing};
        GEO_MgrsRecord out{};
        GEO_MgrsSquareLetters(&in, &out);
        EXPECT_EQ(out.zone, c.out.zone) << int(c.zone);
        EXPECT_EQ(out.band, c.out.band) << int(c.zone);
        EXPECT_EQ(out.column, c.out.column) << int(c.zone);
        EXPECT_EQ(out.row, c.out.row) << int(c.zone);
        EXPECT_EQ(out.easting, c.out.easting) << int(c.zone);
        EXPECT_EQ(out.northing, c.out.northing) << int(c.zone);
    }
    // Starts at 1 because the first expected result is 0; a call that wrote nothing would
    // otherwise pass.
    uint32_t n = 1;
    GEO_SixFigureReference(600000, 5700000, &n);
    EXPECT_EQ(n, 0u) << "south-west corner of a square";
    // Each coordinate is cut to its position in the square and then to hundreds of metres: 12345
    // gives 123, 78901 gives 789, joined as 123 * 1000 + 789.
    GEO_SixFigureReference(612345, 5678901, &n);
    EXPECT_EQ(n, 123789u);
    // Digits are cut off, not rounded. Rounding 99999 up would give 1000 and spill out of the
    // three digits.
    GEO_SixFigureReference(99999, 99999, &n);
    EXPECT_EQ(n, 999999u);
}

TEST_F(GeoGrid, MeaninglessSettingsStayDefined) {
    // Empty texts read as 0: a = 0 and 1/f = 0 make every term NaN or
    // infinite; the outputs saturate (NaN gives 0).
    const GEO_GridSettings zero{0.0, 0.0, 0.0, 500000, 10000000, -177, 6};
    GEO_GridSetSettingsForTest(&zero);
    Grid g = Convert(45, 'N', 10, 'E');
    // Zone and band need only the position, the zone 1 meridian and the zone width, so they stay
    // right with a useless ellipsoid: 190 / 6 gives zone 32, and 45 N lies in 'T'.
    EXPECT_EQ(g.zone, 32);
    EXPECT_EQ(g.northing, 0);
    EXPECT_EQ(g.band, 'T');
    // The product of a and k0 exceeds the range of a double and becomes infinite. 10 E lies east
    // of zone 32's meridian at 9 E and 45 N is north of the equator, so both outputs end at the
    // upper limit of their own type.
    const GEO_GridSettings huge{1e300, 298.257222101, 1e300, 500000, 10000000, -177, 6};
    GEO_GridSetSettingsForTest(&huge);
    g = Convert(45, 'N', 10, 'E');
    EXPECT_EQ(g.easting, UINT32_MAX);
    EXPECT_EQ(g.northing, INT32_MAX);
    const GEO_GridSettings no_width{6378137.0, 298.257222101, 0.9996, 500000, 10000000, -177, 0};
    GEO_GridSetSettingsForTest(&no_width);
    g = Convert(45, 'N', 10, 'E');
    EXPECT_EQ(g.zone, INT32_MAX) << "division by a zero width saturates";
}

// ---- the conversion job

// A request as the position display builds it, on the heap.
uint8_t* Request(uint32_t lat_d, uint32_t lat_m, uint32_t lat_f, char lat_h, uint32_t lon_d, char lon_h) {
    // The request comes from the OS heap and is handed on to GEO_RequestGridConversion; this test
    // never frees it. A caller that wants to compare bytes later has to copy them first.
    auto* r = static_cast<uint8_t*>(OS_Malloc(GEO_GRID_REQUEST_BYTES));
    // Every byte starts with a value of its own, counting up from 0x80, so a field copied from a
    // wrong offset cannot match by chance. The header and the position are written over this
    // pattern afterwards; the remaining bytes keep it.
    for (uint32_t i = 0; i < GEO_GRID_REQUEST_BYTES; ++i) r[i] = static_cast<uint8_t>(0x80 + i);
    const OS_Message head{static_cast<uint16_t>(GEO_GRID_REQUEST_BYTES), 0, OS_MSG_KIND_HEAP_BUILT};
    // The header goes in as the struct lies in memory, while the position fields below are stored
    // big-endian byte by byte.
    std::memcpy(r, &head, sizeof head);
    be::Put16(r + GEO_REQ_LAT_DEG, static_cast<uint16_t>(lat_d));
    be::Put16(r + GEO_REQ_LAT_MIN, static_cast<uint16_t>(lat_m));
    be::Put16(r + GEO_REQ_LAT_FRAC, static_cast<uint16_t>(lat_f));
    r[GEO_REQ_LAT_HEM] = static_cast<uint8_t>(lat_h);
    be::Put16(r + GEO_REQ_LON_DEG, static_cast<uint16_t>(lon_d));
    be::Put16(r + GEO_REQ_LON_MIN, 0);
    be::Put16(r + GEO_REQ_LON_FRAC, 0);
    r[GEO_REQ_LON_HEM] = static_cast<uint8_t>(lon_h);
    return r;
}

using Bytes = std::vector<uint8_t>;

// Runs the "DATABASE task"'s calls and returns the reports that reached
// the "UIMMI_ENGINE task" (the test opens the "DATABASE task"'s queue).
std::vector<Bytes> RunJobs() {
    // Runs the calls waiting for the task. InitTaskQueue must have prepared that queue before the
    // request was made.
    drvtest::RunCalls(OS_TASK_DATABASE);
    std::vector<Bytes> out;
    drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&out](OS_Message* m) {
        const auto* p = reinterpret_cast<const uint8_t*>(m);
        // Copies the bytes out, so the reports can be read after the messages are gone.
        out.emplace_back(p, p + m->length);
    });
    return out;
}

TEST_F(GeoGrid, JobAnswersWithTheReportImage) {
    uidbtest::DefaultUi db;
    const auto r = drvtest::OnBoard([] {
        GEO_GridResetForTest();
        SYSERR_ResetForTest();
        // The queue has to exist before GEO_RequestGridConversion posts its job to it.
        boardstart::InitTaskQueue(OS_TASK_DATABASE);
        uint8_t* req = Request(0, 0, 0, 'N', 3, 'E');
        uint8_t copy[GEO_GRID_REQUEST_BYTES];
        // Taken before the request is handed over, since the buffer no longer belongs to the test
        // afterwards.
        std::memcpy(copy, req, sizeof copy);
        GEO_RequestGridConversion(req);
        const std::vector<Bytes> reports = RunJobs();
        // A failed ASSERT leaves only the lambda; the check of r.fatal after OnBoard still runs.
        ASSERT_EQ(reports.size(), 1u);
        const Bytes& m = reports[0];
        ASSERT_EQ(m.size(), GEO_GRID_REPORT_BYTES);
        OS_Message head{};
        std::memcpy(&head, m.data(), sizeof head);
        EXPECT_EQ(head.number, GEO_MSG_GRID_REPORT);
        EXPECT_EQ(std::memcmp(&m[8], &copy[8], 16), 0) << "the position";
        struct Moved {
            uint32_t to, from, width;
        };
        // Each row is report offset, request offset and width. Up to offset 37 the fields keep
        // their place. After that the order changes: request bytes 42 to 46 move forward to 38 to
        // 42, while bytes 38 to 41 move back to 58 to 61. Both images must be changed together
        // with this table.
        const Moved moved[] = {{24, 24, 2}, {26, 26, 1}, {27, 27, 3}, {30, 30, 8}, {38, 42, 2}, {40, 44, 2},
                               {42, 46, 1}, {58, 38, 2}, {60, 40, 2}, {62, 47, 3}, {68, 52, 4}, {72, 56, 2},
                               {76, 60, 4}};
        for (const Moved& x : moved) {
            EXPECT_EQ(std::memcmp(&m[x.to], &copy[x.from], x.width), 0) << "report offset " << x.to;
        }
        EXPECT_EQ(be::Get16(&m[GEO_REP_ZONE]), 31u);
        EXPECT_EQ(be::Get32(&m[GEO_REP_EASTING]), 500000u);
        EXPECT_EQ(be::Get32(&m[GEO_REP_NORTHING]), 0u);
        EXPECT_EQ(m[GEO_REP_BAND], 'N');

        GEO_Date date{};
        GEO_Time time{};
        GEO_SplitFixDateTime(m.data(), &date, &time);
        // These bytes still hold the fill pattern, so the hour is 0x98, or 152. The values pass
        // through as they are, without a range check.
        EXPECT_EQ(time.hour, copy[24]);
        EXPECT_EQ(time.minute, copy[25]);
        EXPECT_EQ(time.second, copy[26]);
        EXPECT_EQ(date.year, copy[27]);
        EXPECT_EQ(date.month, copy[28]);
        EXPECT_EQ(date.day, copy[29]);
        // The test expects a weekday of 0, whatever the date is.
        EXPECT_EQ(date.weekday, 0u);

        // A southern, western position: the flags come from 'S' and 'W'.
        GEO_RequestGridConversion(Request(33, 51, 5000, 'S', 70, 'W'));
        const std::vector<Bytes> south = RunJobs();
        ASSERT_EQ(south.size(), 1u);
        // 70 W gives (180 - 70) / 6 = 18 whole zones, so zone 19. 33 degrees 51.5 minutes south
        // lies in band 'H', which reaches from 32 S to 40 S.
        EXPECT_EQ(be::Get16(&south[0][GEO_REP_ZONE]), 19u);
        EXPECT_EQ(south[0][GEO_REP_BAND], 'H');
        EXPECT_GT(be::Get32(&south[0][GEO_REP_NORTHING]), 6000000u);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST_F(GeoGrid, SettingsComeFromDatabaseTwo) {
    struct Case {
        bool load;  // database 2 loaded
        uidbtest::Replacements replace;
        double a;
        uint32_t easting;  // of 0N 3E
    };
    // The second case changes two entries. Its text for a has a leading blank and trailing
    // letters, and the number between them, 6378000.5, is what must be read. The replaced false
    // easting moves the result from 500000 to 400000.
    const std::vector<Case> cases = {
        {true, {}, 6378137.0, 500000},
        {true, {{"0x026603 = 500000", "0x026603 = 400000"}, {"0x026600 = \"6378137.0\"", "0x026600 = \" 6378000.5xyz\""}},
         6378000.5, 400000},
        {false, {}, 6378137.0, 500000},  // not loaded: the defaults
    };
    for (const Case& c : cases) {
        // The lambda captures nothing and reaches the current case through this static pointer. It
        // is assigned separately because a static initializer would run for the first case only.
        static const Case* now;
        now = &c;
        // Lives for one pass of the loop, so a database loaded for one case is gone before the
        // next.
        std::unique_ptr<uidbtest::DefaultUi> db;
        if (c.load) db = std::make_unique<uidbtest::DefaultUi>(c.replace);
        const auto r = drvtest::OnBoard([] {
            GEO_GridResetForTest();
            boardstart::InitTaskQueue(OS_TASK_DATABASE);
            GEO_RequestGridConversion(Request(0, 0, 0, 'N', 3, 'E'));
            const std::vector<Bytes> reports = RunJobs();
            ASSERT_EQ(reports.size(), 1u);
            // 0 N 3 E lies on a central meridian, so the easting in the report is the false
            // easting itself. That is why one expected value serves here and for the setting
            // below.
            EXPECT_EQ(be::Get32(&reports[0][GEO_REP_EASTING]), now->easting);
            GEO_GridSettings s{};
            GEO_GridGetSettings(&s);
            EXPECT_EQ(s.false_easting, now->easting);
            EXPECT_EQ(s.a, now->a);
            EXPECT_EQ(s.inverse_flattening, 298.257222101);
            EXPECT_EQ(s.k0, 0.9996);
            EXPECT_EQ(s.false_northing, 10000000u);
            EXPECT_EQ(s.zone1_meridian, -177);
            EXPECT_EQ(s.zone_width, 6u);
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

TEST_F(GeoGrid, DisplayRecordThroughRequestAndReport) {
    // Neighbouring fields get different values, so swapped fields show. The altitude is negative
    // to prove that its sign survives the image.
    GEO_DisplayRecord r{};
    r.latDegrees = 51;
    r.latMinutes = 30;
    r.latFraction = 1234;
    r.latHemisphere = 'S';
    r.lonDegrees = 179;
    r.lonHemisphere = 'E';
    r.hour = 23;
    r.minute = 59;
    r.second = 58;
    r.day = 31;
    r.month = 12;
    r.year = 24;
    r.dayValid = 1;
    r.monthValid = 1;
    r.speedWhole = 0x1234;
    r.speedTenths = 9;
    r.heading = 359;
    r.fixState = 1;
    r.quality = 0xBEEF;
    r.qualityByte = 7;
    r.altitudeWhole = -12;
    r.altitudeTenths = 7;
    r.headingValid = 1;
    r.altitudeValid = 1;
    r.latCode = 2;
    r.lonCode = 3;
    r.timeWord = 0xA1B2C3D4;
    r.kindFlag = 0x01020304;
    r.zoneNumber = 33;
    r.zoneLetter = 'U';
    r.easting = 612345;
    r.northing = 5678901;

    uint8_t request[GEO_GRID_REQUEST_BYTES];
    GEO_EncodeDisplayRecord(&r, request);
    OS_Message head{};
    std::memcpy(&head, request, sizeof head);
    EXPECT_EQ(head.length, GEO_GRID_REQUEST_BYTES);
    EXPECT_EQ(head.kind, OS_MSG_KIND_HEAP_BUILT);
    EXPECT_EQ(be::Get16(request + GEO_REQ_LAT_DEG), 51u);
    EXPECT_EQ(request[GEO_REQ_LAT_HEM], 'S');
    EXPECT_EQ(request[GEO_REQ_YEAR], 24u);
    EXPECT_EQ(request[GEO_REQ_DAY], 31u);

    uint8_t report[GEO_GRID_REPORT_BYTES];
    GEO_EncodeDisplayReport(&r, report);
    GEO_DisplayRecord back{};
    GEO_DecodeDisplayReport(report, &back);
    uint8_t again[GEO_GRID_REPORT_BYTES];
    // The records are compared through their images, because memcmp on the structs would also
    // compare padding bytes. A field lost in decoding makes the second image differ. A field the
    // encoder itself left out would not, hence the single checks below.
    GEO_EncodeDisplayReport(&back, again);
    EXPECT_EQ(std::memcmp(report, again, sizeof report), 0);
    EXPECT_EQ(back.altitudeWhole, -12);
    EXPECT_EQ(back.quality, 0xBEEFu);
    EXPECT_EQ(back.kindFlag, 0x01020304u);
    EXPECT_EQ(back.lonCode, 3u);
    EXPECT_EQ(back.zoneLetter, 'U');
    EXPECT_EQ(back.northing, 5678901u);

    GEO_GridRef a{}, c{};
    // This form gives the two square letters and the six-figure number; the C form below gives the
    // zone, its letter and the full metres within the square.
    GEO_GridRefA(&r, &a);
    EXPECT_EQ(a.letters[0], 'X');
    EXPECT_EQ(a.letters[1], 'S');
    EXPECT_EQ(a.number, 123789u);
    GEO_GridRefC(&r, &c);
    EXPECT_EQ(c.zoneNumber, 33u);
    EXPECT_EQ(c.zoneLetter, 'U');
    EXPECT_EQ(c.easting, 12345u);
    EXPECT_EQ(c.northing, 78901u);
    r.zoneLetter = '?';
    // Reuses c on purpose: it still holds zone 33 from the call before, so the empty reference
    // must really be written.
    GEO_GridRefC(&r, &c);
    EXPECT_EQ(c.zoneNumber, 0u);
    EXPECT_EQ(c.letters[0], '?');

    GEO_Date date{};
    GEO_Time time{};
    // Reads the date and time from the record instead of the report image. The '?' now set as zone
    // letter has no influence on them.
    GEO_ExtractTime(&r, &date, &time);
    EXPECT_EQ(date.day, 31u);
    EXPECT_EQ(date.year, 24u);
    EXPECT_EQ(time.second, 58u);
}

}  // namespace

}  // namespace geo_grid_test
