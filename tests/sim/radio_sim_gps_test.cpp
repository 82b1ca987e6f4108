// radio-sim --gps: the sources it refuses before anything starts (exit 2,
// nothing written to the data folder): a configuration that leaves GPS off
// (the message names gps.cfg; also the built-in default a fresh folder
// gets), a second far end of port 2's line, a track
// file with a bad line, a log that cannot be read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/sim/run_sim.h"

namespace radio_sim_gps_test {

namespace {

namespace fs = std::filesystem;

TEST(RadioSimGps, RefusedSourcesEndTheRunBeforeTheFirstBoot) {
    const fs::path dir = fs::temp_directory_path() / ("radio-sim-gps-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string track = (dir / "bad.track").string();
    std::ofstream(track) << "# a walk\n0 51.5 -0.12\n10 51.6\n";
    const std::string data = (dir / "data").string();
    const std::string cfg = std::string(RADIO_TESTS_DIR) + "/../../tools/codeplug/";
    const struct {
        std::string args;
        const char* message;
    } cases[] = {
        {"--codeplug " + cfg + "default.cfg --gps fixed:51.5,-0.12", "(tools/codeplug/gps.cfg)"},
        {"--gps fixed:51.5,-0.12", "the configuration built in (the default) leaves GPS off"},
        {"--codeplug " + cfg + "gps.cfg --gps fixed:51.5,-0.12 --serial 2=pty", "both take UART port index 2's line"},
        {"--codeplug " + cfg + "gps.cfg --gps track:" + track, "bad.track: line 3: not T LAT LON [ALT]: 10 51.6"},
        {"--codeplug " + cfg + "gps.cfg --gps replay:" + (dir / "none.nmea").string(), "cannot read the file"},
    };
    for (const auto& c : cases) {
        const simtest::Result r = simtest::RunSim("--fast --seconds 1 --data " + data + " " + c.args);
        EXPECT_EQ(r.exit_code, 2) << c.args;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(data)) << c.args;
    }
    fs::remove_all(dir);
}

}  // namespace

}  // namespace radio_sim_gps_test
