// radio-sim --gps: the sources it refuses before anything starts (exit 2,
// nothing written to the data folder): a configuration that leaves GPS off
// (the message names gps.cfg; also the built-in default a fresh folder
// gets, and the configuration a folder already holds), a second far end of
// port 2's line, a track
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
    // A folder made without GPS is refused alike, before its first boot,
    // and its own configuration with GPS on is taken.
    ASSERT_EQ(simtest::RunSim("--fast --seconds 1 --data " + data).exit_code, 0);
    const simtest::Result off = simtest::RunSim("--fast --seconds 1 --data " + data + " --gps fixed:51.5,-0.12");
    EXPECT_EQ(off.exit_code, 2) << off.out;
    EXPECT_NE(off.out.find("--gps: the configuration in " + data + "/nor.bin leaves GPS off"), std::string::npos)
        << off.out;
    EXPECT_NE(off.out.find("--codeplug tools/codeplug/gps.cfg"), std::string::npos) << off.out;
    EXPECT_EQ(off.out.find("boot 1"), std::string::npos) << off.out;
    const simtest::Result on =
        simtest::RunSim("--fast --seconds 1 --data " + data + " --codeplug " + cfg + "gps.cfg");
    EXPECT_EQ(on.exit_code, 0) << on.out;
    const simtest::Result kept = simtest::RunSim("--fast --seconds 1 --data " + data + " --gps fixed:51.5,-0.12");
    EXPECT_EQ(kept.exit_code, 0) << kept.out;
    EXPECT_EQ(kept.out.find("control head: lost"), std::string::npos) << kept.out;
    fs::remove_all(dir);
}

}  // namespace

}  // namespace radio_sim_gps_test
