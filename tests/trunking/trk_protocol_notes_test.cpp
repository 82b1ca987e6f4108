// The notes the DMR Tier III layer leaves with the core: the current-call
// record a channel acquisition notes its channel in (left alone while a call
// runs on it), and the site's options and link reports.
#include "trunking/core/trk_protocol_notes.h"

#include <gtest/gtest.h>

#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/drivers/driver_support.h"
#include "trunking/core/trk_state.h"

namespace trk_protocol_notes_test {

namespace {

class ProtocolNotesTest : public ::testing::Test {
protected:
    void SetUp() override {
        TRK_ProtocolNotesResetForTest();
        TRK_StateResetForTest();
    }
    void TearDown() override {
        TRK_ProtocolNotesResetForTest();
        TRK_StateResetForTest();
    }
};

TEST_F(ProtocolNotesTest, AcquiringAChannelNotesItUnlessACallRunsThere) {
    struct Case {
        const char* what;
        uint32_t phase, state;
        uint16_t channel;  // noted afterwards
        uint32_t state_after;
        uint8_t flag_after;
    };
    // The record starts on channel 0x055 with all four flags set.
    const Case cases[] = {
        {"idle record", 0, 0, 0x107, 0, 0},
        {"second state word 2 becomes 1", 1, 2, 0x107, 1, 0},
        {"other state words stay", 0, 3, 0x107, 3, 0},
        {"a call runs on the noted channel", TRK_CALL_RECORD_ACTIVE, 2, 0x055, 2, 1},
    };
    for (const Case& c : cases) {
        TRK_ClearCallRecord();
        TRK_SetControlChannel(0x055, 1, 0, 0);
        TRK_NoteCallChannel();
        for (uint8_t i = 0; i < TRK_CALL_FLAG_COUNT; ++i) TRK_SetCallRecordFlag(i, 1);
        TRK_SetCallRecordPhase(c.phase);
        TRK_SetCallRecordState(c.state);

        // A payload channel with both timeslot bits: only its number is noted.
        TRK_SetControlChannel(0xC107, 1, 0, 0);
        TRK_NoteCallChannel();
        const TRK_CallRecord r = TRK_GetCallRecord();
        EXPECT_EQ(r.channel, c.channel) << c.what;
        EXPECT_EQ(r.state, c.state_after) << c.what;
        EXPECT_EQ(r.phase, c.phase) << c.what;
        for (uint8_t f : r.flags) EXPECT_EQ(f, c.flag_after) << c.what;
    }
    TRK_ClearCallRecord();
    const TRK_CallRecord cleared = TRK_GetCallRecord();
    EXPECT_EQ(cleared.channel, 0u);
    EXPECT_EQ(cleared.phase, 0u);
}

TEST_F(ProtocolNotesTest, SiteOptionsAndLinkReportsAreKept) {
    EXPECT_FALSE(TRK_GetAlohaOption());
    EXPECT_FALSE(TRK_GetMoveOption());
    EXPECT_FALSE(TRK_IsProtocolRunning());
    TRK_SetAlohaOption(true);
    TRK_SetMoveOption(true);
    // Link code 7 arrives as (2, 1), then link code 8 as (1, 0).
    TRK_NoteLinkCode(2);
    TRK_NoteLinkFlag(1);
    EXPECT_EQ(TRK_GetLinkCode(), 2u);
    EXPECT_EQ(TRK_GetLinkFlag(), 1u);
    TRK_NoteLinkCode(1);
    TRK_NoteLinkFlag(0);
    EXPECT_EQ(TRK_GetLinkCode(), 1u);
    EXPECT_EQ(TRK_GetLinkFlag(), 0u);
    EXPECT_TRUE(TRK_GetAlohaOption());
    EXPECT_TRUE(TRK_GetMoveOption());
    TRK_SetAlohaOption(false);
    EXPECT_FALSE(TRK_GetAlohaOption());
}

// The protocol's running notice is kept and posts the start of acquisition
// to the "CP task" (one call message), as the MPT1327 start does.
TEST_F(ProtocolNotesTest, RunningNoticePostsTheStartOfAcquisition) {
    const drvtest::Result r = drvtest::OnBoard([] {
        OS_Queue* cp = OS_GetTaskQueue(OS_TASK_CP);
        while (OS_MessageBlock* b = OS_QueueTake(cp)) OS_FreeMessage(cp, reinterpret_cast<OS_Message*>(b + 1));
        EXPECT_FALSE(TRK_IsProtocolRunning());
        TRK_NotifyProtocolRunning();
        EXPECT_TRUE(TRK_IsProtocolRunning());
        unsigned posted = 0;
        while (OS_MessageBlock* b = OS_QueueTake(cp)) {
            auto* msg = reinterpret_cast<OS_Message*>(b + 1);
            if (msg->number == OS_MSG_CALL) ++posted;
            OS_FreeMessage(cp, msg);
        }
        EXPECT_EQ(posted, 1u);
        TRK_ClearProtocolRunning();
        EXPECT_FALSE(TRK_IsProtocolRunning());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace trk_protocol_notes_test
