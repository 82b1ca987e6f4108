// A number the trunked radio's dialling plan does not take: on
// tools/codeplug/tier3.cfg (the numeric plan) the digits "0", "0" (the
// first only opens the dial entry) and the send key (head key 13) send
// "0", which the trunked application refuses at once (0x1C3D, result 0).
// The dial entry stays open until that answer, so its notice "Request
// failed" (text 381) shows over it, and the entry still holds the number
// afterwards for the user to correct. Keys at fixed virtual times
// (--key-script with --fast): the same run on every machine.
#include <gtest/gtest.h>

#include <string>

#include "tests/sim/screen_text.h"

namespace radio_sim_trunked_refusal_test {

namespace {

screentext::KeyedRun RunUntil(double seconds) {
    const std::string args = "--codeplug " + std::string(CODEPLUG_SOURCE_DIR) + "/tier3.cfg";
    const screentext::KeyedRun run =
        screentext::RunKeyed("radio-sim-trunked-refusal", args, "8000 0\n8500 0\n9000 13\n", seconds);
    EXPECT_EQ(run.exit_code, 0) << run.log;
    return run;
}

TEST(RadioSimTrunkedRefusal, TheRefusedNumbersNoticeShowsOverTheEntry) {
    const screentext::KeyedRun notice = RunUntil(9.6);
    ASSERT_FALSE(notice.dots.empty()) << notice.log;
    EXPECT_TRUE(screentext::Shows(notice.dots, "Request failed")) << notice.log;
    EXPECT_FALSE(screentext::Shows(notice.dots, "Trunked")) << notice.log;

    // The notice over, the entry is there again with the number.
    const screentext::KeyedRun after = RunUntil(13);
    ASSERT_FALSE(after.dots.empty()) << after.log;
    EXPECT_FALSE(screentext::Shows(after.dots, "Request failed")) << after.log;
    EXPECT_TRUE(screentext::Shows(after.dots, "Send")) << after.log;
    EXPECT_FALSE(screentext::Shows(after.dots, "Trunked")) << after.log;
    EXPECT_EQ(after.log.find("error report"), std::string::npos) << after.log;
}

}  // namespace

}  // namespace radio_sim_trunked_refusal_test
