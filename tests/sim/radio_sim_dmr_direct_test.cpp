// radio-sim with the dmr-direct example (configuration variant and air
// file): the radio starts on channel 4 (DMR 1 TS1, 441 MHz) and its DMR
// session comes up through the boot path, with no error report; the peer's
// call alert, check and status get the radio's answers on the air, each
// logged by the peer with its air time, and the call alert's report reaches
// the "PERS task".
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/sim/run_sim.h"

namespace {

// The air time of the first peer log line holding `what` (negative: none).
double HeardAt(const std::string& out, const std::string& what) {
    const size_t at = out.find(what);
    if (at == std::string::npos) return -1;
    const size_t line = out.rfind('\n', at) + 1;
    const size_t air = out.find("dmr-peer 8: air ", line);
    double t = -1;
    if (air == std::string::npos || air > at || std::sscanf(out.c_str() + air, "dmr-peer 8: air %lf", &t) != 1) return -1;
    return t;
}

TEST(RadioSimDmrDirect, AnswersThePeersCallAlertCheckAndStatusOnTheAir) {
    constexpr int kCp = 7, kPers = 13;  // task numbers in the trace
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-dmr-direct-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string examples = std::string(CODEPLUG_SOURCE_DIR) + "/../../sim/air/examples/";
    const std::string trace = (dir / "trace.txt").string();
    const simtest::Result r = simtest::RunSim("--data " + (dir / "data").string() + " --fast --seconds 11 --trace " + trace +
                                              " --codeplug " + examples + "dmr-direct.cfg --air " + examples +
                                              "dmr-direct.air");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("fatal stop"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("air: radio receives on 44099999"), std::string::npos) << r.out;

    // Acknowledgements (opcode 0x20, FID 0x10) from 1001 to 2001: the third
    // byte's low six bits name the acknowledged opcode (0x1F call alert, 0x27
    // status). Each comes within a second of the peer's request.
    const double alert_ack = HeardAt(r.out, "decoded CSBK opcode 0x20 fid 16 data 9F000007D10003E9");
    EXPECT_GT(alert_ack, 6.06) << r.out;
    EXPECT_LT(alert_ack, 7.0) << r.out;
    const double status_ack = HeardAt(r.out, "decoded CSBK opcode 0x20 fid 16 data A7000007D10003E9");
    EXPECT_GT(status_ack, 10.02) << r.out;
    EXPECT_LT(status_ack, 11.0) << r.out;
    // The check is acknowledged (the "PERS task"'s client takes its
    // indication).
    const double check = HeardAt(r.out, "decoded CSBK opcode 0x20 fid 16 data 9D000007D10003E9");
    EXPECT_GT(check, 8.04) << r.out;
    EXPECT_LT(check, 9.0) << r.out;

    // The call alert's report (0x0C37) from the "CP task" to the "PERS task"
    // once the alert was heard.
    std::ifstream in(trace);
    std::string line;
    bool reported = false;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        long long time_us;
        int from, to;
        std::string number;
        if (s >> time_us >> from >> to >> number && from == kCp && to == kPers && number == "0x0C37" &&
            time_us > 6000000 && time_us < 7000000) {
            reported = true;
        }
    }
    EXPECT_TRUE(reported) << "no 0x0C37 to the PERS task after the call alert";
    std::filesystem::remove_all(dir);
}

}  // namespace
