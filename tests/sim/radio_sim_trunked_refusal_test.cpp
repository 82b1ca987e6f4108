// A number the trunked radio's dialling plan does not take: on
// tools/codeplug/tier3.cfg (the numeric plan) the digits "0", "0" (the
// first only opens the dial entry) and the send key (head key 13) send
// "0", which the trunked application refuses at once (0x1C3D, result 0).
// The dial entry stays open until that answer, so its notice "Request
// failed" (text 381) shows over it, and the entry still holds the number
// afterwards for the user to correct. Keys at fixed virtual times
// (--key-script with --fast): the same run on every machine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/sim/run_sim.h"
#include "tests/sim/screen_text.h"

namespace radio_sim_trunked_refusal_test {

namespace {

namespace fs = std::filesystem;

struct Picture {
    std::string log;
    screentext::Dots dots;
};

Picture RunUntil(double seconds) {
    const fs::path dir = fs::temp_directory_path() / ("radio-sim-trunked-refusal-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string script = (dir / "keys.txt").string();
    {
        std::ofstream out(script);
        out << "8000 0\n8500 0\n9000 13\n";
    }
    const std::string png = (dir / "display.png").string();
    const simtest::Result r =
        simtest::RunSim("--data " + (dir / "data").string() + " --fast --seconds " + std::to_string(seconds) +
                        " --rtc-time 2026-01-01T09:00:00 --codeplug " + CODEPLUG_SOURCE_DIR + "/tier3.cfg" +
                        " --key-script " + script + " --display " + png);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    Picture p{r.out, fs::exists(png) ? screentext::ReadDots(png) : screentext::Dots{}};
    fs::remove_all(dir);
    return p;
}

TEST(RadioSimTrunkedRefusal, TheRefusedNumbersNoticeShowsOverTheEntry) {
    const Picture notice = RunUntil(9.6);
    ASSERT_FALSE(notice.dots.empty()) << notice.log;
    EXPECT_TRUE(screentext::Shows(notice.dots, "Request failed")) << notice.log;
    EXPECT_FALSE(screentext::Shows(notice.dots, "Trunked")) << notice.log;

    // The notice over, the entry is there again with the number.
    const Picture after = RunUntil(13);
    ASSERT_FALSE(after.dots.empty()) << after.log;
    EXPECT_FALSE(screentext::Shows(after.dots, "Request failed")) << after.log;
    EXPECT_TRUE(screentext::Shows(after.dots, "Send")) << after.log;
    EXPECT_FALSE(screentext::Shows(after.dots, "Trunked")) << after.log;
    EXPECT_EQ(after.log.find("error report"), std::string::npos) << after.log;
}

}  // namespace

}  // namespace radio_sim_trunked_refusal_test
