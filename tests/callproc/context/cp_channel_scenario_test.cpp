// Contexts and activities together, with the "CP task" answers posted by
// hand: a text-send context on another channel moves the radio there
// through its activity, runs, carries a nested context, ends, and the
// radio's base activity comes back on its own channel; a failing activity
// ends its context with the failure code.
#include <gtest/gtest.h>

#include <string>

#include "tests/callproc/context/channel_support.h"

namespace cp_channel_scenario_test {

namespace {

using chtest::ActLog;
using chtest::Begin;
using chtest::ChannelFixture;
using chtest::ChannelReady;
using chtest::ChannelRequested;
using chtest::End;
using chtest::kLinkBase;
using chtest::LiveBlocks;
using chtest::RunPers;

std::string g_log;
void Started(void*, uint32_t) { g_log += "started "; }
void Ended(uint32_t w1, uint32_t, void*, uint32_t reason) {
    g_log += "ended" + std::to_string(w1) + ":" + std::to_string(reason) + " ";
}
void Accepted(void*) { g_log += "accepted "; }
constexpr CP_ContextCallbacks kOwner = {Started, Ended, nullptr, nullptr, nullptr, nullptr, Accepted, nullptr};

constexpr uint16_t kA = 1;
constexpr uint16_t kB = 6;

using ChannelScenario = ChannelFixture;

TEST_F(ChannelScenario, TextContextOnAnotherChannelAndBack) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        g_log.clear();
        const uint32_t start_blocks = LiveBlocks();
        const uint32_t base = chtest::RunningBase(kA);
        const uint32_t base_blocks = LiveBlocks();

        // Type 4 on channel B: the radio moves there through the context's activity.
        EXPECT_EQ(CP_StartContext(kB, 4, 40, 41, OS_Malloc(8), &kOwner), 1);
        EXPECT_EQ(CP_GetContextType(), 4u);
        EXPECT_EQ(CP_GetActivityState(base), CP_ACT_SUSPENDED);
        EXPECT_EQ(ChannelRequested(), kLinkBase + kB);
        EXPECT_EQ(g_log, "");
        ChannelReady();
        EXPECT_EQ(g_log, "started ");
        const uint32_t act = CP_CurrentContext()->activity_handle;
        EXPECT_EQ(CP_GetActivityChannel(act), kB);
        EXPECT_EQ(CP_GetActivityLevel(act), 5u);
        EXPECT_EQ(RDS_GetChannelLog()->last_activity_channel, kB);

        // A nested context (type 42, no channel) runs on top and ends first.
        EXPECT_EQ(CP_StartContext(0xFFFF, 42, 42, 0, nullptr, &kOwner), 1);
        EXPECT_EQ(CP_ContextDepth(), 2u);
        ASSERT_TRUE(CP_EndContext(3));
        EXPECT_EQ(CP_ContextDepth(), 1u);
        RunPers();  // the reason handed down ends the type-4 context on its resume
        EXPECT_EQ(g_log, "started started accepted accepted ");
        EXPECT_EQ(CP_CurrentContext(), nullptr);
        EXPECT_EQ(CP_GetActivity(act), nullptr);

        // The base comes back on A through the same activation.
        EXPECT_EQ(ChannelRequested(), kLinkBase + kA);
        ChannelReady();
        EXPECT_EQ(CP_GetActivityState(base), CP_ACT_RUNNING);
        EXPECT_EQ(ActLog(), "run1 susp1 res1 ");
        EXPECT_EQ(CP_ActivityCount(), 1u);
        EXPECT_EQ(LiveBlocks(), base_blocks);  // every context and the overlay activity freed
        End();
        EXPECT_EQ(LiveBlocks(), start_blocks);
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ChannelScenario, FailingActivityEndsItsContextWithTheCode) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        g_log.clear();
        const uint32_t base = chtest::RunningBase(kA);
        const uint32_t base_blocks = LiveBlocks();
        CP_StartContext(kB, 4, 40, 41, nullptr, &kOwner);
        EXPECT_EQ(ChannelRequested(), kLinkBase + kB);
        chtest::StartFailure(5);  // code 1
        EXPECT_EQ(g_log, "ended40:1 ");
        EXPECT_EQ(CP_CurrentContext(), nullptr);
        EXPECT_EQ(ChannelRequested(), kLinkBase + kA);
        ChannelReady();
        RunPers();
        EXPECT_EQ(CP_GetActivityState(base), CP_ACT_RUNNING);
        EXPECT_EQ(LiveBlocks(), base_blocks);
        End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ChannelScenario, HandOverKeepsTheActivityForTheNextContextOfTheSameKind) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        g_log.clear();
        const uint32_t base = chtest::RunningBase(kA);
        const uint32_t base_blocks = LiveBlocks();
        CP_StartContext(kB, 31, 1, 0, nullptr, &kOwner);
        EXPECT_EQ(ChannelRequested(), kLinkBase + kB);
        ChannelReady();
        const uint32_t act = CP_CurrentContext()->activity_handle;
        EXPECT_EQ(CP_StartContext(kB, 31, 2, 0, nullptr, &kOwner), 1);  // waits
        ASSERT_TRUE(CP_EndContext(3));
        RunPers();
        // The second one runs at once on the same activity: no new request.
        EXPECT_EQ(g_log, "started accepted started ");
        EXPECT_EQ(CP_CurrentContext()->owner1, 2u);
        EXPECT_EQ(CP_CurrentContext()->activity_handle, act);
        EXPECT_TRUE(chtest::CpSent().empty());
        ASSERT_TRUE(CP_EndContext(3));
        RunPers();
        EXPECT_EQ(ChannelRequested(), kLinkBase + kA);
        ChannelReady();
        EXPECT_EQ(CP_GetActivityState(base), CP_ACT_RUNNING);
        EXPECT_EQ(LiveBlocks(), base_blocks);
        End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ChannelScenario, ContextOnTheRadiosChannelNeedsNoActivityOfItsOwn) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        g_log.clear();
        chtest::RunningBase(kA);
        // Type 21 changes channel but holds no activity: on A it runs at once.
        EXPECT_EQ(CP_StartContext(kA, 21, 21, 0, nullptr, &kOwner), 0);
        EXPECT_EQ(g_log, "started ");
        EXPECT_TRUE(chtest::CpSent().empty());
        End();
        // An invalid channel aborts it with reason 5.
        Begin();
        g_log.clear();
        chtest::RunningBase(kA);
        EXPECT_EQ(CP_StartContext(200, 4, 4, 0, nullptr, &kOwner), 0);
        EXPECT_EQ(g_log, "ended4:5 ");
        End();
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace cp_channel_scenario_test
