// The application's channel requests in the "PERS task": the select
// request's answers, the channel indication's switch with the "CP task"
// round trip and its notices, and the reporting hold.
#include "callproc/core/cp_channel_requests.h"

#include <gtest/gtest.h>

#include <string>

#include "callproc/context/cp_channel_ops.h"
#include "data_services/rds_channel.h"
#include "callproc/core/cp_channel_activation.h"
#include "callproc/scan/cp_chan_signalling.h"
#include "drivers/audio_paths.h"
#include "tests/location/reporting/loc_test_support.h"
#include "pers/pers_host.h"
#include "radio_hw/txrx_ctrl.h"
#include "system/be_bytes.h"
#include "radio_hw/txrx_handler.h"
#include "signalling/stun/sig_stun.h"
#include "system/be_bytes.h"
#include "tests/drivers/pers_pump.h"
#include "tests/callproc/context/channel_support.h"
#include "system/util_standin_log.h"

namespace cp_channel_requests_test {

namespace {

std::string g_notes;
void Note(const char* name, uint32_t a, uint32_t b) {
    g_notes += std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ") ";
}
void Seen(const char* name, const OS_Message*) { Note(name, STANDIN_Value(0), STANDIN_Value(1)); }
// The "PERS task" runs until its queue is empty; the system notices it
// would pass on are noted as "PERS_PostSystemNotice(kind*1000+on, value*10+flag)",
// the answers as "PERS_SendMsg1C80(kind,flag)".
void RunPers() {
    while (drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* msg) {
               if (msg->number == PERS_MSG_ANSWER) {  // {u32 value, u8 kind, u32, u32 flag}
                   const auto* p = reinterpret_cast<const uint8_t*>(msg);
                   return Note("PERS_SendMsg1C80", p[16], be::Get32(p + 24));
               }
               if (msg->number != PERS_MSG_SYSTEM_NOTICE) return drvtest::RoutePers(msg);
               const uint8_t* body = reinterpret_cast<const uint8_t*>(msg + 1) + 4;
               Note("PERS_PostSystemNotice", be::Get32(body) * 1000 + be::Get32(body + 4), body[8] * 10 + body[9]);
           }) != 0) {
    }
}
std::string Take() {
    RunPers();
    std::string s;
    s.swap(g_notes);
    return s;
}
std::vector<uint32_t> g_events;
void Heard(uint32_t code) { g_events.push_back(code); }

// The default configuration with eight channels on network 0; channel c's
// check value 0x010527 is given.
class ChannelRequests : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        chtest::ConfigEdit c;
        for (uint32_t ch = 0; ch < 8; ++ch) {
            // Distinct transmit and receive words: no channel event on start.
            c.Set(0x01050F, ch, {1}).Set(0x010510, ch, {2}).Set(0x010518, ch, {0}).Set(0x010527, ch, {ch == 1 ? 1u : 0u});
        }
        // Records 0..2: reporting profiles 7 (enabled), 9 (enabled, not in the
        // profile table) and 7 (not enabled).
        c.Entries(0x15, 3);
        const uint32_t profile[3] = {7, 9, 7}, enabled[3] = {1, 1, 0};
        for (uint32_t e = 0; e < 3; ++e) {
            c.Set(0x011526, e, {1}).Set(0x011555, e, {profile[e]}).Set(0x011556, e, {enabled[e]});
        }
        c.Entries(0x2D, 1).Set(0x012D00, 0, {7}).Set(0x012D03, 0, {1}).Set(0x012D06, 0, {60});
        c.Set(0x01450F, 0, {1});  // profiles load with their values
        ASSERT_TRUE(Load(1, c.Build()));
    }
};

// The radio running on channel `checked` (1: the check is on), the
// indication module fresh.
void Begin(uint16_t channel = 1) {
    chtest::Begin();
    CP_ChannelRequestsResetForTest();
    STANDIN_SetHook(Seen);
    CP_SetLastOperationChannel(channel);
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

// Path B is put on a tone before a switch; afterwards both paths must hold
// the active channel's signalling record (its first setting copied to the
// second when `b_to_a`), as the two-path audio module took it.
void PathsOnATone() {
    uint8_t image[PERS_AUDIO_PATH_CONFIG_BYTES] = {};
    image[3] = 1;
    PERS_ConfigureAudioPathB(image);
}
void ExpectPathsFollowTheChannel(bool b_to_a) {
    CP_ChannelSignalling s{};
    CP_BuildChannelSignalling(CP_GetActiveChannel(), CP_GetActiveNetwork(), &s);
    if (b_to_a) CP_CopyBToASignalling(CP_GetActiveChannel(), CP_GetActiveNetwork(), &s);
    uint8_t want[PERS_AUDIO_PATH_CONFIG_BYTES], got[PERS_AUDIO_PATH_CONFIG_BYTES];
    CP_PathBConfigEncode(&s.a, want);
    PERS_GetAudioPathBConfig(got);
    EXPECT_EQ(std::vector<uint8_t>(got, got + sizeof got), std::vector<uint8_t>(want, want + sizeof want));
    CP_PathAConfigEncode(&s.b, want);
    PERS_GetAudioPathAConfig(got);
    EXPECT_EQ(got[3], want[3]) << "path A's mode";
}

TEST_F(ChannelRequests, StickyIndicationSwitchesOnAndAnyIdSwitchesItOff) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        PathsOnATone();
        CP_SetChannelIndicationOn(1, 3);
        EXPECT_EQ(Take(), "PERS_PostSystemNotice(2000,11) ");
        EXPECT_EQ(State(), CP_IND_SWITCHING_ON);
        EXPECT_EQ(CP_IsActiveNetworkId(3), 0) << "not before the switch answered";
        RoundTrip();
        EXPECT_EQ(State(), CP_IND_ON);
        EXPECT_EQ(CP_IsActiveNetworkId(3), 1);
        EXPECT_EQ(CP_IsActiveNetworkId(4), 0);
        EXPECT_EQ(CP_IsActiveNetworkId(0xFFFF), 0);
        EXPECT_EQ(Take(), "");
        ExpectPathsFollowTheChannel(true);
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
        chtest::DataCallActive();
        CP_SetChannelIndicationOn(1, 3);
        EXPECT_EQ(Take(), "PERS_PostSystemNotice(2006,11) ");
        EXPECT_EQ(CP_GetChannelRequestInfo().ind_active, 0);
        chtest::End();

        // Off while the channel flag is set: only (2, 7, 1, 1); it stays on.
        Begin();
        CP_SetChannelIndicationOn(0, 3);
        RoundTrip();
        Take();
        chtest::DataCallActive();
        CP_SetChannelIndicationOff(3);
        EXPECT_EQ(Take(), "PERS_PostSystemNotice(2007,11) ");
        EXPECT_EQ(CP_GetChannelRequestInfo().ind_active, 1);
        EXPECT_EQ(State(), CP_IND_ON);
        // A non-sticky indication ignores another id; 0xFFFF is reported.
        CP_ResetDataCallState();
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

// The "CP task" sets the transmit frequency and path B's signalling only
// while no protocol handler of the transceiver holds the radio; otherwise it
// answers {1} and changes nothing.
TEST_F(ChannelRequests, IoRequestLeavesTheRadioToTheTransceiversHook) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        static std::vector<uint32_t> answers;
        answers.clear();
        static IOTXRX_ProtocolHandler holder{};
        holder.partner_slot = IOTXRX_SLOT_NONE;
        holder.busy = [](uint32_t) -> uint8_t { return 1; };
        const CP_IoRequestRecord request{0, [](uint32_t result) { answers.push_back(result); }};

        // The holder is the current protocol handler.
        IOTXRX_SetTxFrequency(123456);
        ASSERT_EQ(IOTXRX_SetCallbackSlot(0, &holder), 0u);
        IOTXRX_HandlerReport(0, IOTXRX_HANDLER_ACTIVATED, 0);
        ASSERT_EQ(IOTXRX_QueryRegisteredHook(), 1);
        CP_IoRequest(&request);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(answers, std::vector<uint32_t>{1});
        EXPECT_EQ(IOTXRX_GetTxFrequency(), 123456u);
        EXPECT_EQ(Take(), "");

        holder.busy = nullptr;
        PathsOnATone();
        CP_IoRequest(&request);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(answers, (std::vector<uint32_t>{1, 0}));
        EXPECT_EQ(IOTXRX_GetTxFrequency(), IOTXRX_GetRxFrequency()) << "flag 0: the receive frequency";
        EXPECT_EQ(Take(), "");
        ExpectPathsFollowTheChannel(true);
        // Flag 1: the active channel's word is the transmit frequency again.
        IOTXRX_SetTxFrequency(123456);
        IOTXRX_SetRxFrequency(CP_GetActiveChannelWord() + 1000);  // not the channel word
        const CP_IoRequestRecord off{1, [](uint32_t result) { answers.push_back(result); }};
        CP_IoRequest(&off);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(answers, (std::vector<uint32_t>{1, 0, 0}));
        EXPECT_EQ(IOTXRX_GetTxFrequency(), CP_GetActiveChannelWord()) << "flag 1: the channel word";
        EXPECT_NE(CP_GetActiveChannelWord(), IOTXRX_GetRxFrequency());
        ExpectPathsFollowTheChannel(false);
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
        EXPECT_EQ(Take().rfind("PERS_SendMsg1C80(4,1)", 0), 0u);
        EXPECT_EQ(CP_GetChannelRequestInfo().select_busy, 1);
        select(5, 3);
        EXPECT_EQ(Take(), "") << "ignored while the first is queued";
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A select that runs marks its channel selected with the radio data
// services (a channel activity, not a scan).
TEST_F(ChannelRequests, ARunningSelectMarksItsChannelSelected) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        RDS_ClearSelectedChannel();
        std::vector<uint8_t> body(8);
        body[0] = 4;
        body[1] = 1;
        be::Put16(body.data() + 6, 2);
        chtest::PostToPers(CP_MSG_SELECT_CHANNEL, body);
        RunPers();
        EXPECT_EQ(chtest::ChannelRequested(), chtest::kLinkBase + 2);
        chtest::ChannelReady();
        RunPers();
        EXPECT_EQ(CP_GetChannelRequestInfo().select_busy, 0);
        EXPECT_EQ(RDS_GetChannelLog()->selected_valid, 1);
        EXPECT_EQ(RDS_GetChannelLog()->selected_channel, 2);
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// 0x1C7E as the "PERS task" routes it: the address block {destination
// node, sub-address, source}, then body word 1 (1: the hold request) and
// body u16 3 (non-zero: hold on, 0: off); any other word 1 is dropped.
TEST_F(ChannelRequests, HoldRequestReadsItsBodyAfterTheAddressBlock) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        auto hold = [](uint32_t word1, uint16_t on) {
            std::vector<uint8_t> body(4 + 8);
            body[0] = 2;  // destination node and sub-address: the requester
            body[1] = 1;
            be::Put32(body.data() + 4, word1);
            be::Put16(body.data() + 4 + 4, on);
            chtest::PostToPers(0x1C7E, body);
            RunPers();
        };
        hold(0, 1);
        EXPECT_EQ(CP_GetChannelRequestInfo().hold_handle, CP_HANDLE_NONE) << "word 1 = 0: dropped";
        hold(1, 1);
        EXPECT_NE(CP_GetChannelRequestInfo().hold_handle, CP_HANDLE_NONE);
        chtest::CpSent();
        Take();
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST_F(ChannelRequests, ReportingProfileFollowsTheChannel) {
    const auto r = drvtest::OnBoard([] {
        loctest::Reset();
        LOC_EngineStart();  // as the "PERS task" start does
        Begin();
        CP_ChannelRequestsResetForTest();  // the running channel's own profile forgotten
        g_events.clear();
        SIG_InitRadioEventList();
        ASSERT_EQ(SIG_AddRadioEventListener(Heard), 1u);
        struct Case {
            uint16_t record;
            uint32_t mode;
            bool configured, session;  // the engine afterwards
            uint32_t interval;         // the engine's profile
            uint8_t started;
            size_t events;  // radio events 2 so far
        };
        const Case cases[] = {
            {0, 1, true, true, 60, 1, 1},    // profile 7: loaded, configured, the default session
            {0, 1, true, true, 60, 1, 1},    // the same profile again: nothing
            {1, 1, false, true, 0, 0, 2},    // profile 9 is not in the table: configured without one
            {0, 0, false, false, 0, 0, 3},   // mode 0 uses no profile and ends the session
            {2, 1, false, false, 0, 0, 4},   // not enabled: profile 0
        };
        for (const Case& c : cases) {
            CP_ApplyChannelReportingProfile(c.record, c.mode);
            const LOC_EngineTestState e = loctest::Engine();
            EXPECT_EQ(e.configured, c.configured) << c.record << " mode " << c.mode;
            EXPECT_EQ(e.sessionCurrent, c.session) << c.record << " mode " << c.mode;
            EXPECT_EQ(e.profile.periodicInterval, c.interval) << c.record;
            EXPECT_EQ(e.profile.emergency, 0) << "cleared after the load";
            EXPECT_EQ(CP_GetChannelRequestInfo().reporting_started, c.started) << c.record;
            EXPECT_EQ(g_events.size(), c.events) << c.record;
        }
        EXPECT_FALSE(drvtest::Reported(CP_ERR_REPORTING_START));
        // A configuration that fails (the engine stopped) is reported; the
        // started byte is set all the same.
        LOC_EngineStop();
        CP_ApplyChannelReportingProfile(0, 1);
        EXPECT_TRUE(drvtest::Reported(CP_ERR_REPORTING_START));
        EXPECT_EQ(CP_GetChannelRequestInfo().reporting_started, 1);
        SIG_RemoveRadioEventListener(Heard);
        loctest::Reset();
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST_F(ChannelRequests, TranslatedRequests) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        // 0x1CED (address block, sub-command 0): the pending scan value and
        // 0x184A to the "CP task".
        std::vector<uint8_t> b(12);
        b[0] = 4;  // destination node: the sub-command is read after the block
        be::Put16(b.data() + 8, 0x0102);
        be::Put16(b.data() + 10, 0x0304);
        chtest::PostToPers(CP_MSG_SCAN_VALUE, b);
        be::Put32(b.data() + 4, 1);  // another sub-command: ignored
        chtest::PostToPers(CP_MSG_SCAN_VALUE, b);
        // 0x2815 becomes 0x184C.
        chtest::PostToPers(CP_MSG_SIGNALLING_QUERY, {0x11, 0x22, 0x33, 0x44});
        RunPers();
        const std::vector<chtest::Sent> sent = chtest::CpSent();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].number, 0x184A);
        EXPECT_EQ(sent[0].body, (std::vector<uint8_t>{1, 2, 3, 4}));
        EXPECT_EQ(CP_GetChannelRequestInfo().pending_scan_value, 0x0304);
        EXPECT_EQ(sent[1].number, 0x184C);
        EXPECT_EQ(sent[1].body,
                  (std::vector<uint8_t>{0, 0, 0, 0x11, 0, 0, 0, 0x22, 0x33, 0x44, 0, 0, 0, 0, 0, 0}));
        // 0x0C30: the scan notice 0x1428 {0, 0x03000000, the pending scan
        // value, 0xFFFF, 0, 0}, then 0x1CEC with the local address block.
        const OS_Message report{sizeof(OS_Message), CP_MSG_SCAN_REPORT_A, OS_MSG_KIND_QUEUED};
        ASSERT_TRUE(CP_DispatchChannelRequest(const_cast<OS_Message*>(&report)));
        std::vector<std::pair<uint16_t, std::vector<uint8_t>>> posted;
        drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) {
            const auto* b = reinterpret_cast<const uint8_t*>(msg);
            posted.emplace_back(msg->number, std::vector<uint8_t>(b + sizeof(OS_Message), b + msg->length));
        });
        ASSERT_EQ(posted.size(), 2u);
        EXPECT_EQ(posted[0].first, 0x1428);
        EXPECT_EQ(posted[0].second, (std::vector<uint8_t>{0, 0, 0, 0, 3, 0, 0, 0, 0x03, 0x04, 0xFF, 0xFF, 0, 0, 0, 0}));
        EXPECT_EQ(posted[1].first, 0x1CEC);
        const uint8_t node = OS_GetLocalNodeId();
        EXPECT_EQ(posted[1].second, (std::vector<uint8_t>{node, 0, node, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace cp_channel_requests_test
