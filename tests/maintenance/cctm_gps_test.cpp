// The GPS data test (typed 345) on a radio whose configuration enables it:
// values 1..3 start a request of the PERS request service, whose end gives
// the command's final reply; value 0 reads the GPS data and shows it first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "location/gps/gps_driver.h"
#include "maintenance/cctm_modem.h"
#include "tests/maintenance/cctm_test_support.h"
#include "tests/pers/pers_position_support.h"

namespace cctm_gps_test {

namespace {

class CctmGpsTest : public postest::PositionFixture {};

// The command's replies among what the "PERS task" saw, rendered.
std::vector<std::string> Replies(const std::vector<postest::Bytes>& seen) {
    std::vector<std::string> out;
    for (const postest::Bytes& m : seen) {
        if (postest::Number(m) == SICCTM_MSG_REPLY) {
            out.push_back(cctmtest::Render(reinterpret_cast<const SICCTM_Reply*>(m.data())->body));
        }
    }
    return out;
}

TEST_F(CctmGpsTest, RequestKindsAnswerWhenTheirRequestEnds) {
    Run([] {
        struct Case {
            const char* line;
            std::vector<std::string> replies;
        };
        const Case cases[] = {
            {"345 1", {"\r-"}},      // kind 2: the report on the revert channel, done
            {"345 2", {"{C03}\r-"}}, // kind 3 needs a data channel: none, failed
            {"345 0", {"no GPS data available\r", "\r-"}},  // the GPS data read
        };
        for (const Case& c : cases) {
            const cctmtest::Answer own = cctmtest::Type(&CCTM_GpsDataTest, c.line);
            EXPECT_EQ(own.status, SICCTM_STATUS_REPLY) << c.line;
            EXPECT_EQ(own.final_part, 0) << c.line << ": the request's end answers";
            EXPECT_EQ(Replies(postest::Pump()), c.replies) << c.line;
        }
        // With a position: its state and latitude ahead of the final reply;
        // a malformed field shows as corrupt instead.
        GPS_Position p = postest::SamplePosition();
        p.lat_minute_fraction = 1234;
        GPS_SetPositionForTest(&p);
        EXPECT_EQ(cctmtest::Type(&CCTM_GpsDataTest, "345 0").final_part, 0);
        EXPECT_EQ(Replies(postest::Pump()),
                  (std::vector<std::string>{"GPS data valid (new)\r", "latitude: degrees, minutes, decimal\r", " 51\r",
                                            " 30\r", " 1234\r", "\r-"}));
        p.fix_state = GPS_FIX_STALE;
        p.field_error = 1;
        GPS_SetPositionForTest(&p);
        cctmtest::Type(&CCTM_GpsDataTest, "345 0");
        EXPECT_EQ(Replies(postest::Pump()),
                  (std::vector<std::string>{"GPS data valid (old)\r", "GPS data was corrupt\r", "\r-"}));
    });
}

}  // namespace

}  // namespace cctm_gps_test
