// A status received on the air reaches the panel: on the data-packet
// configuration a station sends the radio a status packet (type 8000) with
// the value 1234 (hex); the radio's idle screen shows it as the received
// status's sender, "1234", in its detail area, and a run without the
// station does not.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/sim/run_sim.h"
#include "tests/sim/screen_text.h"

namespace radio_sim_status_rx_test {

namespace {

const std::string kSource = std::string(CODEPLUG_SOURCE_DIR) + "/../../";

TEST(RadioSimStatusRx, AReceivedStatusPacketIsShownOnTheIdleScreen) {
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-status-rx-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string air = (dir / "status.air").string();
    {
        std::ofstream out(air);
        out << "ffsk id=3 freq=445100000 level=-60\n  at 3 packet 8000 1234\n";
    }
    for (const bool with_station : {false, true}) {
        SCOPED_TRACE(with_station);
        const std::string data = (dir / (with_station ? "status" : "none")).string();
        const std::string png = data + ".png";
        const simtest::Result r =
            simtest::RunSim("--data " + data + " --fast --seconds 5 --rtc-time 2026-01-01T00:00:00 --display " + png +
                            " --codeplug " + kSource + "sim/air/examples/ffsk-stun.cfg" +
                            (with_station ? " --air " + air : std::string()));
        ASSERT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
        const screentext::Dots dots = screentext::ReadDots(png);
        EXPECT_TRUE(screentext::Shows(dots, "ANALOG 1")) << r.out;
        EXPECT_EQ(screentext::Shows(dots, "1234"), with_station) << r.out;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

}  // namespace radio_sim_status_rx_test
