// radio-sim --air with dmr-peer stations: a peer's scripted burst goes out
// in its slot and a second peer on the same channel logs it to the boot
// log; a peer on another colour code logs nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/sim/run_sim.h"

namespace {

TEST(RadioSimAir, DmrPeersSendAndHearThroughTheBootLog) {
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-dmr-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string air = (dir / "dmr.air").string();
    std::ofstream(air) << "dmr-peer id=7 freq=438012500 cc=1 slot=2\n"
                          "  at 1 send type=3 BD00\n"
                          "dmr-peer id=8 freq=438012500 cc=1 slot=2\n"
                          "dmr-peer id=9 freq=438012500 cc=2 slot=2\n";
    const simtest::Result r = simtest::RunSim("--data " + dir.string() + " --fast --seconds 2 --air " + air);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
    // The first slot of timeslot 2 (odd burst numbers) at or after 1 s.
    EXPECT_NE(r.out.find("dmr-peer 7: air 1.050000 freq 438012500 send burst 35 slot 2 cc 1 type 3 sync data BD00"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("dmr-peer 8: air 1.050000 from 7 level -70.0 dBm heard burst 35 slot 2 cc 1 type 3"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("dmr-peer 9:"), std::string::npos) << r.out;
    std::filesystem::remove_all(dir);
}

}  // namespace
