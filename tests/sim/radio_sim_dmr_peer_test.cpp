// radio-sim --air with dmr-peer stations: a peer's scripted burst goes out
// in its slot and a second peer on the same channel logs it to the boot
// log; a peer on another colour code logs nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/sim/run_sim.h"

namespace radio_sim_dmr_peer_test {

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

namespace {

// The protocol layer through radio-sim: a peer's confirmed data message to
// another peer is SACKed for its lost block, resent and delivered; a
// repeater woken by a BS activation repeats it; every PDU a station
// decodes is in the boot log with its air time.
TEST(RadioSimAir, DmrPeerPdusAndRepeaterInTheBootLog) {
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-dmr-pdu-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string air = (dir / "dmr.air").string();
    std::ofstream(air) << "dmr-peer id=7 freq=438012500 address=100\n"
                          "  at 1 data to=200 confirmed lose=1 bytes=40\n"
                          "  at 2 csbk B8000000FFFFFF000064\n"
                          "dmr-peer id=8 freq=438012500 address=200\n"
                          "dmr-repeater id=9 freq=438012500 downlink=430012500 hang=0.5\n"
                          "dmr-peer id=10 freq=430012500 address=300\n";
    const simtest::Result r = simtest::RunSim("--data " + dir.string() + " --fast --seconds 3 --air " + air);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
    for (const char* line : {
             "dmr-peer 8: air 1.020000 decoded data header DPF 3 SAP 4 to 200 from 100 blocks 5 pad 6 F N(S) 0",
             // Four of five blocks: the SACK 300 ms after the last one heard, sent
             // a frame after its decision.
             "dmr-peer 7: air 1.680000 decoded response class-and-type 16 status 0 to 100 from 200 blocks 1",
             "dmr-peer 8: air 1.800000 decoded data header DPF 3 SAP 4 to 200 from 100 blocks 1 pad 6 N(S) 0",
             "dmr-peer 8: air 1.887500 data message from 100 delivered, 40 bytes",
             "dmr-peer 7: air 1.980000 decoded response class-and-type 1 status 0 to 100 from 200 blocks 0",
             "dmr-repeater 9: air 2.040000 decoded slot 1 from 7 CSBK opcode 0x38",
             "dmr-repeater 9: air 2.067500 awake",
             "dmr-peer 10: air 2.100000 decoded CSBK opcode 0x38",
             "dmr-peer 10: air 2.160000 decoded short LC 0x2900000",
             "dmr-peer 10: air 2.280000 decoded idle",
             "dmr-repeater 9: air 2.550000 asleep",
         }) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

}  // namespace radio_sim_dmr_peer_test
