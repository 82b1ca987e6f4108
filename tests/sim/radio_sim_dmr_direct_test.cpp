// radio-sim with the dmr-direct example (configuration variant and air
// file): the radio starts on channel 4 (DMR 1 TS1, 441 MHz) and its DMR
// session comes up through the boot path, with no error report; the peer's
// call alert, check and status get the radio's answers on the air, each
// logged by the peer with its air time, and the call alert's report reaches
// the "PERS task"; the peer's group call to the default group is tracked and
// reported to the "PERS task" twice. One run of radio-sim serves every case.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sim/run_sim.h"
#include "tests/sim/screen_text.h"

namespace radio_sim_dmr_direct_test {

namespace {

constexpr int kCp = 7, kPers = 13;  // task numbers in the trace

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

class RadioSimDmrDirect : public ::testing::Test {
protected:
    // The run: radio-sim's output and the trace's messages from the "CP
    // task" to the "PERS task" (time in us, number).
    struct Run {
        simtest::Result result;
        std::vector<std::pair<long long, std::string>> cp_to_pers;
        bool shows_caller = false, shows_own_id = false;  // on display.png at the end
    };
    static Run* run_;

    static void SetUpTestSuite() {
        run_ = new Run;
        const auto dir =
            std::filesystem::temp_directory_path() / ("radio-sim-test-dmr-direct-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const std::string examples = std::string(CODEPLUG_SOURCE_DIR) + "/../../sim/air/examples/";
        const std::string trace = (dir / "trace.txt").string();
        run_->result = simtest::RunSim("--data " + (dir / "data").string() + " --fast --seconds 14.5 --trace " + trace +
                                       " --codeplug " + examples + "dmr-direct.cfg --air " + examples +
                                       "dmr-direct.air");
        std::ifstream in(trace);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream s(line);
            long long time_us;
            int from, to;
            std::string number;
            if (s >> time_us >> from >> to >> number && from == kCp && to == kPers) {
                run_->cp_to_pers.emplace_back(time_us, number);
            }
        }
        const std::string png = (dir / "data" / "display.png").string();
        if (std::filesystem::exists(png)) {
            const screentext::Dots dots = screentext::ReadDots(png);
            run_->shows_caller = screentext::Shows(dots, "Patrol");
            run_->shows_own_id = screentext::Shows(dots, "1001");
        }
        std::filesystem::remove_all(dir);
    }
    static void TearDownTestSuite() {
        delete run_;
        run_ = nullptr;
    }

    // The reports (0x0C37) to the "PERS task" in [from_us, to_us).
    static int Reports(long long from_us, long long to_us) {
        int n = 0;
        for (const auto& [t, number] : run_->cp_to_pers) n += number == "0x0C37" && t >= from_us && t < to_us ? 1 : 0;
        return n;
    }
};
RadioSimDmrDirect::Run* RadioSimDmrDirect::run_ = nullptr;

TEST_F(RadioSimDmrDirect, AnswersThePeersCallAlertCheckAndStatusOnTheAir) {
    const simtest::Result& r = run_->result;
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
    EXPECT_GE(Reports(6000000, 7000000), 1) << "no 0x0C37 to the PERS task after the call alert";

    // The received call alert waits on the idle screen for the user's answer:
    // it names the caller 2001 by its contact's name ("Patrol" on the DMR
    // personality), never the radio's own id 1001.
    EXPECT_TRUE(run_->shows_caller) << "the caller's name Patrol is not on the display";
    EXPECT_FALSE(run_->shows_own_id) << "the display shows the own id 1001";
}

// The peer's group call to group 1 (the default group) from 13 s: the radio
// takes it as a call for it and reports it twice (the new call, then its
// talker), and nothing more while the call and its hang time run.
TEST_F(RadioSimDmrDirect, TracksThePeersGroupCallAndReportsItTwice) {
    const simtest::Result& r = run_->result;
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("fatal stop"), std::string::npos) << r.out;
    const double sent = HeardAt(r.out, "sent voice LC header LC 000000000001000");
    EXPECT_GE(sent, 13.0) << r.out;
    EXPECT_LT(sent, 13.2) << r.out;
    EXPECT_EQ(Reports(13000000, 14500001), 2) << "0x0C37 to the PERS task during the group call";
}

}  // namespace

namespace {

// The same radio with no air at all: the DMR session tunes and measures the
// receiver's own noise, so it comes up with no error report.
TEST(RadioSimDmrDirectNoAir, TheSessionComesUpOnTheReceiversNoise) {
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-dmr-noair-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    const std::string examples = std::string(CODEPLUG_SOURCE_DIR) + "/../../sim/air/examples/";
    const simtest::Result r =
        simtest::RunSim("--data " + dir.string() + " --fast --seconds 5 --codeplug " + examples + "dmr-direct.cfg");
    std::filesystem::remove_all(dir);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
}

}  // namespace

}  // namespace radio_sim_dmr_direct_test
