// The conventional DMR services' session over layer 2 and the DSP model: the
// start's steps and the slot-3 mode record, the call group across restarts,
// direct and repeater channels at activation, the activity from received
// short LC, the channel state and its hooks, the channel-free wait and the
// transmit-key answer built on it, the carrier watch and the level reports.
#include "dmr/services/dmr_svc_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dmr/dmr_services.h"
#include "dmr/l2/dmr_l2_control.h"
#include "dmr/voice/dmr_call_setup.h"
#include "dmr/voice/dmr_call_track.h"
#include "dmr/voice/dmr_privacy.h"
#include "dmr/voice/dmr_voice_tx.h"
#include "dmr_tier3/pdu/t3_address.h"
#include "dmr_tier3/pdu/t3_lc.h"
#include "pers/pers_services.h"
#include "radio_hw/rx_status.h"
#include "tests/dmr/services/svc_support.h"

namespace dmr_svc_session_test {

namespace {

using namespace svctest;

// Whether each layer-2 service slot the session serves (idle, voice, short
// LC, voice LC, CSBK) has its handler registered.
void ExpectSessionSlots(bool registered) {
    for (uint32_t slot : {DMR_L2_SVC_IDLE, DMR_L2_SVC_VOICE, DMR_L2_SVC_SHORT_LC, DMR_L2_SVC_VOICE_LC,
                          DMR_L2_SVC_CSBK}) {
        EXPECT_EQ(DMR_L2IsSlotRegistered(slot), registered) << slot;
    }
}

TEST(DmrSvcSession, StartRunsItsStepsAndStopEndsTheSession) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_PrivacyResetForTest();
        Channel ch;
        RecordCalls();
        DMR_SvcRegisterMode();  // (the transmitter's key hooks: the voice transmitter's tests)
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

        // The voice modules started: the call set-up with the own address
        // and answer wait (the tracker's request handler installed after
        // it), the tracker idle with its privacy notification, the
        // transmitter with the own address and default group, the privacy
        // machine running once its posted initialisation ran; then layer
        // 2's session.
        RunCp();
        DMR_CallSetupState setup{};
        DMR_CallSetupGetStateForTest(&setup);
        EXPECT_EQ(setup.own_address, kOwn);
        EXPECT_EQ(setup.answer_wait_ms, 600u);
        EXPECT_EQ(setup.handler, DMR_CallTrkOnSetupRequest);
        DMR_CallTrkStateForTest tracker{};
        DMR_CallTrkGetStateForTest(&tracker);
        EXPECT_EQ(tracker.state, DMR_TRK_IDLE);
        EXPECT_EQ(tracker.destination, 0u);
        DMR_VoiceTxStateForTest voice{};
        DMR_VoiceTxGetStateForTest(&voice);
        EXPECT_EQ(voice.own_address, kOwn);
        EXPECT_EQ(voice.default_destination, kGroup);
        DMR_PrivacyMachineState privacy{};
        DMR_PrivacyGetStateForTest(&privacy);
        EXPECT_NE(privacy.running, 0u);
        EXPECT_EQ(privacy.notify, DMR_CallTrkOnPrivacy);
        ExpectSessionSlots(true);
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

        // A set-up request of this radio under way and a planned talkback
        // with its hang are forgotten at the stop.
        ASSERT_EQ(DMR_CallSetupStart(0x4711, 0, [](uint32_t, uint32_t, uint32_t) {}), 1u);
        DMR_CallTrkPrepareTalkback(55, 0);
        DMR_SvcSessionStop(IOTXRX_SLOT_NONE);
        RunCp();
        ExpectSessionSlots(false);
        EXPECT_EQ(DMR_CallSetupPending(), 0u);
        DMR_CallTrkGetStateForTest(&tracker);
        EXPECT_EQ(tracker.own_destination, 0u);
        EXPECT_EQ(tracker.hang_running, 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Layer 2 reporting its session stopped while the session runs (no stop
// asked for it): the service modules stop as the session's stop stops them
// (slots cleared, the modules' timers gone), and the later stop only
// closes layer 2 again.
TEST(DmrSvcSession, StoppedEventWithoutAStopEndsTheModulesToo) {
    const Result r = OnDsp([] {
        Fresh();
        Channel ch;
        StartSession(ch);
        RecordCalls();
        ASSERT_EQ(DMR_CallSetupStart(0x4711, 0, [](uint32_t, uint32_t, uint32_t) {}), 1u);
        DMR_CallTrkPrepareTalkback(55, 0);
        L2Event(0x1);
        RunCp();
        ExpectSessionSlots(false);
        EXPECT_EQ(DMR_CallSetupPending(), 0u);
        DMR_CallTrkStateForTest tracker{};
        DMR_CallTrkGetStateForTest(&tracker);
        EXPECT_EQ(tracker.own_destination, 0u);
        EXPECT_EQ(tracker.hang_running, 0u);
        EXPECT_EQ(DMR_TxSvcEnabled(), 0u);
        DMR_CallTrkOwnTxRecord(kOwn, 55, 0);
        DMR_SvcSessionStop(IOTXRX_SLOT_NONE);
        RunCp();
        DMR_CallTrkGetStateForTest(&tracker);
        EXPECT_EQ(tracker.own_destination, 55u);  // not stopped twice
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
            DMR_CallTrkStartTalkback(55);  // a talkback pending, its hang running
            const DMR_SvcSessionParam param{0, 777};
            DMR_PostSessionParam(&param);
            EXPECT_EQ(DMR_SvcGetCallGroup(), kGroup);  // posted
            RunCp();
            EXPECT_EQ(DMR_SvcGetCallGroup(), 777u);
            DMR_VoiceTxStateForTest vtx{};
            DMR_VoiceTxGetStateForTest(&vtx);
            EXPECT_EQ(vtx.default_destination, 777u);
            DMR_CallTrkStateForTest tracker{};  // the tracked call ended
            DMR_CallTrkGetStateForTest(&tracker);
            EXPECT_EQ(tracker.hang_running, 0u);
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

// Direct mode: channel mode 3, no BS-activation preamble, no wake-up
// transmission; on a repeater the wake-up follows the profile and the
// admit mode.
TEST(DmrSvcSession, ActivationSetsDirectModeOrTheBsActivationPreamble) {
    struct Case {
        bool repeater;
        uint32_t admit_mode;
        uint32_t channel_mode;
        uint32_t preambles;
        uint32_t gap_ms;
        uint8_t wakeup;
    };
    const Case cases[] = {
        {false, 0, 3, 0, 0, 0},
        {true, 0, 0, 2, 60, 1},
        {true, 1, 0, 2, 60, 1},
        {true, DMR_ADMIT_NO_WAKEUP, 0, 2, 60, 0},
    };
    const Result r = OnDsp([&] {
        for (const Case& c : cases) {
            Fresh();
            Channel ch;
            if (c.repeater) ch.Repeater();
            ch.cfg().admitMode = c.admit_mode;
            DMR_SvcSessionStart(ch.setup());
            RunCp();
            EXPECT_EQ(DMR_TxSvcEnabled(), c.wakeup) << c.repeater << " admit " << c.admit_mode;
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

// ---- hooks the tests install

uint32_t g_lost_in = ~0u;
int g_lost_calls = 0;
uint32_t LostHook(uint32_t value) {
    g_lost_in = value;
    ++g_lost_calls;
    return value;
}
std::vector<uint32_t> g_call_activity;
std::vector<uint32_t> g_channel_free;
uint32_t CallActivity(uint32_t value) {
    g_call_activity.push_back(value);
    return value + 1000;
}
void ChannelFree(uint32_t value) { g_channel_free.push_back(value); }
std::vector<uint8_t> g_waits;
void WaitDone(uint8_t go) { g_waits.push_back(go); }
unsigned g_other_waits = 0;
void OtherWaitDone(uint8_t) { ++g_other_waits; }
std::vector<DMR_SvcLevel> g_levels;
void LevelHook(const DMR_SvcLevel* l) { g_levels.push_back(*l); }

void ClearHooks() {
    g_lost_in = ~0u;
    g_lost_calls = 0;
    g_call_activity.clear();
    g_channel_free.clear();
    g_waits.clear();
    g_levels.clear();
}

// The watch's two hooks as the receive path installs them (posted).
void InstallWatchHooks() {
    const DMR_SvcCarrierWatchArgs args{nullptr, CallActivity, ChannelFree};
    DMR_SvcPostCarrierWatch(&args);
    RunCp();
}

// Sync lost (data sync, voice sync, a good burst of another channel state)
// while the channel is free: channel state 3, the lost hook, a pending wait
// ends with go. Once lost, another loss does not call the hook again.
TEST(DmrSvcSession, SyncLossMarksTheChannelLostOnceAndEndsTheWait) {
    const Result r = OnDsp([] {
        for (const uint32_t bits : {DMR_L2_EV_DATA_SYNC, DMR_L2_EV_VOICE_SYNC, DMR_L2_EV_GOOD_BURST,
                                    DMR_L2_EV_VOICE_RX_START}) {
            Fresh();
            Channel ch;
            StartSession(ch);
            ClearHooks();
            RecordCalls();
            DMR_SvcSetLostHook(LostHook);
            L2Event(DMR_L2_EV_IDLE);  // channel state 0
            DMR_SvcResetActivity();
            ASSERT_EQ(DMR_SvcWaitChannelFree(WaitDone), 0u);
            L2Event(bits);
            EXPECT_EQ(DMR_SvcGetChannelState(), DMR_SVC_CHANNEL_LOST) << std::hex << bits;
            EXPECT_TRUE(DMR_SvcIsChannelLost());
            EXPECT_EQ(g_lost_calls, 1) << std::hex << bits;
            EXPECT_EQ(g_waits, std::vector<uint8_t>{1}) << std::hex << bits;
            // Voice reception asks the call tracker first (a call still
            // running ends); its value reaches the hook.
            EXPECT_EQ(g_lost_in, 0u);
            L2Event(bits);
            EXPECT_EQ(g_lost_calls, 1);
            DMR_CallTrkOnLc(0, 55, 999, 1, 0, 1);  // a call for others
            ASSERT_EQ(DMR_CallTrkGetState(), DMR_TRK_OTHERS);
            L2Event(bits);
            EXPECT_EQ(DMR_CallTrkGetState(), bits == DMR_L2_EV_VOICE_RX_START ? DMR_TRK_IDLE : DMR_TRK_OTHERS);
            DMR_SvcClearLostHook();
            StopSession();
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// An idle channel: activity 1 (signalling), a free level, the call tracker's
// level through the call-activity hook to the channel-free hook; only while
// the activity is idle.
TEST(DmrSvcSession, IdleEventReportsTheChannelFree) {
    const Result r = OnDsp([] {
        Fresh();
        Channel ch;
        StartSession(ch);
        InstallWatchHooks();
        ClearHooks();
        DMR_SvcSetLevelHook(LevelHook);
        DMR_SvcResetActivity();
        ASSERT_EQ(DMR_SvcWaitChannelFree(WaitDone), 0u);
        L2Event(DMR_L2_EV_IDLE);
        EXPECT_EQ(DMR_SvcGetActivity()->state, DMR_ACT_IDLE_BURST);
        EXPECT_EQ(DMR_SvcGetActivity()->owner, DMR_OWNER_SIGNALLING);
        EXPECT_EQ(DMR_SvcGetChannelState(), DMR_SVC_CHANNEL_FREE);
        EXPECT_EQ(g_waits, std::vector<uint8_t>{1});
        ASSERT_FALSE(g_levels.empty());
        EXPECT_EQ(g_levels.back().level, DMR_SVC_NO_LEVEL);
        EXPECT_EQ(g_levels.back().busy, 1u);
        // The tracker passes -1300 through; the call-activity hook's result
        // goes to the channel-free hook (the state change's own call first).
        ASSERT_FALSE(g_channel_free.empty());
        EXPECT_EQ(g_call_activity.back(), static_cast<uint32_t>(-1300));
        EXPECT_EQ(g_channel_free.back(), static_cast<uint32_t>(-1300) + 1000);

        // Own traffic before: the channel state is brought back through
        // the update with value 0.
        DMR_SvcSetActivity(DMR_ACT_OWN, DMR_OWNER_SIGNALLING, 0);
        EXPECT_EQ(DMR_SvcGetChannelState(), DMR_SVC_CHANNEL_OWN);
        DMR_SvcResetActivity();
        ClearHooks();
        L2Event(DMR_L2_EV_IDLE);
        EXPECT_EQ(g_channel_free.back(), 1000u);
        EXPECT_EQ(DMR_SvcGetChannelState(), DMR_SVC_CHANNEL_FREE);

        // Not idle: nothing.
        ClearHooks();
        DMR_SvcSetActivity(DMR_ACT_OTHER, DMR_OWNER_VOICE, 0);
        ClearHooks();
        L2Event(DMR_L2_EV_IDLE);
        EXPECT_EQ(DMR_SvcGetActivity()->state, DMR_ACT_OTHER);
        EXPECT_TRUE(g_channel_free.empty());
        DMR_SvcSetLevelHook(nullptr);
        StopSession();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Own traffic resets the busy period; other traffic asks the first-indication
// hook once per busy period; the filter hook sees the value on its way to the
// call-activity hook; state 6 (activity update) does not touch the channel state.
int g_busy_calls = 0;
uint32_t BusyHook() {
    ++g_busy_calls;
    return 7;
}
std::vector<uint32_t> g_filtered;
uint32_t Filter(uint32_t value) {
    g_filtered.push_back(value);
    return value * 2;
}

TEST(DmrSvcSession, ChannelStateAndItsHooksPerBusyPeriod) {
    const Result r = OnDsp([] {
        Fresh();
        Channel ch;
        StartSession(ch);
        InstallWatchHooks();
        ClearHooks();
        g_busy_calls = 0;
        g_filtered.clear();
        DMR_SvcSetActivity(DMR_ACT_OWN, DMR_OWNER_SIGNALLING, 0);  // a new busy period
        ClearHooks();
        DMR_SvcSetBusyHook(BusyHook);
        DMR_SvcSetBusyFilter(Filter);
        int changes = 0;
        static int* counter = &changes;
        // Both hook places are taken (request sender, voice transmitter):
        // the transmitter's makes room for the counter.
        DMR_SvcRemoveActivityHook(DMR_VoiceTxOnActivity);
        DMR_SvcAddActivityHook([] { ++*counter; });

        DMR_SvcSetActivity(DMR_ACT_OTHER, DMR_OWNER_SIGNALLING, 0);
        DMR_SvcSetActivity(DMR_ACT_OTHER_CALL, DMR_OWNER_VOICE, 0);
        EXPECT_EQ(DMR_SvcGetChannelState(), DMR_SVC_CHANNEL_OTHER);
        EXPECT_EQ(g_busy_calls, 1);
        EXPECT_EQ(g_filtered, (std::vector<uint32_t>{7, 0}));
        EXPECT_EQ(g_call_activity, (std::vector<uint32_t>{14, 0}));
        EXPECT_EQ(changes, 2);
        // The same state again: only the owner changes, no hooks.
        DMR_SvcSetActivity(DMR_ACT_OTHER_CALL, DMR_OWNER_DATA, 1);
        EXPECT_EQ(DMR_SvcGetActivity()->owner, DMR_OWNER_DATA);
        EXPECT_EQ(DMR_SvcGetActivity()->flag, 0u);
        EXPECT_EQ(changes, 2);
        // Own traffic ends the busy period: the next other traffic asks again.
        DMR_SvcSetActivity(DMR_ACT_OWN, DMR_OWNER_SIGNALLING, 1);
        EXPECT_EQ(DMR_SvcGetChannelState(), DMR_SVC_CHANNEL_OWN);
        EXPECT_EQ(DMR_SvcGetActivity()->flag, 1u);
        DMR_SvcSetActivity(DMR_ACT_OTHER, DMR_OWNER_SIGNALLING, 0);
        EXPECT_EQ(g_busy_calls, 2);
        // An activity update leaves the channel state alone.
        DMR_SvcSetActivity(DMR_ACT_UPDATE, DMR_OWNER_VOICE, 0);
        EXPECT_EQ(DMR_SvcGetChannelState(), DMR_SVC_CHANNEL_OTHER);
        EXPECT_EQ(changes, 5);

        // Two hook places; removing frees one.
        DMR_SvcRemoveActivityHook(DMR_SvcGetActivity()->hook1);
        DMR_SvcClearBusyFilter();
        DMR_SvcSetBusyHook(nullptr);
        StopSession();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(DmrSvcSession, AThirdActivityHookIsAFatalStop) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_SvcAddActivityHook([] {});
        DMR_SvcAddActivityHook([] {});
        DMR_SvcAddActivityHook([] {});
        ADD_FAILURE() << "a third hook was taken";
    });
    EXPECT_TRUE(r.fatal);
}

// What the channel-busy query answers and when requests find the channel busy.
TEST(DmrSvcSession, BusyQueryAndBusyTestTables) {
    struct Query {
        bool lost;
        uint32_t state;
        uint32_t owner;
        uint32_t digit_destination;  // the tracker's talker is 0
        uint32_t answer;
    };
    const Query queries[] = {
        {false, DMR_ACT_IDLE, DMR_OWNER_VOICE, 300, 6},
        {true, DMR_ACT_UPDATE, DMR_OWNER_VOICE, 300, 6},
        {false, DMR_ACT_IDLE_BURST, DMR_OWNER_SIGNALLING, 300, 0},
        {false, DMR_ACT_OWN_CALL, DMR_OWNER_VOICE, 300, 0},
        {false, DMR_ACT_OTHER, DMR_OWNER_VOICE, 300, 1},
        {false, DMR_ACT_OWN, DMR_OWNER_SIGNALLING, 300, 1},
        {false, DMR_ACT_OWN, DMR_OWNER_VOICE, 300, 1},  // talker 0 is not the digit destination
        {false, DMR_ACT_OWN, DMR_OWNER_VOICE, 0, 0},    // talker 0 is
    };
    struct Busy {
        uint32_t access_mode;
        uint32_t state;
        uint8_t busy;
    };
    const Busy busy[] = {
        {0, DMR_ACT_OTHER, 0}, {3, DMR_ACT_OTHER, 0},      {1, DMR_ACT_OTHER, 1},
        {2, DMR_ACT_OWN, 1},   {1, DMR_ACT_IDLE_BURST, 0}, {2, DMR_ACT_IDLE, 0},
    };
    const Result r = OnDsp([&] {
        Fresh();
        Channel ch;
        StartSession(ch);
        for (const Query& q : queries) {
            ch.cfg().digitDestination = q.digit_destination;
            DMR_SvcResetActivity();
            L2Event(DMR_L2_EV_IDLE);  // channel state 0
            if (q.lost) L2Event(DMR_L2_EV_DATA_SYNC);
            DMR_SvcResetActivity();
            if (q.state != DMR_ACT_IDLE) DMR_SvcSetActivity(q.state, q.owner, 0);
            EXPECT_EQ(DMR_SvcChannelBusyQuery(), q.answer) << q.state << " owner " << q.owner << " lost " << q.lost;
        }
        for (const Busy& b : busy) {
            IOTXRX_SetChannelAccessModeForTest(b.access_mode);
            DMR_SvcResetActivity();
            if (b.state != DMR_ACT_IDLE) DMR_SvcSetActivity(b.state, DMR_OWNER_SIGNALLING, 0);
            EXPECT_EQ(DMR_SvcChannelIsBusy(), b.busy) << b.access_mode << " state " << b.state;
        }
        IOTXRX_SetChannelAccessModeForTest(0);
        StopSession();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The wait: go at once when the activity is known; else the timer decides
// by the channel access mode and the grant is kept until the next session.
TEST(DmrSvcSession, ChannelFreeWaitGrantIsKeptUntilTheNextSession) {
    const Result r = OnDsp([] {
        Fresh();
        ClearHooks();
        Channel ch;
        DMR_SvcSessionStart(ch.setup());
        RunCp();
        EXPECT_EQ(DMR_SvcWaitChannelFree(WaitDone), 0u);
        EXPECT_TRUE(DMR_SvcChannelFreeWaiting());
        WaitMs(1010);
        EXPECT_EQ(g_waits, std::vector<uint8_t>{1});
        EXPECT_FALSE(DMR_SvcChannelFreeWaiting());
        EXPECT_EQ(DMR_SvcWaitChannelFree(WaitDone), 1u);  // the grant stands
        DMR_SvcSetActivity(DMR_ACT_OTHER, DMR_OWNER_VOICE, 0);
        EXPECT_EQ(DMR_SvcWaitChannelFree(WaitDone), 1u);  // known activity: go
        DMR_SvcSessionStop(IOTXRX_SLOT_NONE);
        RunCp();

        // A new session on a channel with access mode 1: refused, and the
        // wait runs again next time.
        Fresh();
        ClearHooks();
        IOTXRX_SetChannelAccessModeForTest(1);
        Channel again;
        DMR_SvcSessionStart(again.setup());
        RunCp();
        EXPECT_EQ(DMR_SvcWaitChannelFree(WaitDone), 0u);
        WaitMs(1010);
        EXPECT_EQ(g_waits, std::vector<uint8_t>{0});
        EXPECT_EQ(DMR_SvcWaitChannelFree(WaitDone), 0u);
        // A newer waiter displaces the armed one, which hears "no" at once
        // (it would otherwise never hear again); the newer one's wait runs.
        g_waits.clear();
        EXPECT_EQ(DMR_SvcWaitChannelFree(OtherWaitDone), 0u);
        EXPECT_EQ(g_waits, std::vector<uint8_t>{0});
        EXPECT_EQ(g_other_waits, 0u);
        WaitMs(1010);
        EXPECT_EQ(g_other_waits, 1u);
        EXPECT_EQ(DMR_SvcWaitChannelFree(WaitDone), 0u);
        // The session's stop drops a pending wait without calling it.
        g_waits.clear();
        DMR_SvcSessionStop(IOTXRX_SLOT_NONE);
        RunCp();
        WaitMs(1010);
        EXPECT_TRUE(g_waits.empty());
        IOTXRX_SetChannelAccessModeForTest(0);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The level event: a level report, {channel word, level} to the "PERS task",
// Tier III told when its location service is linked; the location service's
// attach, report and call end follow the link.
TEST(DmrSvcSession, LevelsAndTheTierThreeLocationLink) {
    const Result r = OnDsp([] {
        for (const uint8_t linked : {0, 1}) {
            Fresh();
            Channel ch;
            ch.cfg().positionReporting = linked;
            ch.cfg().reportDestination = 77;
            StartSession(ch);
            EXPECT_EQ(DMR_SvcTierThreeLinked(), linked);
            RecordCalls();
            DMR_SvcChannelActivate();
            PERS_ServicesResetForTest();
            L2Event(DMR_L2_EV_LEVEL, -950);
            drvtest::RunCalls(OS_TASK_PERS);  // the notice arrives in the "PERS task"
            const PERS_ServicesState* status = PERS_ServicesGetState();
            EXPECT_EQ(status->level_channel_word, kWordTs1);
            EXPECT_EQ(status->level, -950);
            L2Event(DMR_L2_EV_TX_STARTED);
            L2Event(DMR_L2_EV_CHANNEL_IDLE);
            L2Event(DMR_L2_EV_TX_FAILED);
            const uint32_t n = linked;
            const std::vector<Call> attach =
                linked ? std::vector<Call>{{"T3_LocAttach", kChannel, 0}} : std::vector<Call>{};
            EXPECT_EQ(CallsOf("T3_LocAttach"), attach);
            EXPECT_EQ(CallsOf("T3_LocLevel").size(), n);
            EXPECT_EQ(CallsOf("T3_LocReport").size(), n);
            EXPECT_EQ(CallsOf("T3_LocCallEnded").size(), 2 * n);
            if (linked) {
                EXPECT_EQ(CallsOf("T3_LocLevel")[0].a, kWordTs1);
                EXPECT_EQ(CallsOf("T3_LocReport")[0].b, 77u);
            }
            StopSession();
            EXPECT_EQ(CallsOf("T3_LocDetach").size(), n);
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Service slots 0, 10, 11, 13 set the answer flag; an idle burst gives
// activity 1 and ends the tracked call; voice link control goes to Tier III.
TEST(DmrSvcSession, ServiceSlotEvents) {
    const Result r = OnDsp([] {
        Fresh();
        Channel ch;
        StartSession(ch);
        RecordCalls();
        DMR_CallTrkOnLc(1, 55, kGroup, 1, 0, 2);  // a group call's end: its hang
        ASSERT_EQ(DMR_CallTrkGetState(), DMR_TRK_HANG_OURS);
        DMR_SvcResetActivity();
        EXPECT_EQ(DeliverToSlot(DMR_L2_SVC_IDLE, {0}), 1u);
        EXPECT_EQ(DMR_SvcGetActivity()->state, DMR_ACT_IDLE_BURST);
        EXPECT_EQ(DMR_CallTrkGetState(), DMR_TRK_IDLE);
        // A GPS-information LC reaches Tier III's LC consumer, which makes a
        // position record for the installed sender.
        static uint32_t records = 0;
        records = 0;
        T3_SetLocTextSender([](const char*, uint32_t, uint32_t) { ++records; });
        EXPECT_EQ(DeliverToSlot(DMR_L2_SVC_VOICE_LC, {0x08, 0, 0, 0, 0, 0xC8, 0, 0, 0x64}), 1u);
        EXPECT_EQ(records, 1u);
        T3_SetLocTextSender(nullptr);
        EXPECT_EQ(DeliverToSlot(DMR_L2_SVC_VOICE, {1, 2, 3}), 1u);
        EXPECT_EQ(DeliverToSlot(DMR_L2_SVC_SHORT_LC, ActivityUpdate(0, 0)), 1u);
        StopSession();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The "PERS task" module's client record: words 4, 5 and 7 become the
// indication, result and transmit-start hooks (posted).
std::vector<DMR_SvcIndication> g_indications;
std::vector<DMR_SvcResult> g_results;
std::vector<uint8_t> g_tx_starts;
std::vector<uint32_t> g_call_starts;

TEST(DmrSvcSession, ClientRecordHooksAndTheAlertFilter) {
    const Result r = OnDsp([] {
        Fresh();
        g_indications.clear();
        g_results.clear();
        g_tx_starts.clear();
        g_call_starts.clear();
        Channel ch;
        StartSession(ch);
        RecordCalls();
        DMR_SvcClientRecord rec{};
        rec.word[0] = OS_FnToU32<DMR_CallRecordHook>([](const DMR_CallRecord* c) { g_call_starts.push_back(c->address); });
        rec.word[3] = OS_FnToU32<DMR_SvcIndicationHook>([](const DMR_SvcIndication* i) { g_indications.push_back(*i); });
        rec.word[4] = OS_FnToU32<DMR_SvcResultHook>([](const DMR_SvcResult* x) { g_results.push_back(*x); });
        rec.word[6] = OS_FnToU32<DMR_SvcTxStartHook>([](uint8_t p) { g_tx_starts.push_back(p); });
        DMR_SvcPostClientRecord(&rec);
        EXPECT_EQ(DMR_SvcGetResultHook(), nullptr);
        RunCp();
        // Word 1 went to the call tracker: its call-start hook.
        DMR_CallTrkOwnTxRecord(kOwn, 55, 0);
        DMR_CallTrkTxEvent(0, 0);
        EXPECT_EQ(g_call_starts, std::vector<uint32_t>{55});
        DMR_CallTrkClearCall();
        DMR_SvcIndication i{};
        i.kind = 5;
        DMR_SvcIndicate(&i);
        DMR_SvcReportResult(0x40000, 55);
        DMR_SvcCallTxStartHook();
        ASSERT_EQ(g_indications.size(), 1u);
        EXPECT_EQ(g_indications[0].kind, 5u);
        ASSERT_EQ(g_results.size(), 1u);
        EXPECT_EQ(g_results[0].result, 0x40000u);
        EXPECT_EQ(g_results[0].address, 55u);
        EXPECT_EQ(g_tx_starts, std::vector<uint8_t>{CP_TxPermission()});

        const DMR_SvcAlertFilter filter{9, 2};
        DMR_SvcPostAlertFilter(&filter);
        RunCp();
        EXPECT_EQ(DMR_SvcGetAlertFilter()->mode, 2u);
        EXPECT_EQ(DMR_SvcGetAlertFilter()->value, 9u);
        StopSession();
        // A new session clears the filter.
        Channel again;
        StartSession(again);
        EXPECT_EQ(DMR_SvcGetAlertFilter()->mode, 0u);
        StopSession();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The text hook forwards a received text to the "PERS task" as message
// 0x1432 of 48 bytes, at most 39 characters and a terminator.
TEST(DmrSvcSession, TextHookForwardsAtMost39Characters) {
    const Result r = OnDsp([] {
        Fresh();
        // Set, a GPS-information LC's record reaches the "PERS task";
        // cleared, nothing does.
        const uint8_t gps[T3_LC_BYTES] = {0x08, 0, 0, 0, 0, 0xC8, 0, 0, 0x64};
        auto records = [] {
            uint32_t n = 0;
            drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) { n += msg->number == 0x1432 ? 1 : 0; });
            return n;
        };
        DMR_SvcPostTextHook(1);
        RunCp();
        records();
        T3_OnEmbeddedLc(gps);
        EXPECT_EQ(records(), 1u);  // set
        DMR_SvcPostTextHook(0);
        RunCp();
        T3_OnEmbeddedLc(gps);
        EXPECT_EQ(records(), 0u);  // cleared

        const std::string longer(45, 'x');
        for (const std::string& text : {std::string("HELLO"), longer}) {
            DMR_SvcForwardText(text.c_str(), 0, 0);
            std::vector<uint8_t> got;
            uint16_t number = 0;
            drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) {
                number = msg->number;
                const auto* bytes = reinterpret_cast<const uint8_t*>(msg);
                got.assign(bytes, bytes + msg->length);
            });
            EXPECT_EQ(number, 0x1432);
            ASSERT_EQ(got.size(), 48u);
            const std::string body(reinterpret_cast<const char*>(got.data() + 8), 40);
            const size_t n = std::min<size_t>(text.size(), 39);
            EXPECT_EQ(body.substr(0, n), text.substr(0, n));
            EXPECT_EQ(body.find_first_not_of('\0', n), std::string::npos) << "terminated and zero-filled";
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The carrier watch: 20 ms on a repeater channel (60 ms direct); a carrier
// seen on the receive frequency extends it once to 370 ms and removes the
// listener; a free level (busy 0) reports below and forgets the callback.
TEST(DmrSvcSession, CarrierWatchTimersAndTheFreeLevel) {
    static std::vector<std::pair<int16_t, uint8_t>> seen;
    const Result r = OnDsp([] {
        Fresh();
        seen.clear();
        {
            // A direct channel: the first look after 60 ms.
            Channel direct;
            DMR_SvcSessionStart(direct.setup());
            RunCp();
            DMR_SvcLevelReport(-1250, 1);
            DMR_SvcCarrierWatchStart([](int16_t level, uint32_t, uint8_t above) { seen.push_back({level, above}); });
            WaitMs(40);
            EXPECT_TRUE(seen.empty());
            WaitMs(30);
            EXPECT_EQ(seen.size(), 1u);
            DMR_SvcCarrierWatchStop();
            DMR_SvcSessionStop(IOTXRX_SLOT_NONE);
            RunCp();
        }
        Fresh();
        seen.clear();
        Channel ch;
        ch.Repeater();
        DMR_SvcSessionStart(ch.setup());
        RunCp();
        DMR_SvcLevelReport(-1250, 1);
        DMR_SvcCarrierWatchStart([](int16_t level, uint32_t, uint8_t above) { seen.push_back({level, above}); });
        WaitMs(30);
        EXPECT_EQ(seen.size(), 1u);  // 20 ms
        // The transceiver's carrier event (its own task) on the receive
        // frequency: the watch is extended to 370 ms once.
        DMR_SvcCarrierWatchStart([](int16_t level, uint32_t, uint8_t above) { seen.push_back({level, above}); });
        DMR_SvcCarrierEvent(-500, kRx + 12500, 1);  // another frequency: nothing
        DMR_SvcCarrierEvent(-500, kRx, 0);          // not above: nothing
        DMR_SvcCarrierEvent(-500, kRx, 1);
        WaitMs(30);
        const size_t before = seen.size();
        WaitMs(300);
        EXPECT_EQ(seen.size(), before);
        WaitMs(80);
        EXPECT_EQ(seen.size(), before + 1);
        // Busy 0: reported not above, and forgotten.
        DMR_SvcLevelReport(-800, 0);
        EXPECT_EQ(seen.back(), (std::pair<int16_t, uint8_t>{-800, 0}));
        const size_t after = seen.size();
        DMR_SvcLevelReport(-700, 1);
        WaitMs(100);
        EXPECT_EQ(seen.size(), after);
        DMR_SvcCarrierWatchStop();
        DMR_SvcSessionStop(IOTXRX_SLOT_NONE);
        RunCp();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(DmrSvcSession, EmergencyFlagAndACloseFailure) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_SvcSetEmergencyFlag(1);
        EXPECT_EQ(DMR_SvcIsEmergency(), 1u);
        DMR_SvcSetEmergencyFlag(0);
        EXPECT_EQ(DMR_SvcIsEmergency(), 0u);
        DMR_SvcCloseDone(3);
        EXPECT_EQ(Reports(DMR_ERR_CLOSE_FAILED), 1u);
        EXPECT_EQ(DMR_SvcGetChannelRecord(), nullptr);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace dmr_svc_session_test
