// radio-sim --air: the example control channel runs beside the default
// radio and logs its scripted sends to the boot log; a bad air file ends the
// run before any boot, naming its line, and so does a serial attachment of
// the UART line a map27-peer station takes. With no air the receiver hears
// its own noise.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/sim/run_sim.h"

namespace radio_sim_air_test {

namespace {

using simtest::Result;
using simtest::RunSim;

TEST(RadioSimAir, ExampleControlChannelRunsAndABadLineEndsTheRun) {
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-air-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    const std::string example = std::string(CODEPLUG_SOURCE_DIR) + "/../../sim/air/examples/mpt-cc.air";

    Result r = RunSim("--data " + dir.string() + " --fast --seconds 4 --air " + example);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
    // The script's broadcast at 2 s goes in the next slot (19, from 2.08 s);
    // the periodic downlink is not logged.
    EXPECT_NE(r.out.find("mpt-cc 2: air 2.080000 slot 19 freq 424262500 send BCAST"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("CCSC"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" ALH "), std::string::npos) << r.out;

    const std::string bad = (dir / "bad.air").string();
    std::ofstream(bad) << "# a control channel\nmpt-cc id=2 freq=170012500 sys=1\n  at 1 send NOSUCH\n";
    r = RunSim("--data " + dir.string() + " --fast --seconds 1 --air " + bad);
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_NE(r.out.find(bad + ": line 3: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("at 1 send NOSUCH"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("boot 1"), std::string::npos) << r.out;

    // A map27-peer station takes UART port index 1's far end: a serial
    // attachment of that index beside it is refused before any boot.
    const std::string peer = std::string(CODEPLUG_SOURCE_DIR) + "/../../sim/air/examples/map27-peer.air";
    r = RunSim("--data " + dir.string() + " --fast --seconds 1 --serial 1=pty --air " + peer);
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_NE(r.out.find("radio-sim: --serial 1=pty and the air file's map27-peer station both take UART port index "
                         "1's far end (one far end per UART line)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("boot 1"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("/dev/pts"), std::string::npos) << "no attachment opened: " << r.out;

    r = RunSim("--help");
    EXPECT_NE(r.out.find("--air FILE"), std::string::npos) << r.out;
    std::filesystem::remove_all(dir);
}

// With no air the receiver still measures its own noise: the Tier III
// configuration's first DMR tuning (at about 1.9 s) gets a level for its
// channel, so no "no level" report (623, 646) follows.
TEST(RadioSimAir, WithNoAirADmrTuningHearsTheNoiseFloor) {
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-noair-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    const Result r = RunSim("--data " + dir.string() + " --fast --seconds 3 --codeplug " +
                            std::string(CODEPLUG_SOURCE_DIR) + "/tier3.cfg");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("tasks released"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
    std::filesystem::remove_all(dir);
}

}  // namespace

}  // namespace radio_sim_air_test
