// The conventional DMR services' session over layer 2 and the DSP model: the
// start's steps and the slot-3 mode record, the call group across restarts,
// direct and repeater channels at activation, the activity from received
// short LC, the channel state and its hooks, the channel-free wait and the
// transmit-key answer built on it, the carrier watch and the level reports.
#include "dmr/services/dmr_svc_session.h"

#include <gtest/gtest.h>

#include "dmr/dmr_services.h"
#include "dmr/l2/dmr_l2_control.h"
#include "dmr_tier3/t3_address.h"
#include "tests/dmr/services/svc_support.h"

namespace {

using namespace svctest;

TEST(DmrSvcSession, StartRunsItsStepsAndStopEndsTheSession) {
    const Result r = OnDsp([] {
        Fresh();
        Channel ch;
        RecordCalls();
        DMR_SvcRegisterMode();
        EXPECT_EQ(CallsOf("DMR_VoiceTxRegister").size(), 1u);
        DMR_SvcSessionStart(ch.setup());
        EXPECT_FALSE(Running());  // code 11 waits for the first running event
        EXPECT_EQ(DMR_SvcGetChannelRecord(), ch.record);
        EXPECT_EQ(DMR_SvcGetConfig(), &ch.cfg());
        EXPECT_EQ(DMR_SvcGetOwnAddress(), kOwn);
        EXPECT_EQ(DMR_SvcGetCallGroup(), kGroup);
        EXPECT_EQ(DMR_SvcGetChannelWord(), kWordTs1);
        EXPECT_EQ(DMR_SvcGetRxFrequency(), kRx);
        EXPECT_EQ(ch.cfg().channelMode, 3u);  // direct mode
        EXPECT_EQ(CP_GetRadioModeRecord()->mode, 3u);

        // The modules start in their order, the privacy initialisation
        // posted with the channel index; then layer 2's session.
        RunCp();
        const int setup = PositionOf("DMR_CallSetupInit");
        const int tracker = PositionOf("DMR_CallTrkInit");
        const int voice = PositionOf("DMR_VoiceTxInit");
        ASSERT_GE(setup, 0);
        EXPECT_LT(setup, tracker);
        EXPECT_LT(tracker, voice);
        EXPECT_EQ(CallsOf("DMR_CallSetupInit"), (std::vector<Call>{{"DMR_CallSetupInit", kOwn, 600}}));
        EXPECT_EQ(CallsOf("DMR_VoiceTxInit"), (std::vector<Call>{{"DMR_VoiceTxInit", kOwn, kGroup}}));
        EXPECT_EQ(CallsOf("DMR_PrivacyInit"), (std::vector<Call>{{"DMR_PrivacyInit", 0, kChannel}}));
        for (uint32_t slot : {DMR_L2_SVC_IDLE, DMR_L2_SVC_VOICE, DMR_L2_SVC_SHORT_LC, DMR_L2_SVC_VOICE_LC,
                              DMR_L2_SVC_CSBK}) {
            EXPECT_TRUE(DMR_L2IsSlotRegistered(slot)) << slot;
        }
        const DMR_L2SessionParams* p = DMR_L2GetSessionParams();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->values[0], kRx);
        EXPECT_EQ(p->values[1], kRx);
        EXPECT_EQ(p->values[2], 9u);  // value C
        EXPECT_EQ(p->values[3], 2u);  // the bandwidth code
        EXPECT_EQ(p->channel_word, kWordTs1);
        EXPECT_EQ(p->channel_mode, 3u);
        EXPECT_EQ(p->channel_code, 1u);
        // The timing block: the receiver's busy threshold, then -1130.
        EXPECT_EQ(p->timing[6], IOTXRX_GetBusyThreshold());
        EXPECT_EQ(p->timing[7], -1130);

        // Call processing asks once for the set-up record's hook B word.
        EXPECT_EQ(CP_QuerySetup(), kHookB);
        EXPECT_EQ(CP_QuerySetup(), 0u);

        DMR_SvcSessionStop(IOTXRX_SLOT_NONE);
        RunCp();
        for (uint32_t slot : {DMR_L2_SVC_IDLE, DMR_L2_SVC_VOICE, DMR_L2_SVC_SHORT_LC, DMR_L2_SVC_VOICE_LC,
                              DMR_L2_SVC_CSBK}) {
            EXPECT_FALSE(DMR_L2IsSlotRegistered(slot)) << slot;
        }
        EXPECT_EQ(CallsOf("DMR_CallSetupStop").size(), 1u);
        EXPECT_EQ(CallsOf("DMR_CallTrkStop").size(), 1u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(DmrSvcSession, ModeRecordReportsCode11WhenRunningAnd12AfterTheClose) {
    const Result r = OnDsp([] {
        Fresh();
        const IOTXRX_ProtocolHandler* h = DMR_SvcModeRecord();
        EXPECT_EQ(h->partner_slot, IOTXRX_SLOT_NONE);
        EXPECT_EQ(h->activate, DMR_SvcSessionStart);
        EXPECT_EQ(h->deactivate, DMR_SvcSessionStop);
        EXPECT_EQ(h->enter, nullptr);
        EXPECT_EQ(h->leave, nullptr);
        EXPECT_EQ(h->radio_off, nullptr);
        EXPECT_EQ(h->busy, nullptr);
        EXPECT_EQ(h->notice, nullptr);
        EXPECT_EQ(h->lock_notice, nullptr);
        const CP_ChannelCallbacks* ops = DMR_SvcGetChannelOps();
        EXPECT_EQ(ops->done, DMR_SvcChannelActivate);
        EXPECT_EQ(ops->stop, DMR_SvcLevelReleased);

        Channel ch;
        h->activate(ch.setup());
        RunCp();
        EXPECT_FALSE(Running());
        DMR_MacTuneDone(0, 0);
        Level(-1250);  // the first level: the channel is free, the session runs
        RunCp();
        EXPECT_TRUE(Running());
        EXPECT_EQ(DMR_SvcGetChannelRecord(), ch.record);

        // The stop closes layer 2; the close's completion reports code 12
        // and forgets the channel record.
        AnswerIoHi(0);
        RunCp();
        mactest::Indicate(60, mactest::Payload({0, 2, 1, 5, 0}));
        RunCp();
        h->deactivate(IOTXRX_SLOT_NONE);
        RunCp();
        EXPECT_TRUE(Running());
        mactest::Indicate(65, mactest::Payload({0}));
        RunCp();
        AnswerIoHi(0);
        RunCp();
        AnswerIoHi(0);
        RunCp();
        EXPECT_FALSE(Running());
        EXPECT_EQ(DMR_SvcGetChannelRecord(), nullptr);
        EXPECT_EQ(DMR_SvcGetConfig(), nullptr);
        EXPECT_EQ(DMR_SvcGetOwnAddress(), 0u);
        EXPECT_EQ(DMR_SvcGetChannelWord(), 0u);
        EXPECT_EQ(DMR_SvcGetRxFrequency(), 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(DmrSvcSession, SameChannelKeepsTheSessionGroupAnotherTakesTheConfiguredOne) {
    const Result r = OnDsp([] {
        Fresh();
        {
            Channel ch;
            StartSession(ch);
            RecordCalls();
            const DMR_SvcSessionParam param{0, 777};
            DMR_PostSessionParam(&param);
            EXPECT_EQ(DMR_SvcGetCallGroup(), kGroup);  // posted
            RunCp();
            EXPECT_EQ(DMR_SvcGetCallGroup(), 777u);
            EXPECT_EQ(CallsOf("DMR_VoiceTxSetDefaultDest"), (std::vector<Call>{{"DMR_VoiceTxSetDefaultDest", 777, 0}}));
            EXPECT_EQ(CallsOf("DMR_CallTrkEnd").size(), 1u);
            StopSession();
        }
        {
            Channel again;  // the same channel index, configured with group 200
            StartSession(again);
            EXPECT_EQ(DMR_SvcGetCallGroup(), 777u);
            EXPECT_EQ(again.cfg().defaultGroup, 777u);
            StopSession();
        }
        {
            Channel other(5);
            StartSession(other);
            EXPECT_EQ(DMR_SvcGetCallGroup(), kGroup);
            StopSession();
        }
        {
            // Back on channel 4 after channel 5: channel 5's group is the
            // remembered one, not channel 4's old session group.
            Channel back;
            back.cfg().defaultGroup = 204;
            StartSession(back);
            EXPECT_EQ(DMR_SvcGetCallGroup(), 204u);
            StopSession();
        }
        {
            // A forgotten channel takes the configured group again.
            Channel ch;
            StartSession(ch);
            const DMR_SvcSessionParam param{0, 999};
            DMR_PostSessionParam(&param);
            RunCp();
            StopSession();
            DMR_SvcForgetChannel();
            Channel same;
            StartSession(same);
            EXPECT_EQ(DMR_SvcGetCallGroup(), kGroup);
            StopSession();
        }
        // Without a session the parameter is dropped.
        const DMR_SvcSessionParam late{0, 5};
        DMR_PostSessionParam(&late);
        RunCp();
        EXPECT_EQ(DMR_SvcGetCallGroup(), 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(DmrSvcSession, ActivationSetsDirectModeOrTheBsActivationPreamble) {
    struct Case {
        bool repeater;
        uint32_t channel_mode;
        uint32_t preambles;
        uint32_t gap_ms;
    };
    const Case cases[] = {{false, 3, 0, 0}, {true, 0, 2, 60}};
    const Result r = OnDsp([&] {
        for (const Case& c : cases) {
            Fresh();
            Channel ch;
            if (c.repeater) ch.Repeater();
            DMR_SvcSessionStart(ch.setup());
            RunCp();
            DMR_SvcChannelActivate();
            EXPECT_EQ(ch.cfg().channelMode, c.channel_mode) << c.repeater;
            EXPECT_EQ(DMR_L2GetControlState()->preamble_count, c.preambles) << c.repeater;
            EXPECT_EQ(DMR_L2GetControlState()->preamble_gap_ms, c.gap_ms) << c.repeater;
            EXPECT_EQ(Reports(DMR_ERR_ACTIVATION), 0u);
            // Tier III checks addresses with the session's identities.
            uint32_t matched = 0;
            EXPECT_EQ(T3_CallAddressCheckHook(kOwn, 24, T3_KIND_INDIVIDUAL, &matched, 1) & T3_ADDR_OWN, T3_ADDR_OWN);
            EXPECT_EQ(T3_CallAddressCheckHook(kGroup, 24, T3_KIND_GROUP, &matched, 1) & T3_ADDR_GROUP,
                      T3_ADDR_GROUP);
        }
        // Without a session the activation is reported and does nothing.
        Fresh();
        DMR_SvcChannelActivate();
        EXPECT_EQ(Reports(DMR_ERR_ACTIVATION), 1u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The activity a short LC activity update gives, for the session's timeslot;
// the other timeslot's code is never read.
TEST(DmrSvcSession, TheSessionTimeslotsActivityCodeDecides) {
    struct Case {
        uint8_t code;
        uint32_t state;
        uint32_t owner;
    };
    const Case cases[] = {
        {8, DMR_ACT_UPDATE, DMR_OWNER_VOICE},  {9, DMR_ACT_UPDATE, DMR_OWNER_VOICE},
        {12, DMR_ACT_UPDATE, DMR_OWNER_VOICE}, {13, DMR_ACT_UPDATE, DMR_OWNER_VOICE},
        {10, DMR_ACT_UPDATE, DMR_OWNER_DATA},  {11, DMR_ACT_UPDATE, DMR_OWNER_DATA},
        {2, DMR_ACT_UPDATE, DMR_OWNER_SIGNALLING}, {3, DMR_ACT_UPDATE, DMR_OWNER_SIGNALLING},
        {0, DMR_ACT_IDLE, DMR_OWNER_DATA},     {1, DMR_ACT_IDLE, DMR_OWNER_DATA},
        {4, DMR_ACT_IDLE, DMR_OWNER_DATA},     {7, DMR_ACT_IDLE, DMR_OWNER_DATA},
        {14, DMR_ACT_IDLE, DMR_OWNER_DATA},    {15, DMR_ACT_IDLE, DMR_OWNER_DATA},
    };
    const Result r = OnDsp([&] {
        for (const uint16_t word : {kWordTs1, kWordTs2}) {
            Fresh();
            Channel ch;
            ch.cfg().channelWord = word;
            StartSession(ch);
            for (const Case& c : cases) {
                DMR_SvcResetActivity();
                // The other timeslot carries voice: it must not count.
                const uint8_t other = 9;
                DeliverToSlot(DMR_L2_SVC_SHORT_LC,
                              word == kWordTs1 ? ActivityUpdate(c.code, other) : ActivityUpdate(other, c.code));
                EXPECT_EQ(DMR_SvcGetActivity()->state, c.state) << std::hex << word << " code " << std::dec << +c.code;
                EXPECT_EQ(DMR_SvcGetActivity()->owner, c.owner) << std::hex << word << " code " << std::dec << +c.code;
            }
            // Only while the activity is idle: a later update changes nothing.
            DMR_SvcResetActivity();
            DeliverToSlot(DMR_L2_SVC_SHORT_LC, word == kWordTs1 ? ActivityUpdate(10, 0) : ActivityUpdate(0, 10));
            DeliverToSlot(DMR_L2_SVC_SHORT_LC, word == kWordTs1 ? ActivityUpdate(8, 0) : ActivityUpdate(0, 8));
            EXPECT_EQ(DMR_SvcGetActivity()->owner, DMR_OWNER_DATA);
            // Another short LC opcode is no activity update.
            DMR_SvcResetActivity();
            DeliverToSlot(DMR_L2_SVC_SHORT_LC, {0x02, 0x88, 0, 0, 0});
            EXPECT_EQ(DMR_SvcGetActivity()->state, DMR_ACT_IDLE);
            StopSession();
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace
