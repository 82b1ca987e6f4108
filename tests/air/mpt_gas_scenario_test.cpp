// The group list service on the MPT1327 site of the mpt-site configuration
// with its networks asking for the list (network mode value 1; the example
// asks for none: its station takes none), with the whole firmware on the
// simulated air, in virtual time, one boot in a process of its own: after
// the registration the radio sends its group list as short data, an RQC
// (to the list's destination, prefix 0: ident 1 8189), through the MPT1327
// layer's report request. The station acknowledges it: the exchange ends
// there, once ("GAS Success"), and no further RQC follows. (A request the
// manager ended before the MPT1327 layer started it would count as failed
// and go out again every 5 s however the station answered.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/air/mpt_ways.h"
#include "trunked_app/trkapp_gas.h"

namespace mpt_gas_scenario_test {

namespace {

using namespace mptways;

// The site of mpt-site.air without its scripted all-call, acknowledging
// the group list.
std::string SiteAir() { return ExampleAirUntimed("mpt-site.air") + "  on RQC ident1=8189 send ACK\n"; }

// The mpt-site configuration with its networks asking for the group list.
std::string GroupListConfig() {
    std::string text = SiteConfig(0);
    const std::string line = "\n0x017315[0..1] = 0 ";
    const size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos) << "mpt-site.cfg sets 0x017315";
    if (at != std::string::npos) text[at + line.size() - 2] = '1';
    return text;
}

std::vector<std::string> Lines(const BootLog& record, const std::string& what) {
    std::vector<std::string> out;
    for (const std::string& l : record.log) {
        if (l.find(what) != std::string::npos) out.push_back(l);
    }
    return out;
}

void NoWatch() {}

void Scenario() {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("mpt_gas_scenario_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    BootLog record;
    const plat::RunEnd end = Boot(dir, GroupListConfig(), SiteAir(), 25, &record, &NoWatch);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(end, plat::RunEnd::kTimeLimit) << plat::RunEndName(end);

    const std::string log = LogText(record);
    ASSERT_EQ(Lines(record, " answer ACK 81 FF CC").size(), 1u) << "registered\n" << log;
    const std::vector<std::string> lists = Lines(record, " read RQC ");
    ASSERT_EQ(lists.size(), 1u) << "the list goes out once\n" << log;
    EXPECT_NE(lists[0].find("read RQC prefix=1 ident1=8189 ident2=2001"), std::string::npos) << lists[0];
    EXPECT_EQ(Lines(record, " answer ACK 81 FF EC").size(), 1u) << "acknowledged\n" << log;

    const TRKAPP_GasOutputs& gas = *TRKAPP_GasOutputsForTest();
    EXPECT_EQ(gas.submissions, 1u);
    EXPECT_STREQ(gas.lastTrace, "GAS Success");
}

TEST(MptGasScenario, TheGroupListGoesOutOnceAndItsAcknowledgementEndsIt) {
    if (std::getenv("RADIO_MPT_GAS_SCENARIO") != nullptr) {
        Scenario();
        return;
    }
    RunAlone("RADIO_MPT_GAS_SCENARIO=1");
}

}  // namespace

}  // namespace mpt_gas_scenario_test
