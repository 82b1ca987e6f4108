// The GPS data test (typed 345) on a radio whose configuration enables it:
// values 1..3 start a request of the PERS request service, whose end gives
// the command's final reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
        };
        for (const Case& c : cases) {
            const cctmtest::Answer own = cctmtest::Type(&CCTM_GpsDataTest, c.line);
            EXPECT_EQ(own.status, SICCTM_STATUS_REPLY) << c.line;
            EXPECT_EQ(own.final_part, 0) << c.line << ": the request's end answers";
            EXPECT_EQ(Replies(postest::Pump()), c.replies) << c.line;
        }
    });
}

}  // namespace

}  // namespace cctm_gps_test
