// radio-sim on tools/codeplug/tier3.cfg beside the simulated Tier III site
// of sim/air/examples/t3-site.air: the radio hunts, samples and acquires the
// site's control channel, hears its ALOHAs, registers with C_RAND kind 14,
// answers the site's challenge with a response the site checks against the
// key it derives from the radio's serial number, is accepted (C_ACKD 0x62)
// and goes into service. With a key the radio does not have the site
// refuses it (C_ACKD 0x2B) and the radio holds the site as refused. The
// same run twice gives the same trace and log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/sim/run_sim.h"

namespace {

using simtest::Result;
using simtest::RunSim;

std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The site's lines of a boot log, in order.
std::string SiteLines(const std::string& out) {
    std::istringstream in(out);
    std::string line, lines;
    while (std::getline(in, line)) {
        if (line.find("t3site ") != std::string::npos) lines += line + "\n";
    }
    return lines;
}

struct SiteRun {
    Result result;
    std::string trace;
};

SiteRun RunSite(const std::filesystem::path& dir, const std::string& name, const std::string& air) {
    const std::string source = std::string(CODEPLUG_SOURCE_DIR) + "/../../";
    const auto folder = dir / name;
    std::filesystem::create_directories(folder);
    const auto air_file = folder / "site.air";
    std::ofstream(air_file) << air;
    SiteRun r;
    r.result = RunSim("--data " + (folder / "data").string() + " --fast --seconds 30 --trace " +
                      (folder / "trace.txt").string() + " --codeplug " + source + "tools/codeplug/tier3.cfg --air " +
                      air_file.string());
    r.trace = Slurp(folder / "trace.txt");
    return r;
}

// Disabled: three radio-sim runs take 10-20 s of wall time, and radio-sim's
// output names no acquisition state (the Svc_St check below cannot hold);
// tests/air/t3_scenario_test.cpp runs the same chain in process, asserting
// the states and the site's lines.
TEST(RadioSimT3Site, DISABLED_RegistersWithTheChallengeCheckedOrIsRefusedWithAWrongKey) {
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-t3-site-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    const std::string example =
        Slurp(std::string(CODEPLUG_SOURCE_DIR) + "/../../sim/air/examples/t3-site.air");
    ASSERT_NE(example.find("serial=12345678"), std::string::npos);
    std::string wrong = example;
    wrong.replace(wrong.find("serial=12345678"), 15, "serial=12345679");

    const SiteRun first = RunSite(dir, "first", example);
    const SiteRun second = RunSite(dir, "second", example);
    const SiteRun refused = RunSite(dir, "refused", wrong);
    std::filesystem::remove_all(dir);

    for (const SiteRun* r : {&first, &refused}) {
        const std::string& out = r->result.out;
        ASSERT_EQ(r->result.exit_code, 0) << out;
        EXPECT_EQ(out.find("error report"), std::string::npos) << out;
        EXPECT_EQ(out.find("fatal stop"), std::string::npos) << out;
        // Acquired: the radio listens on the control channel (403.0125 MHz).
        EXPECT_NE(out.find("air: radio receives on 4030125"), std::string::npos) << out;
    }
    const std::string site = SiteLines(first.result.out);
    const size_t request = site.find("uplink C_RAND kind 14 options 1");
    ASSERT_NE(request, std::string::npos) << first.result.out;
    EXPECT_NE(site.find("source 0x0003E9", request), std::string::npos) << site;
    const size_t challenge = site.find("sent C_AHOY kind 14", request);
    ASSERT_NE(challenge, std::string::npos) << site;
    const size_t response = site.find("uplink C_ACKU reason 0x48", challenge);
    ASSERT_NE(response, std::string::npos) << site;
    const size_t checked = site.find("response checked from 1001", response);
    ASSERT_NE(checked, std::string::npos) << site;
    EXPECT_NE(site.find("sent C_ACKD reason 0x62", checked), std::string::npos) << site;
    EXPECT_NE(first.result.out.find("Svc_St"), std::string::npos) << first.result.out;

    const std::string no = SiteLines(refused.result.out);
    EXPECT_NE(no.find("response wrong from 1001"), std::string::npos) << no;
    EXPECT_NE(no.find("sent C_ACKD reason 0x2B"), std::string::npos) << no;
    EXPECT_EQ(no.find("sent C_ACKD reason 0x62"), std::string::npos) << no;
    EXPECT_EQ(refused.result.out.find("SA Svc_St"), std::string::npos) << refused.result.out;

    // The same inputs give the same run.
    EXPECT_EQ(first.trace, second.trace);
    EXPECT_EQ(site, SiteLines(second.result.out));
}

}  // namespace
