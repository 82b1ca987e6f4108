// The application's channel requests in the "PERS task": the select
// request's answers, the channel indication's switch with the "CP task"
// round trip and its notices, and the reporting hold.
#include "callproc/core/cp_channel_requests.h"

#include <gtest/gtest.h>

#include <string>

#include "callproc/context/standin_wt-i31.h"
#include "signalling/stun/sig_stun.h"
#include "tests/callproc/channel_support.h"

namespace {

using chtest::RunPers;
using codeplug::FieldSpec;

std::string g_notes;
void Note(const char* name, uint32_t a, uint32_t b) {
    g_notes += std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ") ";
}
std::string Take() {
    std::string s;
    s.swap(g_notes);
    return s;
}
std::vector<uint32_t> g_events;
void Heard(uint32_t code) { g_events.push_back(code); }

// Eight channels on network 0; channel c's check value 0x010527 is given.
class ChannelRequests : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        auto& channels = b.AddTable(0x05, 8, dbtest::Fields({{0x0F, FieldSpec{32, 1}}, {0x10, FieldSpec{32, 1}},
                                                             {0x18, FieldSpec{16, 1}}, {0x27, FieldSpec{8, 1}}}));
        auto& links = b.AddTable(0x07, 8, dbtest::Fields({{0x01, FieldSpec{16, 1}}}));
        for (uint32_t c = 0; c < 8; ++c) {
            links.Set(0x01, c, 0, chtest::kLinkBase + c);
            // Distinct transmit and receive words: no channel event on start.
            channels.Set(0x0F, c, 0, 1).Set(0x10, c, 0, 2).Set(0x18, c, 0, 0).Set(0x27, c, 0, c == 1 ? 1 : 0);
        }
        b.AddTable(0x10, 8, dbtest::Fields({{0x03, FieldSpec{1, 1}}}));
        b.AddTable(0x15, 1, dbtest::Fields({{0x26, FieldSpec{8, 1}}})).Set(0x26, 0, 0, 1);
        ASSERT_TRUE(Load(b));
    }
};

// The radio running on channel `checked` (1: the check is on), the
// indication module fresh.
void Begin(uint16_t channel = 1) {
    chtest::Begin();
    CP_ChannelRequestsResetForTest();
    CP_ReqStandInSetHook(Note);
    CP_ReqStandInSetLastChannel(channel);
    chtest::RunningBase(channel);
    RunPers();
    chtest::CpSent();
    g_notes.clear();
}

// The "CP task" does the switch and answers; the "PERS task" takes it.
void RoundTrip() {
    drvtest::RunCalls(OS_TASK_CP);
    RunPers();
}

uint32_t State() { return CP_GetChannelRequestInfo().switch_state; }

TEST_F(ChannelRequests, StickyIndicationSwitchesOnAndAnyIdSwitchesItOff) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        CP_SetChannelIndicationOn(1, 3);
        EXPECT_EQ(Take(), "PERS_PostSystemNotice(2000,11) ");
        EXPECT_EQ(State(), CP_IND_SWITCHING_ON);
        EXPECT_EQ(CP_IsActiveNetworkId(3), 0) << "not before the switch answered";
        RoundTrip();
        EXPECT_EQ(State(), CP_IND_ON);
        EXPECT_EQ(CP_IsActiveNetworkId(3), 1);
        EXPECT_EQ(CP_IsActiveNetworkId(4), 0);
        EXPECT_EQ(CP_IsActiveNetworkId(0xFFFF), 0);
        EXPECT_EQ(Take(), "PERS_ApplyChannelSignalling(0,0) ");  // path B follows the channel
        CP_SetChannelIndicationOn(1, 5);  // nothing while active
        EXPECT_EQ(Take(), "");

        CP_SetChannelIndicationOff(9);
        EXPECT_EQ(Take(), "PERS_PostSystemNotice(2001,11) ");
        EXPECT_EQ(State(), CP_IND_SWITCHING_OFF);
        RoundTrip();
        EXPECT_EQ(State(), CP_IND_OFF);
        EXPECT_EQ(CP_GetChannelRequestInfo().ind_active, 0);
        EXPECT_EQ(CP_GetChannelRequestInfo().ind_id, 0xFFFF);
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST_F(ChannelRequests, NoticesWhenTheIndicationCannotSwitch) {
    const auto r = drvtest::OnBoard([] {
        // A channel whose check is off: only the notice (2, 6, 1, 1).
        Begin(2);
        CP_SetChannelIndicationOn(0, 3);
        EXPECT_EQ(Take(), "PERS_PostSystemNotice(2006,11) ");
        EXPECT_EQ(State(), CP_IND_OFF);
        chtest::End();

        // Channel flag set: a sticky request stays inactive.
        Begin();
        CP_SetChannelFlagForTest(1);
        CP_SetChannelIndicationOn(1, 3);
        EXPECT_EQ(Take(), "PERS_PostSystemNotice(2006,11) ");
        EXPECT_EQ(CP_GetChannelRequestInfo().ind_active, 0);
        chtest::End();

        // Off while the channel flag is set: only (2, 7, 1, 1); it stays on.
        Begin();
        CP_SetChannelIndicationOn(0, 3);
        RoundTrip();
        Take();
        CP_SetChannelFlagForTest(1);
        CP_SetChannelIndicationOff(3);
        EXPECT_EQ(Take(), "PERS_PostSystemNotice(2007,11) ");
        EXPECT_EQ(CP_GetChannelRequestInfo().ind_active, 1);
        EXPECT_EQ(State(), CP_IND_ON);
        // A non-sticky indication ignores another id; 0xFFFF is reported.
        CP_SetChannelFlagForTest(0);
        CP_SetChannelIndicationOff(4);
        EXPECT_EQ(CP_GetChannelRequestInfo().ind_active, 1);
        CP_SetChannelIndicationOff(0xFFFF);
        EXPECT_TRUE(drvtest::Reported(CP_ERR_IND_OFF_NO_ID));
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST_F(ChannelRequests, SwitchRequestsWhileSwitchingAreReported) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        CP_IndicationSwitchOn();
        CP_IndicationSwitchOff();  // state 1
        EXPECT_TRUE(drvtest::Reported(CP_ERR_IND_TRANSITIONAL));
        EXPECT_EQ(State(), CP_IND_SWITCHING_ON);
        RoundTrip();
        EXPECT_EQ(State(), CP_IND_ON);
        CP_IndicationSwitchOff();
        CP_IndicationSwitchOn();  // state 3
        EXPECT_EQ(State(), CP_IND_SWITCHING_OFF);
        RoundTrip();
        EXPECT_EQ(State(), CP_IND_OFF);
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST_F(ChannelRequests, ReportingHoldTakenBackWithinTwoSecondsBroadcastsNothing) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        g_events.clear();
        SIG_InitRadioEventList();  // as the "PERS task" does at start
        ASSERT_EQ(SIG_AddRadioEventListener(Heard), 1u);
        CP_SetReportingHold(1, 7);
        cyg_thread_delay(100);  // 1 s of virtual time
        RunPers();
        CP_SetReportingHold(0, 0);  // back to the current pair
        cyg_thread_delay(300);
        RunPers();
        EXPECT_TRUE(g_events.empty());
        EXPECT_EQ(CP_GetChannelRequestInfo().reporting_on, 0u);

        CP_SetReportingHold(1, 7);
        cyg_thread_delay(150);
        RunPers();
        CP_SetReportingHold(1, 8);  // changed again: the 2000 ms start over
        cyg_thread_delay(150);
        RunPers();
        EXPECT_TRUE(g_events.empty());
        cyg_thread_delay(60);
        RunPers();
        EXPECT_EQ(g_events, std::vector<uint32_t>{0});
        EXPECT_EQ(CP_GetChannelRequestInfo().reporting_value, 8u);
        SIG_RemoveRadioEventListener(Heard);
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST_F(ChannelRequests, SelectRequestAnswersAndASecondWhileQueuedIsIgnored) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        auto select = [](uint8_t owner1, uint16_t channel) {
            std::vector<uint8_t> body(8);
            body[0] = owner1;
            body[1] = 1;
            be::Put16(body.data() + 6, channel);
            chtest::PostToPers(CP_MSG_SELECT_CHANNEL, body);
            RunPers();
        };
        // A level-7 hold runs: the select (level 6) queues below it.
        CP_OnHoldChannelRequest(1, 2, 1);
        RunPers();
        chtest::CpSent();
        const uint32_t hold = CP_GetChannelRequestInfo().hold_handle;
        EXPECT_NE(hold, CP_HANDLE_NONE);
        Take();
        select(4, 2);
        EXPECT_EQ(Take().rfind("CP_SendReplyKind4Flag(", 0), 0u);
        EXPECT_EQ(CP_GetChannelRequestInfo().select_busy, 1);
        select(5, 3);
        EXPECT_EQ(Take(), "") << "ignored while the first is queued";
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace
