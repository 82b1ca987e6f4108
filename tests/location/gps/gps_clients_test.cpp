// Position clients: handles, triggers with their gating and references,
// validity by the parts a client needs.
#include <cmath>
#include <cstdio>

#include "system/os_time.h"
#include "tests/location/gps/gps_support.h"

namespace gps_clients_test {

namespace {

using namespace gpstest;

// Checks the notices position clients get as the receiver's position, speed, course and silence
// change. A test registers Hear as the callback, feeds sentences through Epoch or Feed, lets time
// pass, then asks ReasonsOf or CountOf what arrived. Notices gather in the shared g_heard, so a
// test that reads it clears it first, and the receiver is started before the sentences. The last
// test runs without the receiver and checks the distance arithmetic alone.
class GpsClients : public GpsFixture {};

struct Heard {
    uint16_t handle;
    uint32_t reasons;
    uint64_t ms;
};
std::vector<Heard> g_heard;
void Hear(const GPS_ClientNotice* n) { g_heard.push_back({n->handle, n->reasons, OS_GetTimeMs()}); }

// Joins the reasons of the client's notices since the last clear; 0 also stands for no notice.
// Repeats and order are lost, so use CountOf where they matter.
uint32_t ReasonsOf(uint16_t handle) {
    uint32_t r = 0;
    for (const Heard& h : g_heard) {
        if (h.handle == handle) r |= h.reasons;
    }
    return r;
}
size_t CountOf(uint16_t handle, uint32_t reason) {
    size_t n = 0;
    for (const Heard& h : g_heard) n += (h.handle == handle && (h.reasons & reason) != 0) ? 1 : 0;
    return n;
}

// One epoch: RMC and GGA at a position (latitude minutes north of 51°), a
// speed in knots and a course.
void Epoch(double lat_minutes, int speed, int course) {
    // %07.4f pads the minutes to two digits before the point (5.0 becomes 05.0000), which keeps
    // the ddmm.mmmm form; lat_minutes must stay below 60.
    char rmc[128];
    std::snprintf(rmc, sizeof rmc, "GPRMC,120000.00,A,51%07.4f,N,00007.5000,W,%d.0,%d.0,100326,,", lat_minutes, speed,
                  course);
    char gga[128];
    std::snprintf(gga, sizeof gga, "GPGGA,120000.00,51%07.4f,N,00007.5000,W,1,08,0.9,545.4,M,46.9,M,,", lat_minutes);
    cyg_thread_delay(1);  // each sentence newer than the last
    Feed(Nmea(rmc));
    cyg_thread_delay(1);
    Feed(Nmea(gga));
}

TEST_F(GpsClients, HandlesAreUniqueAndWrap) {
    Run([] {
        const uint16_t a = GPS_AddPositionClient(Hear, 0, 0);
        const uint16_t b = GPS_AddPositionClient(Hear, 0, 0);
        const uint16_t c = GPS_AddPositionClient(Hear, 0, 0);  // the table grows past 2
        EXPECT_EQ((std::vector<uint16_t>{a, b, c}), (std::vector<uint16_t>{1, 2, 3}));
        GPS_RemovePositionClient(b);
        GPS_RemovePositionClient(0);
        GPS_RemovePositionClient(99);
        EXPECT_EQ(GPS_PositionClientsForTest(), 2u);
        // Advance the counter to 0xFFFF: the next handle skips to a free one.
        for (uint32_t i = 4; i <= 0xFFFF; ++i) GPS_RemovePositionClient(GPS_AddPositionClient(Hear, 0, 0));
        // The loop used handles 4 to 0xFFFF. After the wrap 0 is not given out and 1 still belongs
        // to a, so b's old handle is the first free one.
        EXPECT_EQ(GPS_AddPositionClient(Hear, 0, 0), 2u) << "1 is taken, 2 is free again";
        GPS_SetClientStationaryTime(c, 30);
        GPS_PositionClient rec;
        ASSERT_TRUE(GPS_GetClientForTest(c, &rec));
        // The time is set in seconds and kept in milliseconds: 30 becomes 30000.
        EXPECT_EQ(rec.stationary_ms, 30000u);
        EXPECT_EQ(rec.stationary_reported, 1);
    });
}

TEST_F(GpsClients, PeriodicGatedByTheInterval) {
    Run([] {
        g_heard.clear();
        GPS_StartFromConfig();
        const uint16_t h = GPS_AddPositionClient(Hear, GPS_TRIG_PERIODIC, 0);
        GPS_UpdateClientParams(h, 30000, GPS_TRIG_PERIODIC);
        for (int s = 0; s < 65; ++s) {
            Epoch(30.0, 0, 0);
            Wait(1000);
        }
        // Two sentences a second; notices at least 30 s apart.
        ASSERT_GE(g_heard.size(), 2u);
        // With 30 s between notices, a run of about 65 s has room for three at most, near 0, 30
        // and 60 s.
        EXPECT_LE(g_heard.size(), 3u);
        for (size_t i = 1; i < g_heard.size(); ++i) EXPECT_GE(g_heard[i].ms - g_heard[i - 1].ms, 30000u);
    });
}

TEST_F(GpsClients, DistanceFiresOnceWithoutRenewal) {
    Run([] {
        g_heard.clear();
        GPS_StartFromConfig();
        const uint16_t once = GPS_AddPositionClient(Hear, GPS_TRIG_DISTANCE | GPS_TRIG_TAKE_REFERENCES, 0);
        const uint16_t renew =
            GPS_AddPositionClient(Hear, GPS_TRIG_DISTANCE | GPS_TRIG_DISTANCE_RENEW | GPS_TRIG_TAKE_REFERENCES, 0);
        GPS_SetClientDistance(once, 100);
        GPS_SetClientDistance(renew, 100);
        Epoch(30.0, 0, 0);
        EXPECT_EQ(CountOf(once, GPS_TRIG_TAKE_REFERENCES), 1u);
        // Each step is 0.1 minute (about 185 m) north.
        for (int i = 1; i <= 4; ++i) Epoch(30.0 + 0.1 * i, 0, 0);
        // The first step is already past the 100 m limit. The reference is not renewed, so the
        // three later steps stay quiet for this client.
        EXPECT_EQ(CountOf(once, GPS_TRIG_DISTANCE), 1u);
        // Here the reference moves with each notice, so the next step is again about 185 m away.
        EXPECT_EQ(CountOf(renew, GPS_TRIG_DISTANCE), 4u);
        GPS_UpdateClientParam(once, GPS_TRIG_DISTANCE | GPS_TRIG_TAKE_REFERENCES);
        // This is the same place as the last step: it sets the new reference and must not count as
        // distance. The step to 30.5 is then measured from here.
        Epoch(30.4, 0, 0);
        Epoch(30.5, 0, 0);
        EXPECT_EQ(CountOf(once, GPS_TRIG_DISTANCE), 2u) << "a new reference arms it again";
    });
}

TEST_F(GpsClients, HeadingNeedsSpeedAboveOneKnot) {
    Run([] {
        g_heard.clear();
        GPS_StartFromConfig();
        const uint16_t h = GPS_AddPositionClient(Hear, GPS_TRIG_HEADING | GPS_TRIG_TAKE_REFERENCES, 0);
        GPS_SetClientHeadingDelta(h, 10);
        Epoch(30.0, 1, 0);
        // At 1 knot these turns are ignored and also leave the reference course at 0, which the
        // 355 check below relies on.
        for (int course : {90, 180, 270}) Epoch(30.0, 1, course);
        EXPECT_EQ(CountOf(h, GPS_TRIG_HEADING), 0u) << "1 knot: never";
        Epoch(30.0, 2, 355);
        EXPECT_EQ(CountOf(h, GPS_TRIG_HEADING), 0u) << "355 is 5 degrees from 0";
        // The difference is taken the short way round the circle: 345 is 15 degrees from 0, over
        // the limit of 10.
        Epoch(30.0, 2, 345);
        EXPECT_EQ(CountOf(h, GPS_TRIG_HEADING), 1u);
    });
}

TEST_F(GpsClients, ValidityByTheNeededPartsAndSilence) {
    Run([] {
        g_heard.clear();
        GPS_StartFromConfig();
        const uint16_t gga = GPS_AddPositionClient(Hear, GPS_TRIG_VALIDITY, GPS_CLIENT_NEEDS_GGA);
        const uint16_t any = GPS_AddPositionClient(Hear, GPS_TRIG_VALIDITY | GPS_TRIG_SILENT | GPS_TRIG_RESUMED, 0);
        Feed(Nmea(kRmcFix));
        EXPECT_EQ(ReasonsOf(gga), 0u) << "only RMC: not valid, as before";
        EXPECT_EQ(ReasonsOf(any), GPS_TRIG_VALIDITY | GPS_TRIG_RESUMED);
        g_heard.clear();
        Feed(Nmea(kGgaFix));
        EXPECT_EQ(ReasonsOf(gga), GPS_TRIG_VALIDITY) << "the GGA part arrived";
        g_heard.clear();
        Wait(5100);  // silence period 5 s
        // The validity trigger works in both directions: it fired when the fix came and fires
        // again when silence ends it.
        EXPECT_EQ(ReasonsOf(any), GPS_TRIG_VALIDITY | GPS_TRIG_SILENT);
        g_heard.clear();
        GPS_EvaluateClients();  // still silent: going silent is told once
        EXPECT_EQ(ReasonsOf(any) & GPS_TRIG_SILENT, 0u);
        g_heard.clear();
        Feed(Nmea(kRmcFix));
        EXPECT_EQ(ReasonsOf(any) & GPS_TRIG_RESUMED, GPS_TRIG_RESUMED);
    });
}

TEST(GpsDistance, FoldsAcrossTheDateLineAndMatchesSinglePrecision) {
    const GPS_SignedCoordinates east{0.0f, 179.9f}, west{0.0f, -179.9f};
    const GPS_SignedCoordinates near{0.0f, 0.1f}, far{0.0f, -0.1f};
    const double across = static_cast<double>(GPS_DistanceSquared(&east, &west));
    EXPECT_NEAR(across, static_cast<double>(GPS_DistanceSquared(&near, &far)), across * 1e-3) << "0.2 degrees either way";
    // A reference in single precision at a whole-degree latitude.
    const GPS_SignedCoordinates a{60.0f, 10.0f}, b{60.0f, 10.5f};
    const float c = static_cast<float>(std::cos(60.0 * 3.14159265358979323846 / 180.0));
    const float x = c * 0.5f;
    // Exact equality holds only if the function also works in float. Here x is 0.5 * 0.5 = 0.25,
    // its square 0.0625, and the result 772769472 square metres, about 27.8 km.
    EXPECT_EQ(GPS_DistanceSquared(&a, &b), static_cast<uint64_t>((x * x + 0.0f) * 12364311552.0f));
    EXPECT_EQ(GPS_CosLatitude(90.0f), 0.0f);
    // The expected value is the cosine of 85, not of 85.04. The two differ by about 0.0007, so the
    // function must use the whole degree here.
    EXPECT_NEAR(GPS_CosLatitude(85.04f), std::cos(85.0 * 3.14159265358979323846 / 180.0), 1e-6);
    // At 45.5 neither neighbouring whole degree would pass, as both are about 0.006 away.
    EXPECT_NEAR(GPS_CosLatitude(45.5f), std::cos(45.5 * 3.14159265358979323846 / 180.0), 1e-4);
}

}  // namespace

}  // namespace gps_clients_test
