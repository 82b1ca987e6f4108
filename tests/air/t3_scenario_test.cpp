// The DMR Tier III site access with the whole firmware: boots of the radio
// in virtual time, provisioned from tier3.cfg, with the simulated Tier III
// site of t3-site.air beside it on the air: hunt, sampling, the control
// channel acquired, the system identity, registration by random access with
// the site's challenge, service; and the site's refusal of a wrong answer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "plat/kernel.h"
#include "tests/air/mpt_ways.h"
#include "trunking/core/trk_acq.h"

namespace {

mptways::BootLog g_log;

void Watch(cyg_addrword_t) {
    for (;;) cyg_thread_delay(100);
}
void StartWatch() { mptways::StartWatch(&Watch, "t3 watch"); }

std::string Tier3Config() { return mptways::Slurp(mptways::ExamplesDir() + "../../../tools/codeplug/tier3.cfg"); }

// One boot of `seconds` virtual seconds against the site of t3-site.air,
// its radio line replaced by `radio_line` when given.
mptways::BootLog BootAgainstSite(const std::string& radio_line = "", uint64_t seconds = 4) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("t3-scenario-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::string air = mptways::Slurp(mptways::ExamplesDir() + "t3-site.air");
    if (!radio_line.empty()) {
        const std::string line = "  on radio 0x3E9 serial=12345678";
        const size_t at = air.find(line);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) air.replace(at, line.size(), radio_line);
    }
    g_log = {};
    const plat::RunEnd end = mptways::Boot(dir, Tier3Config(), air, seconds, &g_log, &StartWatch);
    std::filesystem::remove_all(dir);
    EXPECT_NE(end, plat::RunEnd::kResetEntry) << "the radio stopped";
    return g_log;
}

std::vector<std::string> StateNames(const mptways::BootLog& b) {
    std::vector<std::string> names;
    for (const auto& s : b.states) names.emplace_back(TRK_GetAcqStateName(s.second));
    return names;
}

// The site's lines (the air's tuning lines left out).
std::vector<std::string> SiteLines(const mptways::BootLog& b) {
    std::vector<std::string> lines;
    for (const std::string& l : b.log)
        if (l.find("t3site") != std::string::npos) lines.push_back(l);
    return lines;
}

// The index of the first site line holding `what` at or after `from`, or -1.
int Find(const std::vector<std::string>& lines, const std::string& what, int from = 0) {
    for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i)
        if (lines[static_cast<size_t>(i)].find(what) != std::string::npos) return i;
    return -1;
}

std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += x + "\n";
    return s;
}

// Each boot runs alone in this test program started again (a boot's
// modules start from a fresh process's RAM); the inner run has
// RADIO_T3_SCENARIO set.
bool Inner() { return std::getenv("RADIO_T3_SCENARIO") != nullptr; }

// Registered with the challenge answered right, in service; two runs give
// the same states and the very same site log (the inner run writes them to
// RADIO_T3_SCENARIO_OUT).
TEST(T3Scenario, RegistersWithTheChallengeCheckedAndRunsAlike) {
    if (!Inner()) {
        const std::string base =
            (std::filesystem::temp_directory_path() / ("t3-runs-" + std::to_string(getpid()))).string();
        std::string logs[2];
        for (int run = 0; run < 2; ++run) {
            const std::string out = base + "-" + std::to_string(run);
            mptways::RunAlone("RADIO_T3_SCENARIO=1 RADIO_T3_SCENARIO_OUT=" + out);
            logs[run] = mptways::Slurp(out);
            std::filesystem::remove(out);
        }
        EXPECT_NE(logs[0].find("C_ACKD reason 0x62"), std::string::npos) << logs[0];
        EXPECT_EQ(logs[1], logs[0]);
        return;
    }
    const mptways::BootLog b = BootAgainstSite();
    const std::vector<std::string> states = StateNames(b);
    const std::vector<std::string> path = {"Huntg_St", "ChSelected_St", "VSys_St", "Reg_St", "Svc_St"};
    ASSERT_GE(states.size(), path.size()) << Joined(states);
    EXPECT_EQ(std::vector<std::string>(states.begin(), states.begin() + static_cast<long>(path.size())), path)
        << Joined(states);

    const std::vector<std::string> site = SiteLines(b);
    const int rand = Find(site, "uplink C_RAND kind 14 ");
    const int ahoy = Find(site, "sent C_AHOY kind 14 ", rand);
    const int answer = Find(site, "uplink C_ACKU reason 0x48 ", ahoy);
    const int checked = Find(site, "response checked from 1001", answer);
    const int ackd = Find(site, "sent C_ACKD reason 0x62 ", checked);
    EXPECT_TRUE(rand >= 0 && ahoy > rand && answer > ahoy && checked >= answer && ackd > checked) << Joined(site);
    EXPECT_NE(Find(site, "source 0x0003E9", rand), -1) << Joined(site);
    EXPECT_EQ(Find(site, "0x2B"), -1) << Joined(site);
    if (const char* out = std::getenv("RADIO_T3_SCENARIO_OUT")) std::ofstream(out) << Joined(states) << Joined(site);
}

// A site that knows the radio by another serial number (so another key)
// finds the answer wrong and refuses the registration: no service.
TEST(T3Scenario, WrongKeyIsRefused) {
    if (!Inner()) {
        mptways::RunAlone("RADIO_T3_SCENARIO=1");
        return;
    }
    const mptways::BootLog b = BootAgainstSite("  on radio 0x3E9 serial=1");
    const std::vector<std::string> site = SiteLines(b);
    const int answer = Find(site, "uplink C_ACKU reason 0x48 ");
    EXPECT_NE(answer, -1) << Joined(site);
    EXPECT_NE(Find(site, "response wrong from 1001", answer), -1) << Joined(site);
    EXPECT_NE(Find(site, "sent C_ACKD reason 0x2B ", answer), -1) << Joined(site);
    EXPECT_EQ(Find(site, "reason 0x62"), -1) << Joined(site);
    const std::vector<std::string> states = StateNames(b);
    EXPECT_NE(std::find(states.begin(), states.end(), "Reg_St"), states.end()) << Joined(states);
    EXPECT_EQ(std::find(states.begin(), states.end(), "Svc_St"), states.end()) << Joined(states);
}

}  // namespace
