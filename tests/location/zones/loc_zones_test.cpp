// Location zones: the location mode, loading in batches with the action
// codes translated and the generated defaults, ranges beyond their tables,
// and the containment tests by shape (edges, the 180° meridian, vertex
// latitudes, circle radii, point counts that do not fit the shape), zone
// scans and the Tier III zone test.
#include <gtest/gtest.h>

#include <vector>

#include "api/api_numbers.h"
#include "tests/location/zones/zones_support.h"

namespace loc_zones_test {

namespace {

using zonetest::Act;
using zonetest::Deg;
using zonetest::M;
using zonetest::Pt;
using zonetest::Plan;
using zonetest::Zone;
using zonetest::kCircle;
using zonetest::kPolygon;
using zonetest::kRectangle;

// Configure puts the plan into database 1 and Run then boots with the zone controller reset, so a
// test that needs loaded zones calls Configure first and does the rest inside Run.
// LOC_StartZoneLoad and LOC_StartZoneScan may leave work queued, and Pump drains it before results
// are read.
class LocZones : public zonetest::ZonesFixture {};

// The radius is in steps of 50 m as the database stores it, so 3 means 150 m and 20 means 1 km.
Zone Circle(Pt centre, uint32_t radius50, std::vector<Act> entry = {}, std::vector<Act> exit = {}) {
    return Zone{kCircle, {centre}, radius50, std::move(entry), std::move(exit)};
}
// North-west and south-east corners.
Zone Rect(Pt nw, Pt se, std::vector<Act> entry = {}) { return Zone{kRectangle, {nw, se}, 0, std::move(entry)}; }

// The completion callback takes no argument, so it reports through this counter. Tests that check
// it set it to 0 before starting a load.
uint32_t g_loaded = 0;
void Loaded() { ++g_loaded; }

// Copies the action table into a vector, so that a null table and an empty one both compare as an
// empty list.
std::vector<LOC_Action> Actions() {
    uint32_t n = 0;
    const LOC_Action* a = LOC_GetActions(&n);
    return a == nullptr ? std::vector<LOC_Action>{} : std::vector<LOC_Action>(a, a + n);
}

// Scans the position with the zones' own tests; the zones found.
std::vector<uint16_t> g_found;
// Counts finished scans apart from their hits, because an empty g_found can mean a scan that found
// nothing or one that did not finish. Scan leaves this counter alone, so a test zeroes it itself.
uint32_t g_completions = 0;
void Found(const uint16_t* zones, uint32_t count, const LOC_CoordinateRecord*, const LOC_CoordinateRecord*) {
    g_found.assign(zones, zones + count);
    ++g_completions;
}
// Clears the last result first, so a scan that ends without its completion yields an empty list,
// not old hits. The position goes in twice, as coordinate records and as units, and both come from
// the same point. Pump runs the slices that were deferred, so the result is complete on return.
std::vector<uint16_t> Scan(Pt p, uint8_t collect_all = 1) {
    g_found.clear();
    const LOC_CoordinateRecord lon = zonetest::Record(p.lon, false);
    const LOC_CoordinateRecord lat = zonetest::Record(p.lat, true);
    LOC_StartZoneScan(&lon, &lat, LOC_Position{p.lon, p.lat}, collect_all, nullptr, 0, &Found);
    zonetest::Pump();
    return g_found;
}

TEST_F(LocZones, LocationModeFromTheOptionAndTheZoneTable) {
    struct Case {
        const char* name;
        uint32_t option;  // 0x012616
        bool zones;
        uint8_t mode;
    };
    // Option 0 gives mode 1 when there are zones but mode 0 when there are none, so the zone table
    // is consulted as well as the option.
    const Case cases[] = {{"zones, option 0", 0, true, 1},
                          {"zones, option 1: the trunked location service", 1, true, 2},
                          {"zones, option 2", 2, true, 0},
                          {"no zones", 0, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plan s;
        if (c.zones) s.zones = {Circle({0, 0}, 1)};
        s.options[0x012616] = c.option;
        Configure(s);
        // Read without a boot or a zone load: the mode depends on the configured database, not on
        // loaded zone tables.
        EXPECT_EQ(LOC_GetLocationMode(), c.mode);
    }
    // The default configuration holds no zones.
    Configure(Plan{});
    EXPECT_EQ(LOC_GetLocationMode(), 0);
    EXPECT_EQ(LOC_GetZoneCount(), 0u);
}

TEST_F(LocZones, LoadReadsTwentyFiveZonesInBatchesAndTranslatesTheActionCodes) {
    Plan s;
    for (int i = 0; i < 25; ++i) s.zones.push_back(Circle({Deg(i), 0}, 3));
    // Database codes 10, 5, 17, 0, 19, 14 (value 7), 15, 16.
    s.zones[0].entry = {{10, 1}, {5, 2}, {17, 3}, {0, 4}, {19, 5}};
    // The loader has to pick up exit actions as well as entry actions. These two follow zone 0's
    // five in the action table, which makes seven in all.
    s.zones[1].exit = {{14, 7}, {15, 0}};
    // The default is kept out of the zones' action list: the size checked below stays 7, not 8.
    s.defaults = {{1, 9}};
    Configure(s);
    Run([] {
        g_loaded = 0;
        LOC_StartZoneLoad(&Loaded);
        zonetest::Pump();
        EXPECT_EQ(g_loaded, 1u);
        uint8_t sizes[8];
        const uint32_t n = LOC_GetZoneBatchesForTest(sizes, 8);
        // 25 zones load as 10 + 10 + 5, so the last batch is a partial one.
        EXPECT_EQ(std::vector<uint8_t>(sizes, sizes + n), (std::vector<uint8_t>{10, 10, 5}));
        uint32_t count = 0;
        const LOC_Zone* z = LOC_GetScanZonesForTest(&count);
        ASSERT_EQ(count, 25u);
        EXPECT_EQ(z[0].shape, LOC_SHAPE_CIRCLE);
        EXPECT_EQ(z[0].radius_m, 150u);
        // The square is stored with the zone: 3 steps of 50 m are 150 m, and 150 * 150 = 22500.
        EXPECT_EQ(z[0].radius_squared, 22500u);
        const auto a = Actions();
        ASSERT_EQ(a.size(), 7u);
        // Database codes 10, 5, 17, 0, 19 become 5, 6, 8, 0, 0, and the exit codes 14 and 15
        // become 16 and 19. Codes without a meaning stay in the list as 0 instead of being
        // dropped, so the positions that the zones' action ranges refer to do not shift.
        const uint32_t codes[] = {5, 6, 8, 0, 0, 16, 19};
        const uint16_t owners[] = {0, 0, 0, 0, 0, 1, 1};
        for (uint32_t i = 0; i < 7; ++i) {
            EXPECT_EQ(a[i].code, codes[i]) << i;
            EXPECT_EQ(a[i].zone, owners[i]) << i;
        }
    });
}

// Every database action code and its internal code; codes outside 1..18
// are no action.
TEST(LocZonesCodes, EveryDatabaseCodeHasItsInternalCode) {
    // Indexed by database code. The order is not monotonic: 10 becomes 5 while 5 becomes 6, so the
    // mapping needs a table, not an offset. Index 0 and the last two entries, 19 and 20, check
    // both sides of the valid range.
    const uint32_t internal[] = {0, 1, 2, 3, 4, 6, 7, 10, 11, 12, 5, 13, 15, 14, 16, 19, 20, 8, 9, 0, 0};
    for (uint32_t code = 0; code < sizeof internal / sizeof internal[0]; ++code) {
        EXPECT_EQ(LOC_TranslateActionCode(code), internal[code]) << code;
    }
    EXPECT_EQ(LOC_TranslateActionCode(0xFFFF), 0u);
}

TEST_F(LocZones, GeneratedDefaultsFollowTheDefaultsRead) {
    struct Case {
        const char* name;
        std::vector<Act> entry;
        std::vector<Act> defaults;
        std::vector<std::pair<uint32_t, uint16_t>> expected;  // internal code, value
    };
    // Codes in entry and defaults are database codes, those in expected are internal ones, so the
    // default {14, 9} is read back as {16, 9}. Generated defaults come after those read, and {16,
    // 4} comes before {5, 0xFFFF} even when the zone lists code 10 first. Values 7 and 1 for code
    // 14 both call for the extra default, while value 4 does not.
    const Case cases[] = {
        {"code 14 value 7, no code-16 default", {{14, 7}}, {{1, 2}}, {{1, 2}, {16, 4}}},
        {"code 14 value 4 adds nothing", {{14, 4}}, {}, {}},
        {"a code-16 default above 4 is enough", {{14, 7}}, {{14, 9}}, {{16, 9}}},
        {"code 10 adds {5, 0xFFFF}", {{10, 3}}, {}, {{5, 0xFFFF}}},
        {"both", {{10, 3}, {14, 1}}, {}, {{16, 4}, {5, 0xFFFF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plan s;
        s.zones = {Circle({0, 0}, 1, c.entry)};
        s.defaults = c.defaults;
        Configure(s);
        // Static, so the lambda below can read it without a capture; it is assigned anew for each
        // case.
        static std::vector<std::pair<uint32_t, uint16_t>> expected;
        expected = c.expected;
        Run([] {
            LOC_StartZoneLoad(nullptr);
            zonetest::Pump();
            uint32_t n = 0;
            const LOC_Action* d = LOC_GetDefaultsForTest(&n);
            std::vector<std::pair<uint32_t, uint16_t>> got;
            for (uint32_t i = 0; i < n; ++i) {
                got.emplace_back(d[i].code, d[i].value);
                // A default belongs to no zone and carries 0xFFFF where a zone's action has its
                // zone number.
                EXPECT_EQ(d[i].zone, 0xFFFF);
            }
            EXPECT_EQ(got, expected);
        });
    }
}

TEST_F(LocZones, EmptyZoneOrPointTablesLoadNothing) {
    for (bool no_zones : {true, false}) {
        SCOPED_TRACE(no_zones ? "no zones" : "no points");
        Plan s;
        s.zones = {Circle({0, 0}, 1)};
        // This hook runs last in BuildConfig, after the table sizes are written. In the second
        // case the zone row therefore still claims one point while the point table is empty.
        s.extra = [no_zones](codeplug::Config& c) { c.tables[1][no_zones ? 0x61 : 0x62].entries = 0; };
        Configure(s);
        Run([] {
            g_loaded = 0;
            LOC_StartZoneLoad(&Loaded);
            zonetest::Pump();
            // With nothing to load the completion is not called either, so a caller cannot count
            // on it to learn that loading is over.
            EXPECT_EQ(g_loaded, 0u);
            uint32_t count = 0;
            EXPECT_EQ(LOC_GetScanZonesForTest(&count), nullptr);
            EXPECT_EQ(count, 0u);
        });
    }
}

TEST_F(LocZones, RangesBeyondTheirTablesAndCornersOutOfRangeNeverMatch) {
    Plan s;
    const Pt c{Deg(10), Deg(10)};
    s.zones = {Circle(c, 100, {{1, 1}}, {{1, 2}}), Circle(c, 100, {{1, 3}}, {{1, 4}}),
               Rect({Deg(91), Deg(9)}, {Deg(9), Deg(11)}), Circle(c, 100)};
    // The ranges are overwritten here because BuildConfig computes them itself. The zones have 1 +
    // 1 + 2 + 1 = 5 points and the first two zones have 2 actions each, 4 in all.
    s.extra = [](codeplug::Config& c) {
        zonetest::Set(c, 0x016102, 0, 4);     // zone 0: points 4..5 of 5
        zonetest::Set(c, 0x016103, 0, 2);
        zonetest::Set(c, 0x016107, 1, 9);     // zone 1: entry range past the 4 actions
        zonetest::Set(c, 0x016108, 1, 3);     // exit range 3..4 of 4
        zonetest::Set(c, 0x016109, 1, 2);
    };
    Configure(s);
    Run([] {
        LOC_StartZoneLoad(nullptr);
        zonetest::Pump();
        uint32_t count = 0;
        const LOC_Zone* z = LOC_GetScanZonesForTest(&count);
        ASSERT_EQ(count, 4u);
        // Point 4 exists and point 5 does not, yet the count becomes 0: a range that runs past its
        // table is dropped whole, not shortened. Clipped to point 4, zone 0 would match as zone 3
        // does.
        EXPECT_EQ(z[0].point_count, 0u);
        EXPECT_EQ(z[2].point_count, 0u);  // north corner beyond 90°
        uint32_t zones = 0;
        const LOC_ZoneActions* a = LOC_GetZoneActions(&zones);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a[1].entry_count, 0u);
        // The same holds for actions: action 3 exists, but the range 3..4 is dropped whole.
        EXPECT_EQ(a[1].exit_count, 0u);
        // Bad points leave the zone's actions intact, and the reverse is also true: zone 1 lost
        // both action ranges but its circle is sound, so the scan below still finds it.
        EXPECT_EQ(a[0].entry_count, 1u);
        // Only the sound circle contains its centre.
        EXPECT_EQ(Scan({Deg(10), Deg(10)}), (std::vector<uint16_t>{1, 3}));
    });
}

TEST_F(LocZones, MoreThanFiveHundredOneZonesLoadTheFirst501) {
    Plan s;
    for (int i = 0; i < 503; ++i) s.zones.push_back(Circle({0, 0}, 1));
    Configure(s);
    Run([] {
        // The limit already applies to the count taken from the configuration, before a load has
        // run.
        EXPECT_EQ(LOC_GetZoneCount(), 501u);
        LOC_StartZoneLoad(nullptr);
        zonetest::Pump();
        uint32_t count = 0;
        LOC_GetScanZonesForTest(&count);
        EXPECT_EQ(count, 501u);
        // A scan with more hits than its list keeps the first 500.
        const auto found = Scan({0, 0});
        // All 501 loaded circles contain the origin, so the list fills with zones 0 to 499 and
        // zone 500 is left out.
        ASSERT_EQ(found.size(), 500u);
        EXPECT_EQ(found.back(), 499u);
    });
}

// ---- containment (no boot needed: plain functions)

TEST(LocContain, RectangleEdgesAreInsideAndAcrossTheMeridianBothSidesCount) {
    // LOC_Point holds longitude first, whereas Pt holds latitude first, so the order of the values
    // matters when moving between the two.
    const LOC_Point r[2] = {{Deg(10), Deg(50)}, {Deg(11), Deg(49)}};  // lon, lat
    struct Case {
        int32_t lat, lon;
        bool inside;
    };
    // Points on an edge are inside, and moving a single unit past the north, west or east edge is
    // enough to be outside.
    const Case cases[] = {{Deg(50), Deg(10.5), true},       {Deg(49.5), Deg(10), true},  // north, west edge
                          {Deg(49), Deg(11), true},         {Deg(50) + 1, Deg(10.5), false},
                          {Deg(49.5), Deg(10) - 1, false},  {Deg(49.5), Deg(11) + 1, false}};
    for (const Case& c : cases) EXPECT_EQ(LOC_InRectangle(r, c.lon, c.lat), c.inside) << c.lat << " " << c.lon;
    // West corner 179° E, east corner 179° W.
    const LOC_Point across[2] = {{Deg(179), Deg(1)}, {Deg(-179), Deg(-1)}};
    // The west longitude is greater than the east one here, so being east of 179 or west of -179
    // is enough. The usual test that needs both would match nothing. Longitude 0 and -178 meet
    // neither condition.
    EXPECT_TRUE(LOC_InRectangle(across, Deg(179.5), 0));
    EXPECT_TRUE(LOC_InRectangle(across, Deg(-179.5), 0));
    EXPECT_TRUE(LOC_InRectangle(across, Deg(180), 0));
    EXPECT_FALSE(LOC_InRectangle(across, Deg(0), 0));
    EXPECT_FALSE(LOC_InRectangle(across, Deg(-178), 0));
}

TEST(LocContain, TriangleVertexLatitudeCountsOnOneSideOnly) {
    // Apex north at (lat 10, lon 0), base from lon -10 to 10 on lat 0.
    const LOC_Point t[3] = {{-10, 0}, {0, 10}, {10, 0}};
    // The expected values fit a rule where a side is crossed if exactly one of its ends lies above
    // the tested latitude. At latitude 0 both slopes count and the flat base does not; at latitude
    // 10 no end lies above, so there are no crossings and the apex is outside.
    EXPECT_TRUE(LOC_InPolygon(3, t, 0, 5));
    EXPECT_TRUE(LOC_InPolygon(3, t, 0, 0));     // on the base: below neither vertex, counted inside
    EXPECT_FALSE(LOC_InPolygon(3, t, 0, 10));   // the apex latitude: outside
    EXPECT_FALSE(LOC_InPolygon(3, t, -20, 0));  // the ray through the west vertex crosses twice
    EXPECT_FALSE(LOC_InPolygon(3, t, 11, 0));
    EXPECT_FALSE(LOC_InPolygonChecked(0, t, 0, 5));
}

TEST(LocContain, PointCountsThatDoNotFitTheShapeNeverMatch) {
    std::vector<LOC_Point> ring;
    // A polygon around the origin with n corners.
    auto polygon = [&ring](uint32_t n) {
        // The ring is rebuilt on each call, so a zone returned here goes with the ring only until
        // the next call.
        ring.clear();
        for (uint32_t i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n;
            ring.push_back({static_cast<int32_t>(1000 * std::cos(a)), static_cast<int32_t>(1000 * std::sin(a))});
        }
        return LOC_Zone{static_cast<uint16_t>(n), 0, LOC_SHAPE_POLYGON, 0, 0};
    };
    // The smallest and the largest corner count that a polygon may have.
    for (uint32_t n : {3u, 255u}) {
        const LOC_Zone z = polygon(n);
        EXPECT_TRUE(LOC_ZoneContains(&z, ring.data(), 0, 0)) << n;
    }
    // Cut to 8 bits, 256 would be 0 and 300 would pass as 44 corners, so the full count has to be
    // compared with the limit.
    for (uint32_t n : {2u, 256u, 300u}) {
        const LOC_Zone z = polygon(n);
        EXPECT_FALSE(LOC_ZoneContains(&z, ring.data(), 0, 0)) << n;
    }
    // The first two points are corners of a rectangle around the origin. The rectangle with count
    // 3 and the one with count 2 see the same corners, so only the count decides between them.
    const LOC_Point three[3] = {{-10, 10}, {10, -10}, {20, -20}};
    const LOC_Zone rect3{3, 0, LOC_SHAPE_RECTANGLE, 0, 0};
    EXPECT_FALSE(LOC_ZoneContains(&rect3, three, 0, 0));
    const LOC_Zone rect2{2, 0, LOC_SHAPE_RECTANGLE, 0, 0};
    EXPECT_TRUE(LOC_ZoneContains(&rect2, three, 0, 0));
    const LOC_Zone circle2{2, 0, LOC_SHAPE_CIRCLE, 1000, 1000000};
    // The tested position is the first point itself, at distance 0, so only the count of 2 can
    // rule the circle out.
    EXPECT_FALSE(LOC_ZoneContains(&circle2, three, -10, 10));
}

TEST(LocContain, CircleRadiiAndTheSquaredDistanceTruncated) {
    const LOC_Point centre{0, 0};
    const LOC_Zone c50{1, 0, LOC_SHAPE_CIRCLE, 50, 2500};
    EXPECT_TRUE(LOC_ZoneContains(&c50, &centre, 0, M(49)));
    EXPECT_FALSE(LOC_ZoneContains(&c50, &centre, 0, M(51)));
    // A position whose squared distance truncates to exactly 2500: outside.
    bool seen = false;
    // Searches for a suitable offset instead of fixing one, since it depends on the units per
    // metre. Any squared distance from 2500 up to but not including 2501 will do, because the
    // fraction is cut off before the comparison.
    for (int32_t dlat = 250; dlat < 280 && !seen; ++dlat) {
        for (int32_t dlon = 0; dlon < 120 && !seen; ++dlon) {
            const double dx = dlon / LOC_UNITS_PER_METRE;
            const double dy = dlat / LOC_UNITS_PER_METRE;
            if (static_cast<uint64_t>(dx * dx + dy * dy) != 2500) continue;
            seen = true;
            EXPECT_FALSE(LOC_ZoneContains(&c50, &centre, dlon, dlat));
            const LOC_Position at{dlon, dlat};
            EXPECT_FALSE(LOC_WithinRadius(&centre, &at, 50)) << "the bound is strict there too";
            // A squared radius of 0 sends LOC_InCircle through LOC_WithinRadius, so this covers
            // the second path with the same strict bound.
            EXPECT_FALSE(LOC_InCircle(&centre, &at, 50, 0));
        }
    }
    // Without this the test would pass unnoticed if the search found no such position.
    EXPECT_TRUE(seen);
    // 70 km: the radius squared does not wrap in 32 bits.
    const LOC_Zone c70{1, 0, LOC_SHAPE_CIRCLE, 70000, uint64_t{70000} * 70000};
    // 70000 squared is 4,900,000,000, above the 32-bit limit of 4,294,967,296. Wrapped, it would
    // be 605,032,704, a radius of about 24.6 km, and this point at 69 km would fall outside.
    EXPECT_TRUE(LOC_ZoneContains(&c70, &centre, 0, M(69000)));
    EXPECT_FALSE(LOC_ZoneContains(&c70, &centre, 0, M(71000)));
    // 179°59' E to 179°59' W: 2' (about 3694 m), not 359°58'.
    const LOC_Point east{Deg(180) - 10000, 0};
    const LOC_Position west{-(Deg(180) - 10000), 0};
    // The two radii, 3700 m and 3690 m, close in on the true distance of about 3694 m from both
    // sides.
    EXPECT_TRUE(LOC_InCircle(&east, &west, 3700, uint64_t{3700} * 3700));
    EXPECT_FALSE(LOC_InCircle(&east, &west, 3690, uint64_t{3690} * 3690));
    EXPECT_TRUE(LOC_InCircle(&east, &west, 3700, 0));  // through LOC_WithinRadius
    // LOC_WithinRadius does not take the short way across the meridian; LOC_InCircle has to do
    // that before it calls it. A direct caller near 180° must allow for this.
    EXPECT_FALSE(LOC_WithinRadius(&east, &west, 3700));  // plain difference
}

// ---- scans and the Tier III zone test (boot)

TEST_F(LocZones, ScanCollectsEveryZoneOrStopsAtTheFirstAcrossSlices) {
    Plan s;
    // Even zones lie at longitude 0 and odd ones at 5°, which gives 12 and 11 zones, spread over
    // the whole table so that hits come from more than one slice.
    for (int i = 0; i < 23; ++i) s.zones.push_back(Circle({0, Deg(i % 2 == 0 ? 0 : 5)}, 20));
    Configure(s);
    Run([] {
        LOC_StartZoneLoad(nullptr);
        zonetest::Pump();
        g_completions = 0;
        const auto all = Scan({0, 0});
        ASSERT_EQ(all.size(), 12u);
        EXPECT_EQ(all.front(), 0u);
        EXPECT_EQ(all.back(), 22u);
        // With collect_all at 0 the scan ends at the first hit: zone 1 is the lowest odd zone, and
        // the other ten are not reported.
        EXPECT_EQ(Scan({0, Deg(5)}, 0), (std::vector<uint16_t>{1}));
        EXPECT_TRUE(Scan({Deg(20), 0}).empty());
        // The scan without hits completes too, so the callback ran for all three.
        EXPECT_EQ(g_completions, 3u);
    });
}

TEST_F(LocZones, ScanWhoseTablesWentEndsWithoutItsCompletion) {
    Plan s;
    for (int i = 0; i < 15; ++i) s.zones.push_back(Circle({0, 0}, 20));
    Configure(s);
    Run([] {
        LOC_StartZoneLoad(nullptr);
        zonetest::Pump();
        // Other messages queued: the scan's second slice waits for the
        // BUSY_BEE task.
        OS_PostEvent(OS_TASK_CP, 0x1234, 0);
        OS_PostEvent(OS_TASK_CP, 0x1234, 0);
        g_completions = 0;
        // The scan is started directly because the Scan helper pumps the queues and would run it
        // to its end before the tables can be freed.
        const LOC_CoordinateRecord lon = zonetest::Record(0, false);
        const LOC_CoordinateRecord lat = zonetest::Record(0, true);
        LOC_StartZoneScan(&lon, &lat, LOC_Position{0, 0}, 1, nullptr, 0, &Found);
        EXPECT_EQ(g_completions, 0u);
        // The tables go while the second slice is still queued, which is the case under test.
        LOC_FreeScanTables();
        perstest::Take(OS_TASK_CP);
        // The queued step still runs once. It must notice that the tables are gone and end there,
        // without reading them and without calling the completion.
        EXPECT_EQ(zonetest::RunDeferred(), 1u);
        EXPECT_EQ(g_completions, 0u);
    });
}

TEST_F(LocZones, LoadDroppedByAStopNeverCompletes) {
    Plan s;
    for (int i = 0; i < 15; ++i) s.zones.push_back(Circle({0, 0}, 20));
    Configure(s);
    Run([] {
        // The system is busy: slices wait for the "BUSY_BEE task".
        OS_PostEvent(OS_TASK_CP, 0x1234, 0);
        OS_PostEvent(OS_TASK_CP, 0x1234, 0);
        g_loaded = 0;
        LOC_StartZoneLoad(&Loaded);
        // Stops the controller between two slices: the first has run and the next is waiting in
        // the queue.
        LOC_ControllerStop();
        perstest::Take(OS_TASK_CP);
        // The stop does not take the waiting step out of the queue. The step runs once, finds its
        // load dropped, and queues no further slice.
        EXPECT_EQ(zonetest::RunDeferred(), 1u);
        zonetest::Pump();
        EXPECT_EQ(g_loaded, 0u);
        uint32_t count = 0;
        EXPECT_EQ(LOC_GetScanZonesForTest(&count), nullptr);
        // A load that runs on completes as before.
        LOC_StartZoneLoad(&Loaded);
        zonetest::Pump();
        // The dropped load leaves nothing behind that blocks a new one, and the counter shows one
        // completion, from the second load alone.
        EXPECT_EQ(g_loaded, 1u);
    });
}

TEST_F(LocZones, TierThreeZoneTestNeedsTheSiteKeyAndAddsTheMargin) {
    Plan s;
    const Pt c{Deg(10), Deg(10)};
    // Database code 10 becomes internal code 5, and its value is the site key that the zone test
    // compares.
    s.zones = {Circle(c, 20, {{10, 7}}),                                         // 1 km, key 7
               Rect({Deg(10), Deg(10)}, {Deg(9.9), Deg(10.1)}, {{10, 7}}),      // key 7
               Zone{kPolygon, {{0, 0}, {Deg(1), Deg(1)}, {0, Deg(2)}}, 0, {{10, 8}}}};
    Configure(s);
    Run([] {
        LOC_StartZoneLoad(nullptr);
        zonetest::Pump();
        uint32_t n = 0;
        const LOC_Zone* z = LOC_GetScanZonesForTest(&n);
        const LOC_Point centre{Deg(10), Deg(10)};
        // The key goes in the upper 16 bits and the margin in kilometres in the lower 16, so key 7
        // with 3 km is 0x00070003. The zone number is passed beside the zone because the key is
        // looked up by number.
        auto test = [&](uint32_t zone, const LOC_Point* first, Pt p, uint32_t key, uint32_t km) {
            return LOC_TierThreeZoneTest(zone, &z[zone], first, p.lon, p.lat, key << 16 | km);
        };
        const Pt north3km{Deg(10) + M(3000), Deg(10)};
        EXPECT_FALSE(test(0, &centre, north3km, 7, 0));
        EXPECT_TRUE(test(0, &centre, north3km, 7, 3));   // 1 km + 3 km
        EXPECT_FALSE(test(0, &centre, north3km, 8, 3));  // another key
        // The position is the centre itself, so distance cannot be the reason for the refusal; the
        // key does not match.
        EXPECT_FALSE(test(0, &centre, {Deg(10), Deg(10)}, 0xFFFF, 3));
        // The margin adds to the radius (2.5 km: neither 1 km nor 2 km alone
        // reaches it) and takes all 16 bits of kilometres (300, not 44).
        struct Reach {
            double metres_north;
            uint32_t km;
            bool inside;
        };
        // A margin of 300 km makes the radius 301 km, so 300.5 km is inside and 301.5 km is
        // outside.
        for (const Reach& r : {Reach{2500, 2, true}, Reach{300500, 300, true}, Reach{301500, 300, false}}) {
            EXPECT_EQ(test(0, &centre, {Deg(10) + M(r.metres_north), Deg(10)}, 7, r.km), r.inside) << r.metres_north;
        }
        const LOC_Point corners[2] = {{Deg(10), Deg(10)}, {Deg(10.1), Deg(9.9)}};
        const Pt north2km{Deg(10) + M(2000), Deg(10.05)};
        // The point lies 2 km north of the north edge and between the side edges. A margin of 1 km
        // does not reach it, one of 3 km does.
        EXPECT_FALSE(test(1, corners, north2km, 7, 1));
        EXPECT_TRUE(test(1, corners, north2km, 7, 3));
        EXPECT_TRUE(LOC_ZoneHasSiteKey(2, 8));
        EXPECT_FALSE(LOC_ZoneHasSiteKey(2, 7));
    });
}

TEST_F(LocZones, TierThreeAnswerWithoutANumberOrFromTheSelection) {
    Configure(Plan{{Circle({0, 0}, 20, {{10, 7}})}});
    Run([] {
        zonetest::ZonesFixture::Start();
        // No base configured: no entry, answer 0 without a scan.
        const uint32_t scans = LOC_GetScanCountForTest();
        LOC_TierThreeQuery(3, 1);
        zonetest::Pump();
        EXPECT_EQ(LOC_GetScanCountForTest(), scans);
        // The applied selection of kind 5 holds the key: 1 without a scan.
        API_SetNumberBase(5);  // request 3 -> entry 7
        LOC_Selection sel{};
        // Kind 5 is the internal code that database code 10 translates to, so the selection and
        // the zone's action speak of the same key.
        sel.kind = 5;
        sel.count = 1;
        sel.values[0] = 7;
        LOC_ApplySelection(&sel, false);
        LOC_TierThreeQuery(3, 1);
        zonetest::Pump();
        EXPECT_EQ(LOC_GetScanCountForTest(), scans);
        // The number base is changed by this test itself, so it is put back to 0xFFFF and does not
        // carry over into later tests.
        API_SetNumberBase(0xFFFF);
    });
}

}  // namespace

}  // namespace loc_zones_test
