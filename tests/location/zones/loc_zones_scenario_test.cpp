// Scenario: the GPS driver's client notices carry a model track west to east
// through a rectangle and then a circle, wandering back and forth at every
// border; the zones are entered and left once each (no flapping), and the
// entry and exit actions reach the "PERS task" in that order.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tests/location/zones/zones_support.h"

namespace loc_zones_scenario_test {

namespace {

using zonetest::Active;
using zonetest::Deg;
using zonetest::M;
using zonetest::Plan;
using zonetest::Pt;
using zonetest::Zone;
using zonetest::kCircle;
using zonetest::kRectangle;

class LocZonesScenario : public zonetest::ZonesFixture {};

constexpr int32_t kLat = 31203000;  // 52.005° N
constexpr int32_t kLon0 = 3000000;  // 5.000° E

// The rectangle spans 0..1000 m east of 5°E, the circle (200 m) is centred
// 1500 m east; actions: rectangle entry 0x1C5B and flag B set, exit flag B
// cleared and 0x1C5E (0); circle entry 0x1C5E (1), exit 0x1C5B.
Plan Track() {
    Plan p;
    p.zones = {Zone{kRectangle, {{kLat + M(500), kLon0}, {kLat - M(500), kLon0 + M(1000)}}, 0, {{7, 0}, {15, 0}}, {{16, 0}, {9, 0}}},
               Zone{kCircle, {{kLat, kLon0 + M(1500)}}, 4, {{8, 0}}, {{7, 0}}}};
    p.options[0x012618] = 30;  // memory radius (m)
    return p;
}

// The notice the GPS driver hands its clients for a fix at the position.
GPS_ClientNotice Notice(int32_t lat, int32_t lon, uint32_t fix) {
    GPS_ClientNotice n{};
    n.reasons = GPS_TRIG_PERIODIC;
    n.position.fix_state = fix;
    const LOC_CoordinateRecord la = zonetest::Record(lat, true);
    const LOC_CoordinateRecord lo = zonetest::Record(lon, false);
    n.position.lat_degrees = la.degrees;
    n.position.lat_minutes = la.minutes;
    n.position.lat_minute_fraction = la.minuteFraction;
    n.position.lat_hemisphere = la.hemisphere;
    n.position.lon_degrees = lo.degrees;
    n.position.lon_minutes = lo.minutes;
    n.position.lon_minute_fraction = lo.minuteFraction;
    n.position.lon_hemisphere = lo.hemisphere;
    return n;
}

// Every 10 m east from 100 m west of the rectangle, stepping 15 m back on
// every third point (so each border is crossed back and forth).
std::vector<int32_t> Eastings() {
    std::vector<int32_t> e;
    for (int32_t x = -100, k = 0; x <= 1900; x += 10, ++k) e.push_back(k % 3 == 2 ? x - 15 : x);
    return e;
}

// The zone set after each point, with consecutive repeats collapsed.
std::vector<std::vector<uint16_t>> Walk(GPS_ClientCallback* client, std::vector<uint16_t>* numbers) {
    std::vector<std::vector<uint16_t>> seen;
    for (const int32_t x : Eastings()) {
        const GPS_ClientNotice n = Notice(kLat, kLon0 + M(x), GPS_FIX_VALID);
        client(&n);
        for (const auto& m : perstest::Take(OS_TASK_PERS)) numbers->push_back(perstest::Number(m));
        while (zonetest::RunDeferred() != 0) {
            for (const auto& m : perstest::Take(OS_TASK_PERS)) numbers->push_back(perstest::Number(m));
        }
        const auto a = Active();
        if (seen.empty() || seen.back() != a) seen.push_back(a);
    }
    return seen;
}

GPS_ClientCallback* Client() {
    for (uint16_t h = 1; h < 16; ++h) {
        GPS_PositionClient c{};
        if (GPS_GetClientForTest(h, &c)) return c.callback;
    }
    return nullptr;
}

TEST_F(LocZonesScenario, TrackThroughARectangleThenACircleEntersAndLeavesEachOnce) {
    Configure(Track());
    Run([] {
        Start();
        GPS_ClientCallback* client = Client();
        ASSERT_NE(client, nullptr);
        // A notice whose only reason is "take references" is no position.
        GPS_ClientNotice refs = Notice(kLat, kLon0 + M(500), GPS_FIX_VALID);
        refs.reasons = GPS_TRIG_TAKE_REFERENCES;
        const uint32_t scans = LOC_GetScanCountForTest();
        client(&refs);
        zonetest::Pump();
        EXPECT_EQ(LOC_GetScanCountForTest(), scans);

        std::vector<uint16_t> numbers;
        const auto seen = Walk(client, &numbers);
        EXPECT_EQ(seen, (std::vector<std::vector<uint16_t>>{{}, {0}, {}, {1}, {}}));
        // A lost fix is no position to scan: the zones stay.
        const GPS_ClientNotice lost = Notice(kLat, kLon0 + M(1500), GPS_FIX_STALE);
        client(&lost);
        zonetest::Pump();
        EXPECT_FALSE(LOC_IsPositionValid());
    });
}

TEST_F(LocZonesScenario, EntryAndExitActionsReachThePersTaskInTrackOrder) {
    Configure(Track());
    Run([] {
        Start();
        GPS_ClientCallback* client = Client();
        ASSERT_NE(client, nullptr);
        std::vector<uint16_t> numbers;
        Walk(client, &numbers);
        std::vector<uint16_t> actions;
        for (const uint16_t n : numbers) {
            if (n == 0x1C5B || n == 0x1C5E) actions.push_back(n);
        }
        EXPECT_EQ(actions, (std::vector<uint16_t>{0x1C5B, 0x1C5E, 0x1C5E, 0x1C5B}));
    });
}

}  // namespace

}  // namespace loc_zones_scenario_test
