// The location resource: the position payload from the GPS snapshot by fix
// state and sentence values, and the report request to the location
// service.
#include <gtest/gtest.h>

#include <pb_decode.h>

#include "api/api_location.h"
#include "api/proto/location.pb.h"
#include "location/gps.h"
#include "location/gps/gps_driver.h"
#include "location/reporting/loc_engine.h"
#include "system/os_time.h"
#include "tests/api/api_client_support.h"
#include "tests/trunked_app/trkapp_config_support.h"

namespace api_location_test {

namespace {

using namespace apiclient;
using msgtest::OnApi;

// Feeds made-up GPS snapshots to the location resource and checks what a client reads back.
// Snapshot builds a position, GPS_SetPositionForTest installs it, a GET fetches it and Decode
// unpacks the payload. The installed position is shared between tests, so each test that sets one
// puts it back to null at the end. The POST test uses the location engine instead, and resets it
// before and after.
class ApiLocation : public trkapptest::TrunkedDbFixture {
protected:
    void SetUp() override {
        TrunkedDbFixture::SetUp();
        LoadTrunked("");
    }
};

// 51 degrees 30.5000 minutes south, 0 degrees 7.5000 minutes west, on
// 2031-02-03 04:05:06, fixed `age_ms` ago.
GPS_Position Snapshot(uint32_t fix_state, bool rmc, bool gga, uint64_t age_ms) {
    // The values for both sentence kinds are filled in whatever the flags say, so a field absent
    // from the answer is absent because of its flag: `rmc` governs speed and course, `gga` the
    // altitude.
    GPS_Position p{};
    p.fix_state = fix_state;
    p.lat_degrees = 51;
    p.lat_minutes = 30;
    // Counts ten-thousandths of a minute: 5000 is half a minute, so the latitude is 51 + 30.5 / 60
    // = 51.508333 degrees.
    p.lat_minute_fraction = 5000;
    p.lat_hemisphere = GPS_HEMISPHERE_SOUTH;
    p.lon_degrees = 0;
    p.lon_minutes = 7;
    p.lon_minute_fraction = 5000;
    p.lon_hemisphere = GPS_HEMISPHERE_WEST;
    p.rmc_valid = rmc ? 1 : 0;
    p.gga_valid = gga ? 1 : 0;
    p.speed_knots = 12;
    p.speed_tenths = 3;
    p.course_degrees = 270;
    p.course_tenths = 5;
    p.altitude_m = -12;
    p.altitude_tenths = 5;
    p.utc_hour = 4;
    p.utc_minute = 5;
    p.utc_second = 6;
    p.year = 31;
    p.month = 2;
    p.day = 3;
    // Taken from the clock when the snapshot is built, so the age keeps growing while the test
    // waits.
    p.fix_time_ms = OS_GetTimeMs() - age_ms;
    return p;
}

uint32_t g_reported = 0;
// Collects the reasons of reports the engine has already handed over. Bits accumulate over calls,
// so a test clears g_reported first.
void CaptureReport(const LOC_Notice* notice, const GPS_Position*) { g_reported |= notice->reasons; }

// Starts from a zeroed message, so optional fields missing from the payload read as has_... false.
API_Position Decode(const cw::Message& m) {
    API_Position p = API_Position_init_zero;
    pb_istream_t in = pb_istream_from_buffer(m.payload.data(), m.payload.size());
    EXPECT_TRUE(pb_decode(&in, API_Position_fields, &p));
    return p;
}

TEST_F(ApiLocation, AnsweredOnlyWithAPosition) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        struct Case {
            uint32_t fix_state;
            uint8_t code;
        };
        // Both sentence flags are set each time, which leaves the fix state alone to decide
        // between 5.03 and 2.05.
        for (const Case& k : {Case{GPS_FIX_NONE, k503}, Case{GPS_FIX_NO_DATA, k503}, Case{GPS_FIX_VALID, k205},
                              Case{GPS_FIX_STALE, k205}}) {
            const GPS_Position p = Snapshot(k.fix_state, true, true, 0);
            GPS_SetPositionForTest(&p);
            EXPECT_EQ(c.Call(cw::kGet, "location/v0").code, k.code) << k.fix_state;
        }
        GPS_SetPositionForTest(nullptr);
        EXPECT_EQ(c.Call(cw::kGet, "location/v0").code, k503) << "receiver not running";
    });
}

// A stale fix keeps its position and its age grows; the coordinates are
// signed by hemisphere; without fix-data values there is no altitude.
TEST_F(ApiLocation, StaleFixWithMinimumSentenceValues) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        const GPS_Position p = Snapshot(GPS_FIX_STALE, true, false, 3000);
        GPS_SetPositionForTest(&p);
        const cw::Message first = c.Call(cw::kGet, "location/v0");
        ASSERT_EQ(first.code, k205);
        // Content format 42 is application/octet-stream.
        EXPECT_EQ(first.Uint(cw::kContentFormat), 42u);
        const API_Position a = Decode(first);
        EXPECT_NEAR(a.latitude, -51.5083333333, 1e-9);
        // 7.5 minutes / 60 is 0.125 degrees, negative for west.
        EXPECT_NEAR(a.longitude, -0.125, 1e-12);
        EXPECT_EQ(a.age, 3u);
        EXPECT_FALSE(a.has_altitude);
        ASSERT_TRUE(a.has_speed && a.has_course);
        // Whole knots plus tenths, 12 + 0.3, passed on without a change of unit.
        EXPECT_FLOAT_EQ(a.speed, 12.3f);
        EXPECT_FLOAT_EQ(a.course, 270.5f);
        EXPECT_EQ(a.source, 1u);
        ASSERT_TRUE(a.has_time);
        EXPECT_EQ(a.time.year, 2031);
        EXPECT_EQ(a.time.month, 2u);
        EXPECT_EQ(a.time.day, 3u);
        EXPECT_EQ(a.time.hour, 4u);
        EXPECT_EQ(a.time.minute, 5u);
        EXPECT_EQ(a.time.second, 6u);

        c.Wait(2500);
        // 3000 ms + 2500 ms is 5500 ms, reported as 5: the age is cut to whole seconds, not
        // rounded.
        EXPECT_EQ(Decode(c.Call(cw::kGet, "location/v0")).age, 5u) << "the age grows";
        GPS_SetPositionForTest(nullptr);
    });
}

// Fix-data values alone: the altitude (tenths signed like the whole
// metres), no speed or course; north and east stay positive.
TEST_F(ApiLocation, FixDataValuesOnly) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        GPS_Position p = Snapshot(GPS_FIX_VALID, false, true, 0);
        p.lat_hemisphere = GPS_HEMISPHERE_NORTH;
        p.lon_hemisphere = GPS_HEMISPHERE_EAST;
        GPS_SetPositionForTest(&p);
        const API_Position a = Decode(c.Call(cw::kGet, "location/v0"));
        EXPECT_NEAR(a.latitude, 51.5083333333, 1e-9);
        EXPECT_NEAR(a.longitude, 0.125, 1e-12);
        ASSERT_TRUE(a.has_altitude);
        // The tenths follow the sign of the metres: -12 and 5 give -12.5, not -11.5.
        EXPECT_FLOAT_EQ(a.altitude, -12.5f);
        EXPECT_FALSE(a.has_speed);
        EXPECT_FALSE(a.has_course);
        EXPECT_EQ(a.age, 0u);
        GPS_SetPositionForTest(nullptr);
    });
}

// POST asks for a report with reason 0x400 only while the location service
// can send one.
TEST_F(ApiLocation, PostRequestsAReport) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        LOC_EngineResetForTest();
        LOC_EngineStart();
        // The engine runs but has no session to report to, so the request is refused, and the
        // check below shows that no reason was left pending.
        EXPECT_EQ(c.Call(cw::kPost, "location/v0").code, k503) << "no reporting session";
        LOC_EngineTestState s{};
        LOC_GetEngineStateForTest(&s);
        EXPECT_EQ(s.pending & API_LOCATION_REPORT_REASON, 0u);

        g_reported = 0;
        const LOC_Session session{CaptureReport, nullptr, nullptr};
        ASSERT_TRUE(LOC_StartSession(&session));
        // The session alone is not relied on: this event comes first, and the next line confirms
        // that reporting is available before the POST.
        LOC_HandleRadioEvent(2);
        ASSERT_TRUE(LOC_IsReportingAvailable());
        EXPECT_EQ(c.Call(cw::kPost, "location/v0").code, k201);
        LOC_GetEngineStateForTest(&s);
        // By now the request may be waiting, under way or already delivered to CaptureReport, so
        // the reason bit is accepted in any of the three.
        EXPECT_NE((s.pending | s.inFlight | g_reported) & API_LOCATION_REPORT_REASON, 0u);
        // Keeps the session and its callback from carrying over into later tests.
        LOC_EngineResetForTest();
    });
}

}  // namespace

}  // namespace api_location_test
