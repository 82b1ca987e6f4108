// The channel-change request as the contexts see it until the channel
// change logic exists, and the answers of the "CP task" that find no
// activity to apply to.
#include "callproc/context/cp_channel_least.h"

#include <gtest/gtest.h>

#include "tests/callproc/channel_support.h"

namespace {

using chtest::Begin;
using chtest::ChannelFixture;
using chtest::End;

using ChannelLeast = ChannelFixture;

// The answer depends on the activity's state first and on the channel second: channel 5 is
// impossible before the start answer and CP_CHANGE_OTHER once the activity runs. 200 and 0xFFFF
// differ from channel 2 and still answer CP_CHANGE_SAME, so that answer does not prove that the
// numbers match.
TEST_F(ChannelLeast, ChangeRequestFollowsTheHeadActivity) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        const uint32_t base = chtest::Submit(2, 3, 1, true);
        EXPECT_EQ(CP_RequestChannelChange(5, nullptr, 0), CP_CHANGE_IMPOSSIBLE);  // not running yet
        chtest::CpSent();
        chtest::ChannelReady();
        // A failed assertion leaves the lambda here, so the table below is only tried against a
        // running activity.
        ASSERT_EQ(CP_GetActivityState(base), CP_ACT_RUNNING);
        const struct {
            uint16_t channel;
            uint32_t answer;
        } cases[] = {{2, CP_CHANGE_SAME}, {5, CP_CHANGE_OTHER}, {200, CP_CHANGE_SAME}, {0xFFFF, CP_CHANGE_SAME}};
        for (const auto& c : cases) EXPECT_EQ(CP_RequestChannelChange(c.channel, nullptr, 0), c.answer) << c.channel;
        End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ChannelLeast, ChangeRequestWithoutAnyActivityIsAFatalStop) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        CP_RequestChannelChange(1, nullptr, 0);
        // Reached only if the request returns; the stop ends the body before this line.
        ADD_FAILURE() << "went on without a head activity";
    });
    EXPECT_TRUE(r.fatal);
}

TEST_F(ChannelLeast, AnswersWithoutTheirActivityAreReported) {
    const struct {
        uint16_t number;
        uint32_t error;
    } cases[] = {
        {CP_MSG_RELEASE_DONE, CP_ERR_ACT_NO_RELEASE_HANDLE},
        {CP_MSG_SUSPEND_DONE, CP_ERR_ACT_NO_SUSPEND_HANDLE},
        {CP_MSG_CHANNEL_READY, CP_ERR_ACT_START_ANSWER},
    };
    const auto r = drvtest::OnBoard([&] {
        for (const auto& c : cases) {
            Begin();
            // Clearing after Begin in each round keeps an error from the setup or from the
            // previous answer from satisfying the check below.
            SYSERR_ResetForTest();
            chtest::PostToPers(c.number);
            chtest::RunPers();
            EXPECT_TRUE(drvtest::Reported(c.error)) << c.number;
            End();
        }
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace
