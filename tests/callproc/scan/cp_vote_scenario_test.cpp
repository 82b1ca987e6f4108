// A vote scan over the default voting group (members 0, 1 and 2 on the
// three analog channels) with a different level on each member's
// frequency: the radio settles on the strongest member, holds it while its
// traffic lasts and lets it go once the channel has been quiet for the
// resume time. The vote tune goes through the real channel activation and
// controller on the board models; the sampler hears the air of the test.
#include <gtest/gtest.h>

#include <algorithm>

#include "callproc/scan/cp_vote_channel.h"
#include "callproc/scan/cp_vote_members.h"
#include "callproc/scan/cp_vote_mode.h"
#include "callproc/scan/cp_vote_requests.h"
#include "tests/callproc/scan/scan_support.h"
#include "tests/callproc/scan/vote_air.h"

namespace cp_vote_scenario_test {

namespace {

using namespace scantest;

constexpr uint16_t kGroup = 1;

std::vector<uint16_t> PostedHolding() {
    std::vector<uint16_t> members;
    for (const std::vector<uint8_t>& m : g_pers_bytes) {
        if ((m[2] | m[3] << 8) == 0x0C20) members.push_back(uint16_t(m[8] << 8 | m[9]));
    }
    return members;
}

size_t Posted(uint16_t number) {
    size_t n = 0;
    for (const std::vector<uint8_t>& m : g_pers_bytes) n += (m[2] | m[3] << 8) == number ? 1 : 0;
    return n;
}

TEST(VoteScenario, HoldsTheStrongestWhileTrafficLastsThenReleases) {
    const Result r = OnTx([] {
        // Level trigger off: every member is measured and ranked.
        StartScanSide(rftest::Db0(1).Set(0x011022, kGroup, {0}).Set(0x011005, kGroup, {2000}));
        voteair::Install({{445100000, -1100}, {445112500, -800}, {445125000, -950}},
                         {{445100000, 1}, {445112500, 1}, {445125000, 1}});
        g_pers_bytes.clear();
        Post(0x1822, {kGroup, 0});
        for (int i = 0; i < 500 && CP_VoteChannelIsHolding() == 0; ++i) Wait(10);
        ASSERT_EQ(CP_VoteChannelIsHolding(), 1);
        EXPECT_EQ(CP_VoteGetMember(CP_VoteChannelCurrent()), 1);
        ASSERT_FALSE(PostedHolding().empty());
        EXPECT_EQ(PostedHolding().back(), 1);
        EXPECT_EQ(Posted(0x0C17), 1u);
        EXPECT_GE(voteair::g_air.changes, 3u);  // every member was sampled

        // Traffic: activity every second for five seconds keeps the member.
        g_pers_bytes.clear();
        for (int s = 0; s < 5; ++s) {
            Post(0x1013, {1, 0, 0, 0, 0, 0});
            Wait(1000);
            EXPECT_EQ(CP_VoteChannelIsHolding(), 1) << s;
        }
        EXPECT_EQ(Posted(0x0C21), 0u);
        // Quiet: released once the resume time has passed.
        Wait(1100);
        EXPECT_EQ(Posted(0x0C21), 1u);
        EXPECT_TRUE(CP_VoteScanExists());

        // A stop ends the scan with its end notification.
        g_pers_bytes.clear();
        Post(0x1824);
        Wait(2000);
        EXPECT_FALSE(CP_VoteScanExists());
        EXPECT_EQ(Posted(0x0C19), 1u);
        CP_SamplerSetHardwareForTest(nullptr);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace cp_vote_scenario_test
