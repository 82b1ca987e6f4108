// Each example air file runs on the configuration its first line names (a
// shipped variant, or the default configuration) and shows what it
// promises: one boot-log line per example proves it (registration, a call
// offer, an acknowledged radio check, a block on the air). The MPT1327
// site, the Tier III site and DMR direct mode have tests of their own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/sim/run_sim.h"

namespace radio_sim_air_examples_test {

namespace {

const std::string kSource = std::string(CODEPLUG_SOURCE_DIR) + "/../../";

// The configuration an example's first line names ("" for the default
// configuration); false when the line names none.
bool ConfigurationOf(const std::string& air, std::string* config) {
    std::ifstream in(kSource + "sim/air/examples/" + air);
    std::string first;
    std::getline(in, first);
    if (first.rfind("# For ", 0) != 0) return false;
    std::smatch m;
    if (std::regex_search(first, m, std::regex(R"((sim/air/examples|tools/codeplug)/[A-Za-z0-9_.-]+\.cfg)"))) {
        *config = m.str(0);
        return true;
    }
    config->clear();
    return first.find("the default configuration") != std::string::npos;
}

struct Example {
    const char* air;
    const char* seconds;
    const char* proof;  // a boot-log line's text that shows the example worked
};

TEST(RadioSimAirExamples, EachRunsOnItsConfigurationAndShowsWhatItPromises) {
    const Example examples[] = {
        // The radio registers: the control channel answers its RQR.
        // Its random-access slot follows the random numbers the start draws,
        // so the time is not part of the proof.
        {"mpt-cc.air", "8", "freq 424262500 answer ACK 81 FF CC 20 FA 20"},
        // Through the codeword interface the radio registers and, in
        // service, alerts to the call offered to it (ACKI to unit 300).
        {"map27-peer.air", "7", "read ACKI prefix=1 ident1=2001 ident2=300"},
        // The radio acknowledges the peer's radio check (opcode 0x20
        // naming 0x1D, to 2001 from 1001).
        {"dmr-peer.air", "4", "dmr-peer 7: air 3.120000 decoded CSBK opcode 0x20 fid 16 data 9D000007D10003E9"},
        // ... and does so through the repeater, which decodes it.
        {"dmr-repeater.air", "5", "dmr-repeater 5: air 4.680000 decoded slot 1 from 1000 CSBK opcode 0x20"},
        // The station's first block goes out on the radio's frequency.
        {"ffsk.air", "3", "ffsk 3: air 2.000000 freq 445100000 send AAAA AAAA 3B28 0005 7300 4142 4355 1004"},
    };
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-examples-" + std::to_string(getpid()));
    for (const Example& e : examples) {
        SCOPED_TRACE(e.air);
        std::string config;
        ASSERT_TRUE(ConfigurationOf(e.air, &config)) << "the first line names no configuration";
        std::filesystem::remove_all(dir);
        const simtest::Result r =
            simtest::RunSim("--data " + dir.string() + " --fast --seconds " + e.seconds +
                            (config.empty() ? std::string() : " --codeplug " + kSource + config) + " --air " +
                            kSource + "sim/air/examples/" + e.air);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("fatal stop"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(e.proof), std::string::npos) << r.out;
    }
    std::filesystem::remove_all(dir);
}

// The default radio takes the FFSK example's first block: its analog link
// reports the accepted byte count (0x0C26) and the whole block (0x0C25) to
// the PERS task, and reception ends 100 ms later (0x0C27).
TEST(RadioSimAirExamples, FfskBlockIsTakenByTheRadio) {
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-ffsk-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string trace = (dir / "trace.txt").string();
    const simtest::Result r = simtest::RunSim("--data " + (dir / "data").string() + " --fast --seconds 3 --trace " +
                                              trace + " --air " + kSource + "sim/air/examples/ffsk.air");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
    constexpr int kPersTask = 13;
    std::vector<unsigned> seen;
    for (const simtest::Delivered& d : simtest::ReadTrace(trace)) {
        if (d.to == kPersTask && d.number >= 0x0C25 && d.number <= 0x0C27) seen.push_back(d.number);
    }
    EXPECT_EQ(seen, (std::vector<unsigned>{0x0C26, 0x0C25, 0x0C27}));
    std::filesystem::remove_all(dir);
}

}  // namespace

}  // namespace radio_sim_air_examples_test
