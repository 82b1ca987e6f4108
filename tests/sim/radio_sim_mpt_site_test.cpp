// radio-sim with the mpt-site example (configuration variant and air file):
// the radio starts MPT1327 trunking from its configuration, not the
// conventional start, hunts and samples the site's channels, and registers
// on the control channel: the station hears the RQR in a random-access slot
// and answers ACK; no error report, no fatal stop.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sim/run_sim.h"

namespace {

using simtest::Result;
using simtest::RunSim;

struct Delivered {
    int from, to;
    unsigned number;
};

// The trace's lines: time, sender task, receiver task, message number.
std::vector<Delivered> ReadTrace(const std::string& path) {
    std::vector<Delivered> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        long long time;
        Delivered d{};
        std::string number;
        if (s >> time >> d.from >> d.to >> number) {
            d.number = static_cast<unsigned>(std::stoul(number, nullptr, 16));
            out.push_back(d);
        }
    }
    return out;
}

TEST(RadioSimMptSite, StartsMpt1327TrunkingFromItsConfiguration) {
    constexpr int kMpt = 6, kCp = 7, kPers = 13;  // task numbers in the trace
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-mpt-site-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    const std::string examples = std::string(CODEPLUG_SOURCE_DIR) + "/../../sim/air/examples/";
    const std::string trace = (dir / "trace.txt").string();
    std::filesystem::create_directories(dir);

    const Result r = RunSim("--data " + (dir / "data").string() + " --fast --seconds 4 --trace " + trace +
                            " --codeplug " + examples + "mpt-site.cfg --air " + examples + "mpt-site.air");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::vector<Delivered> t = ReadTrace(trace);
    auto count = [&t](int from, int to, unsigned number) {
        int n = 0;
        for (const Delivered& d : t) n += d.from == from && d.to == to && d.number == number;
        return n;
    };
    EXPECT_EQ(count(kPers, kCp, 0x1859), 1) << "the MPT1327 start request";
    EXPECT_EQ(count(kPers, kMpt, 0x103E), 1) << "the MPT task's start";
    EXPECT_EQ(count(kPers, kCp, 0x1837), 0) << "no conventional start";
    EXPECT_EQ(count(kPers, kPers, 0x2814), 0) << "no conventional start-up channel";
    // The hunt samples the other candidates and comes back to the control
    // channel: every tune completes (no tune guard, no refused tune request).
    EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("fatal stop"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("air: radio receives on 424262502 Hz"), std::string::npos) << r.out;
    EXPECT_GT(count(kMpt, kMpt, 0x1046), 0) << "codewords received from the control channel";
    // Registration: the RQR from prefix 1, ident 2001 in the frame an ALOHA
    // opened, then the scripted ACK from 8185.
    const size_t heard = r.out.find("hear RQR 81 3E 8C 54");
    ASSERT_NE(heard, std::string::npos) << r.out;
    const size_t line_end = r.out.find('\n', heard);
    EXPECT_NE(r.out.substr(heard, line_end - heard).find(" in random-access slot "), std::string::npos) << r.out;
    const size_t ack = r.out.find("answer ACK 81 FF CC 20", heard);
    EXPECT_NE(ack, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("hear-bad"), std::string::npos) << r.out;
    std::filesystem::remove_all(dir);
}

}  // namespace
