// Channel activities: the submit rules (queued, refused, pre-empting a
// start, replacing a base), the start request sent to the "CP task", the
// retries of failure code 4 and the final failures, and the stop requests.
#include "callproc/context/cp_activity.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/callproc/context/channel_support.h"

namespace cp_activity_test {

namespace {

using chtest::ActLog;
using chtest::Begin;
using chtest::ChannelFixture;
using chtest::ChannelReady;
using chtest::ChannelRequested;
using chtest::CpSent;
using chtest::End;
using chtest::kLinkBase;
using chtest::RunningBase;
using chtest::RunPers;
using chtest::StartFailure;
using chtest::Submit;

using ActivityTest = ChannelFixture;

// Stop completions: "done<handle>:<argument> ".
std::string g_done;
void Done(uint32_t handle, uint32_t, uint32_t, uint32_t argument) {
    g_done += "done" + std::to_string(handle) + ":" + std::to_string(argument) + " ";
}

TEST_F(ActivityTest, KindZeroStartSendsTheChannelsLinkedValue) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        const uint32_t h = Submit(3, 3, 1, true);
        const auto sent = CpSent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].number, CP_MSG_CHANNEL_REQUEST);
        ASSERT_EQ(sent[0].body.size(), 4u);  // a 12-byte message
        EXPECT_EQ(sent[0].U16(0), kLinkBase + 3);  // 0x010701 of channel 3, not the channel
        EXPECT_EQ(sent[0].body[2], 1);             // owner word 2 is 0
        EXPECT_EQ(CP_GetActivityState(h), CP_ACT_STARTING);
        ChannelReady();
        EXPECT_EQ(CP_GetActivityState(h), CP_ACT_RUNNING);
        EXPECT_EQ(ActLog(), "run1 ");
        End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ActivityTest, LowerLevelIsQueuedSilentlyUnlessItMayNotWait) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        const uint32_t base = RunningBase(0);
        uint32_t result = 9;
        const uint32_t h = Submit(1, 2, 2, false, false, &result);
        EXPECT_EQ(result, CP_SUBMIT_QUEUED);
        EXPECT_EQ(CP_GetActivityState(h), CP_ACT_QUEUED);
        EXPECT_EQ(CP_GetActivityNext(base), h);
        EXPECT_TRUE(CpSent().empty());
        const uint32_t refused = Submit(1, 2, 3, false, true, &result);
        EXPECT_EQ(result, CP_SUBMIT_REFUSED);
        EXPECT_EQ(refused, CP_ACTIVITY_NONE);
        EXPECT_EQ(CP_ActivityCount(), 2u);
        End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ActivityTest, HigherActivityDuringAStartPreemptsItAndTakesOverOnItsAnswer) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        const uint32_t base = Submit(0, 3, 1, true);
        EXPECT_EQ(ChannelRequested(), kLinkBase + 0);
        uint32_t result = 9;
        const uint32_t over = Submit(4, 5, 2, false, true, &result);
        EXPECT_EQ(result, CP_SUBMIT_STARTED);
        EXPECT_EQ(CP_GetHeadHandle(), over);
        EXPECT_EQ(CP_GetActivityState(base), CP_ACT_PREEMPTED);
        EXPECT_TRUE(CpSent().empty());  // the base's start is still out
        ChannelReady();                 // ... and its answer suspends it
        EXPECT_EQ(CP_GetActivityState(base), CP_ACT_SUSPENDED);
        EXPECT_EQ(ChannelRequested(), kLinkBase + 4);
        ChannelReady();
        EXPECT_EQ(CP_GetActivityState(over), CP_ACT_RUNNING);
        EXPECT_EQ(ActLog(), "susp1 run2 ");
        End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ActivityTest, FailureCode4IsRetriedUntilTheThirdStart) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        const uint32_t h = Submit(2, 3, 1, true);
        for (int start = 1; start <= 2; ++start) {
            EXPECT_EQ(ChannelRequested(), kLinkBase + 2) << start;
            StartFailure(0);  // code 4
            EXPECT_EQ(CP_GetActivityState(h), CP_ACT_FAILED);
            EXPECT_EQ(ActLog(), "");
            ChannelReady();  // the next answer starts it again
            EXPECT_EQ(CP_GetActivityState(h), CP_ACT_STARTING);
        }
        EXPECT_EQ(ChannelRequested(), kLinkBase + 2);
        StartFailure(0);  // after the third start: final
        EXPECT_EQ(ActLog(), "fail1:4 ");
        EXPECT_EQ(CP_GetActivityState(h), CP_ACT_FAILED);  // the only one stays linked
        EXPECT_EQ(CP_GetOutstandingStart(), CP_ACTIVITY_NONE);
        EXPECT_FALSE(chtest::Called("CP_SelectChannelNow"));
        // Nothing stored to restore: reported, the radio keeps running without a channel.
        EXPECT_TRUE(drvtest::Reported(CP_ERR_ACT_NOTHING_RESTORED));
        // A later retry of the failed base starts it again.
        CP_RetryFailedBase();
        EXPECT_EQ(ChannelRequested(), kLinkBase + 2);
        End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ActivityTest, OtherFailureCodesAreFinalAtOnce) {
    struct Case {
        uint32_t c;  // 0x0C12 body
        const char* log;
        bool restored;
    };
    const Case cases[] = {
        {1, "", false},        // code 2: no failed slot, nothing restored
        {7, "fail1:1 ", true},  // code 1
    };
    const auto r = drvtest::OnBoard([&] {
        for (const Case& c : cases) {
            Begin();
            SYSERR_ResetForTest();
            const uint32_t h = Submit(2, 3, 1, true);
            CpSent();
            StartFailure(c.c);
            EXPECT_EQ(ActLog(), c.log) << c.c;
            EXPECT_EQ(CP_GetActivityState(h), CP_ACT_FAILED) << c.c;
            // The restore ran and found nothing stored.
            EXPECT_EQ(drvtest::Reported(CP_ERR_ACT_NOTHING_RESTORED), c.restored) << c.c;
            End();
        }
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ActivityTest, FailedOverlayIsRemovedAndTheBaseResumes) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        const uint32_t base = RunningBase(0);
        const uint32_t over = Submit(4, 5, 2, false, true);
        EXPECT_EQ(ChannelRequested(), kLinkBase + 4);
        StartFailure(9);
        EXPECT_EQ(CP_GetActivity(over), nullptr);
        EXPECT_EQ(CP_GetHeadHandle(), base);
        EXPECT_EQ(ChannelRequested(), kLinkBase + 0);
        ChannelReady();
        EXPECT_EQ(ActLog(), "run1 susp1 fail2:1 res1 ");
        End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ActivityTest, NewBaseActivityReplacesTheOldOne) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        const uint32_t old_base = RunningBase(0, 1);
        uint32_t result = 9;
        const uint32_t new_base = Submit(5, 3, 2, true, false, &result);
        EXPECT_EQ(result, CP_SUBMIT_STARTED);
        EXPECT_EQ(CP_GetActivityState(old_base), CP_ACT_RELEASING);
        EXPECT_TRUE(CpSent().empty());  // the new one waits for the release
        RunPers();
        EXPECT_EQ(CP_GetActivity(old_base), nullptr);
        EXPECT_EQ(ActLog(), "run1 rel1:2/0 ");  // released, covered by the new one's owner words
        EXPECT_EQ(ChannelRequested(), kLinkBase + 5);
        ChannelReady();
        EXPECT_EQ(CP_GetActivityState(new_base), CP_ACT_RUNNING);
        EXPECT_EQ(CP_ActivityCount(), 1u);
        End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ActivityTest, StopRequestsOnePerHandle) {
    const auto r = drvtest::OnBoard([] {
        // The base cannot be stopped.
        Begin();
        g_done.clear();
        const uint32_t base = RunningBase(0);
        EXPECT_FALSE(CP_RequestActivityStop(base, 0, 0, Done, 1));
        EXPECT_FALSE(CP_RequestActivityStop(CP_ACTIVITY_NONE, 0, 0, Done, 1));

        // Two overlays (level 5 waits under level 6), both stopped before the
        // stops are processed: each completes once.
        const uint32_t a = Submit(1, 5, 2, false);
        ChannelRequested();
        ChannelReady();
        const uint32_t b = Submit(2, 6, 3, false);
        ChannelRequested();
        ChannelReady();
        EXPECT_EQ(CP_GetActivityState(a), CP_ACT_SUSPENDED);
        EXPECT_TRUE(CP_RequestActivityStop(a, 0, 0, Done, 10));
        EXPECT_TRUE(CP_RequestActivityStop(b, 0, 0, Done, 20));
        RunPers();
        EXPECT_EQ(g_done, "done" + std::to_string(a) + ":10 done" + std::to_string(b) + ":20 ");
        EXPECT_EQ(CP_ActivityCount(), 1u);
        EXPECT_EQ(ChannelRequested(), kLinkBase + 0);  // the base comes back
        ChannelReady();
        End();

        // A second stop for the same handle replaces the first.
        Begin();
        g_done.clear();
        RunningBase(0);
        const uint32_t c = Submit(1, 5, 2, false);
        ChannelRequested();
        ChannelReady();
        EXPECT_TRUE(CP_RequestActivityStop(c, 0, 0, Done, 1));
        EXPECT_TRUE(CP_RequestActivityStop(c, 0, 0, Done, 2));
        RunPers();
        EXPECT_EQ(g_done, "done" + std::to_string(c) + ":2 ");
        End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ActivityTest, ChannelFlagHoldsTheStopOfTheHeadUntil141C) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        g_done.clear();
        RunningBase(0);
        const uint32_t h = Submit(1, 5, 2, false);
        ChannelRequested();
        ChannelReady();
        chtest::DataCallActive();
        EXPECT_TRUE(CP_StopActivity(h, 0, 0, Done));
        RunPers();
        EXPECT_EQ(CP_GetActivityState(h), CP_ACT_RUNNING);
        chtest::PostToPers(CP_MSG_STOP_AGAIN);
        RunPers();
        EXPECT_EQ(CP_GetActivityState(h), CP_ACT_RUNNING);  // the flag still holds it
        CP_ResetDataCallState();
        chtest::PostToPers(CP_MSG_STOP_AGAIN);
        RunPers();
        EXPECT_EQ(CP_GetActivity(h), nullptr);
        EXPECT_EQ(g_done, "done" + std::to_string(h) + ":0 ");
        End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ActivityTest, CurrentChannelActivityTakesTheHeadsChannel) {
    const auto r = drvtest::OnBoard([] {
        // On a channel: answered at once, nothing sent.
        Begin();
        RunningBase(3);
        uint32_t h = CP_ACTIVITY_NONE;
        EXPECT_EQ(CP_StartCurrentChannelActivity(5, 4, 0, 1, &h, &chtest::kLogged), CP_SUBMIT_STARTED);
        EXPECT_EQ(CP_GetActivityChannel(h), 3);
        EXPECT_EQ(CP_GetActivityState(h), CP_ACT_RUNNING);
        EXPECT_TRUE(CpSent().empty());
        End();

        // Under a scan that has no channel yet and no list change pending: it fails (code 7).
        Begin();
        uint32_t scan = CP_ACTIVITY_NONE;
        CP_StartScanActivity(1, 0, 3, 0, 1, 0, &scan, &chtest::kLogged);
        chtest::PostToPers(CP_MSG_SCAN_STARTED, {0, 1, 0, 3, 0, 3, 0, 0});
        RunPers();
        CpSent();
        EXPECT_EQ(CP_StartCurrentChannelActivity(5, 4, 0, 1, &h, &chtest::kLogged), CP_SUBMIT_STARTED);
        EXPECT_EQ(CP_GetActivityChannel(h), 0xFFFF);
        chtest::PostToPers(CP_MSG_SUSPEND_DONE);  // the scan side has taken the scan off the radio
        RunPers();
        EXPECT_EQ(CP_GetActivity(h), nullptr);  // removed: the scan is not the only activity
        EXPECT_EQ(ActLog(), "run1 susp1 fail4:7 ");
        End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(ActivityTest, ScanActivityGoesThroughTheScanSide) {
    const auto r = drvtest::OnBoard([] {
        for (uint16_t channel : {2, 3}) {
            Begin();
            uint32_t h = CP_ACTIVITY_NONE;
            EXPECT_EQ(CP_StartScanActivity(7, 0, channel, 0x55, 1, 0, &h, &chtest::kLogged), CP_SUBMIT_STARTED);
            EXPECT_EQ(RDS_GetChannelLog()->slot_mode_bits, 2u);  // the data session closed first: services reset
            auto sent = CpSent();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].number, channel == 2 ? CP_MSG_SCAN_REQUEST_ON : CP_MSG_SCAN_REQUEST_OFF);
            EXPECT_EQ(sent[0].U16(0), channel);
            EXPECT_EQ(sent[0].U16(2), 0x55);
            chtest::PostToPers(CP_MSG_SCAN_STARTED, {0, 1, 0, 4, 0, 4, 0, 0});
            RunPers();
            EXPECT_EQ(CP_GetActivityState(h), CP_ACT_RUNNING);
            EXPECT_EQ(RDS_GetChannelLog()->scan_word, 0x55u);  // scan mode 1 reports its value

            // An overlay takes the radio: the scan side suspends the scan.
            const uint32_t over = Submit(5, 5, 9, false, true);
            sent = CpSent();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].number, CP_MSG_SCAN_SUSPEND);
            chtest::PostToPers(CP_MSG_SUSPEND_DONE);
            RunPers();
            EXPECT_EQ(CP_GetActivityState(h), CP_ACT_SUSPENDED);
            EXPECT_EQ(ChannelRequested(), kLinkBase + 5);
            ChannelReady();

            // The overlay stops: the scan is resumed by the scan side.
            EXPECT_TRUE(CP_StopActivity(over, 0, 0, nullptr));
            RunPers();
            sent = CpSent();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].number, CP_MSG_SCAN_RESUME);
            chtest::PostToPers(CP_MSG_SCAN_RESUMED);
            RunPers();
            EXPECT_EQ(CP_GetActivityState(h), CP_ACT_RUNNING);
            EXPECT_EQ(ActLog(), "run7 susp7 run9 res7 ");  // the stop completion stands for the released slot
            End();
        }
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace cp_activity_test
