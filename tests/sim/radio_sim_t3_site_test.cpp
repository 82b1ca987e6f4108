// radio-sim on tools/codeplug/tier3.cfg beside the simulated Tier III site
// of sim/air/examples/t3-site.air, as the README shows it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sim/run_sim.h"

namespace radio_sim_t3_site_test {

namespace {

using simtest::Result;
using simtest::RunSim;

// The site's lines of a boot log, in order.
std::string SiteLines(const std::string& out) {
    std::istringstream in(out);
    std::string line, lines;
    while (std::getline(in, line)) {
        if (line.find("t3site ") != std::string::npos) lines += line + "\n";
    }
    return lines;
}

// The radio's tunings (receive frequencies) logged from `from` on.
std::vector<std::string> TunedFrom(const std::string& out, size_t from) {
    std::vector<std::string> tuned;
    const std::string what = "air: radio receives on ";
    for (size_t at = out.find(what, from); at != std::string::npos; at = out.find(what, at + 1)) {
        tuned.push_back(out.substr(at + what.size(), out.find(' ', at + what.size()) - at - what.size()));
    }
    return tuned;
}

// One radio-sim run of 45 virtual seconds: the t3site station prints the
// uplink PDUs it decodes with their virtual time, and the radio registers
// with the challenge checked; the script's page, which the radio accepts and
// the site then grants and clears, and its talkgroup call on a payload
// channel follow: the radio takes the grant to its listed group 9, follows
// the call onto channel 3 and back, and then stays on the control channel
// (the site has no network connection, which starts a background hunt, but
// the configuration names no other control channel to sample); nothing is
// reported as an error. (The states
// of the acquisition and the refusal with a wrong key are asserted in
// process, tests/air/t3_scenario_test.cpp.)
TEST(RadioSimT3Site, PrintsTheUplinkAndRegistersWithTheChallengeChecked) {
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-t3-site-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    const std::string source = std::string(CODEPLUG_SOURCE_DIR) + "/../../";
    const Result r = RunSim("--data " + (dir / "data").string() + " --fast --seconds 45 --codeplug " + source +
                            "tools/codeplug/tier3.cfg --air " + source + "sim/air/examples/t3-site.air");
    std::filesystem::remove_all(dir);
    const std::string& out = r.out;
    ASSERT_EQ(r.exit_code, 0) << out;
    EXPECT_EQ(out.find("error report"), std::string::npos) << out;
    EXPECT_EQ(out.find("fatal stop"), std::string::npos) << out;
    const std::string site = SiteLines(out);
    const size_t request = site.find(": time ");
    ASSERT_NE(request, std::string::npos) << out;
    const size_t rand = site.find("uplink C_RAND kind 14 options 1");
    ASSERT_NE(rand, std::string::npos) << site;
    EXPECT_NE(site.find("source 0x0003E9", rand), std::string::npos) << site;
    const size_t response = site.find("uplink C_ACKU reason 0x48", rand);
    ASSERT_NE(response, std::string::npos) << site;
    const size_t checked = site.find("response checked from 1001", response);
    ASSERT_NE(checked, std::string::npos) << site;
    const size_t accepted = site.find("sent C_ACKD reason 0x62", checked);
    ASSERT_NE(accepted, std::string::npos) << site;
    // The script's page of unit 1002 and its talkgroup call reach the air
    // after registration, and the radio stays without error; the radio
    // accepts the page (C_ACKU 0x44 to 1002) and the site grants the call.
    const size_t page = site.find("sent C_AHOY kind 0 options 0 target 0x0003E9 source 0x0003EA", accepted);
    ASSERT_NE(page, std::string::npos) << site;
    const size_t pageAck = site.find("uplink C_ACKU reason 0x44 ", page);
    ASSERT_NE(pageAck, std::string::npos) << site;
    EXPECT_EQ(site.find("target 0x0003EA source 0x0003E9", pageAck), site.find(" target ", pageAck) + 1) << site;
    EXPECT_NE(site.find("answering C_ACKU reason 0x44 with PV_GRANT lpcn 2 ts 1 target 0x0003E9 source 0x0003EA",
                        pageAck),
              std::string::npos)
        << site;
    // On the call's channel the site carries 1002's voice with the talker
    // alias and a position and ends the call; then it grants the talkgroup
    // call of 1002 to group 9 on channel 3, carries its voice and clears it.
    const size_t unitVoice = site.find("payload 2 ts 1 sent voice unit voice LC fid 0x00 options 0x00 target 0x0003E9 "
                                       "source 0x0003EA alias format 1 'Depot-12' with GPS",
                                       pageAck);
    ASSERT_NE(unitVoice, std::string::npos) << site;
    const size_t clear = site.find("payload 2 ts 1 sent P_CLEAR lpcn 1 target 0x0003E9 source 0x0003EA", unitVoice);
    ASSERT_NE(clear, std::string::npos) << site;
    const size_t grant = site.find("sent TV_GRANT lpcn 3 ts 1 target 0x000009 source 0x0003EA", clear);
    ASSERT_NE(grant, std::string::npos) << site;
    const size_t voice = site.find("payload 3 ts 1 sent voice group voice LC fid 0x00 options 0x00 target 0x000009 "
                                   "source 0x0003EA alias format 1 'Depot-12' with GPS",
                                   grant);
    ASSERT_NE(voice, std::string::npos) << site;
    EXPECT_NE(site.find("payload 3 ts 1 sent P_CLEAR lpcn 1 target 0x000009 source 0x0003EA group", voice),
              std::string::npos)
        << site;
    // The radio follows the talkgroup call: channel 3 after the grant, the
    // control channel after the clear, and no other tuning to the end.
    const size_t grantInLog = out.find("sent TV_GRANT lpcn 3 ts 1 target 0x000009");
    ASSERT_NE(grantInLog, std::string::npos);
    const std::vector<std::string> tuned = TunedFrom(out, grantInLog);
    ASSERT_EQ(tuned.size(), 2u) << out.substr(grantInLog);
    EXPECT_EQ(tuned[0].rfind("40303750", 0), 0u) << tuned[0];
    EXPECT_EQ(tuned[1], "403012500");
}

}  // namespace

}  // namespace radio_sim_t3_site_test
