// Call processing's names for the DMR services, against the session: the
// selection's privacy initialisation posted to the "CP task", the transmit-
// key answer of the channel-free wait and its ready hook, the receive path's
// carrier listener kept and removed through the task, and scanning's hooks
// on channel-state changes, the receive-audio gate's inputs and the level
// callback.
#include "dmr/dmr_services.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "dmr/l2/dmr_l2_session.h"
#include "dmr/voice/dmr_privacy.h"
#include "pers/pers_signal_report.h"
#include "dmr/voice/dmr_privacy_store.h"
#include "system/be_bytes.h"
#include "tests/dmr/services/svc_support.h"

namespace dmr_services_test {

namespace {

using namespace svctest;

TEST(DmrServices, SelectionPostsThePrivacyInitialisation) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_PrivacyResetForTest();
        const DMR_SelectedChannel sel{1, 42};
        DMR_PostChannelSelected(&sel);
        DMR_PrivacyMachineState privacy{};
        DMR_PrivacyGetStateForTest(&privacy);
        EXPECT_EQ(privacy.running, 0u);  // not before the task runs the calls
        RunCp();
        DMR_PrivacyGetStateForTest(&privacy);
        EXPECT_NE(privacy.running, 0u);
        EXPECT_EQ(privacy.state, DMR_PRIV_IDLE);
        // No profile (privacy off), the channel in the state message.
        std::vector<std::vector<uint8_t>> config, state;
        OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
        while (OS_MessageBlock* blk = OS_QueueTake(q)) {
            const auto* m = reinterpret_cast<const OS_Message*>(blk + 1);
            const auto* p = reinterpret_cast<const uint8_t*>(m);
            if (m->number == DMR_MSG_PRIVACY_CONFIG) config.emplace_back(p, p + m->length);
            if (m->number == DMR_MSG_PRIVACY_STATE) state.emplace_back(p, p + m->length);
            OS_MsgDone(q, m->number);
        }
        ASSERT_EQ(config.size(), 1u);
        EXPECT_EQ(config[0][12], 0u);
        ASSERT_FALSE(state.empty());
        EXPECT_EQ(be::Get16(state.back().data() + 44), 42u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

int g_ready = 0;

// The key answer is 6 while the wait runs; its end answers 0 (access mode 0
// grants) or 1 and calls the ready hook once. A granted wait is not run
// again: the grant stands until the next session.
TEST(DmrServices, KeyAnswerFollowsTheChannelFreeWait) {
    struct Case {
        uint32_t access_mode;
        uint32_t answer;
    };
    const Case cases[] = {{0, DMR_KEY_ANSWER_GO}, {1, DMR_KEY_ANSWER_REFUSED}, {2, DMR_KEY_ANSWER_REFUSED}};
    const Result r = OnDsp([&] {
        for (const Case& c : cases) {
            Fresh();
            DMR_ServicesResetForTest();
            IOTXRX_SetChannelAccessModeForTest(c.access_mode);
            // No session: nothing is known of the channel, no event ends the
            // wait before its time.
            g_ready = 0;
            DMR_WatchChannel();
            EXPECT_EQ(DMR_GetTxKeyAnswer(), DMR_KEY_ANSWER_UNKNOWN);
            DMR_SetKeyReadyHook([] { ++g_ready; });
            DMR_WatchChannel();  // armed already: nothing new
            WaitMs(990);
            EXPECT_EQ(DMR_GetTxKeyAnswer(), DMR_KEY_ANSWER_UNKNOWN) << c.access_mode;
            EXPECT_EQ(g_ready, 0);
            WaitMs(20);
            EXPECT_EQ(DMR_GetTxKeyAnswer(), c.answer) << c.access_mode;
            EXPECT_EQ(g_ready, 1);
            WaitMs(1100);
            EXPECT_EQ(g_ready, 1);
            // A cleared hook is not called.
            DMR_SetKeyReadyHook([] { ++g_ready; });
            DMR_ClearKeyReadyHook();
            DMR_WatchChannel();
            WaitMs(1010);
            EXPECT_EQ(g_ready, 1);
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(DmrServices, KeyAnswerIsGoAtOnceOnAKnownChannelAndRefusedWhenTheSessionEnds) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_ServicesResetForTest();
        IOTXRX_SetChannelAccessModeForTest(1);
        Channel ch;
        StartSession(ch);
        // Activity known (an idle burst): go at once, the hook runs later
        // in the "CP task", never inside the check that armed the wait.
        DeliverToSlot(DMR_L2_SVC_IDLE, {0});
        RunCp();
        g_ready = 0;
        DMR_SetKeyReadyHook([] { ++g_ready; });
        DMR_WatchChannel();
        EXPECT_EQ(DMR_GetTxKeyAnswer(), DMR_KEY_ANSWER_GO);
        EXPECT_EQ(g_ready, 0);
        RunCp();
        EXPECT_EQ(g_ready, 1);

        // A wait the session's end drops never leaves the key waiting.
        DMR_SvcResetActivity();
        DMR_WatchChannel();
        EXPECT_EQ(DMR_GetTxKeyAnswer(), DMR_KEY_ANSWER_UNKNOWN);
        StopSession();
        EXPECT_EQ(DMR_GetTxKeyAnswer(), DMR_KEY_ANSWER_REFUSED);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

struct Carrier {
    int16_t level;
    uint32_t frequency;
    uint8_t above;
    bool operator==(const Carrier&) const = default;
};
std::vector<Carrier> g_carrier;
void OnCarrier(int16_t level, uint32_t frequency, uint8_t above) { g_carrier.push_back({level, frequency, above}); }

TEST(DmrServices, ReceiveListenerIsKeptAndRemovedThroughTheCpTask) {
    const Result r = OnDsp([] {
        Fresh();
        Channel ch;
        StartSession(ch);
        g_carrier.clear();
        DMR_RxListener l{OnCarrier, nullptr, nullptr};
        DMR_SetRxListener(&l);
        l.carrier = nullptr;  // the record was copied when posted
        DMR_SvcLevelReport(-900, 1);
        EXPECT_TRUE(g_carrier.empty());
        RunCp();
        // Below the threshold (the receiver's busy threshold) nothing yet;
        // the watch timer (60 ms in direct mode) reports the last level.
        DMR_SvcLevelReport(-1250, 1);
        EXPECT_TRUE(g_carrier.empty());
        WaitMs(70);
        EXPECT_EQ(g_carrier, (std::vector<Carrier>{{-1250, kRx, 0}}));
        // Above it: reported at once.
        DMR_SvcLevelReport(-900, 1);
        EXPECT_EQ(g_carrier.back(), (Carrier{-900, kRx, 1}));
        const size_t seen = g_carrier.size();
        DMR_ClearRxListener();
        DMR_SvcLevelReport(-800, 1);
        EXPECT_EQ(g_carrier.size(), seen + 1);  // not before the task runs the stop
        RunCp();
        DMR_SvcLevelReport(-800, 1);
        WaitMs(100);
        EXPECT_EQ(g_carrier.size(), seen + 1);
        StopSession();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

int g_activity = 0;
int g_lost = 0;

TEST(DmrServices, ScanningHooksHearChannelStateChanges) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_ServicesResetForTest();
        Channel ch;
        StartSession(ch);
        g_activity = g_lost = 0;
        DMR_SetActivityHook([] { ++g_activity; });
        DMR_SetLookBackHook([] { ++g_lost; });
        DMR_SvcSetActivity(DMR_ACT_OTHER, DMR_OWNER_SIGNALLING, 0);
        EXPECT_EQ(g_activity, 1);
        EXPECT_TRUE(DMR_IsBusyStateTwo());
        DMR_SvcSetActivity(DMR_ACT_OWN, DMR_OWNER_SIGNALLING, 0);
        EXPECT_EQ(g_activity, 2);
        EXPECT_TRUE(DMR_IsBusyStateOne());
        DMR_SetActivityHook(nullptr);
        DMR_SvcSetActivity(DMR_ACT_OTHER, DMR_OWNER_SIGNALLING, 0);
        EXPECT_EQ(g_activity, 2);

        // Sync lost while the channel state is free: state 3, the hook.
        DMR_SvcResetActivity();
        L2Event(DMR_L2_EV_IDLE);
        EXPECT_FALSE(DMR_IsBusyStateThree());
        L2Event(DMR_L2_EV_DATA_SYNC);
        EXPECT_TRUE(DMR_IsBusyStateThree());
        EXPECT_EQ(g_lost, 1);
        DMR_ClearLookBackHook();
        StopSession();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

std::vector<std::array<int32_t, 2>> g_levels;

// The receive-audio gate's inputs: layer 2's reception state 2 allows it
// (1, 3, 4 and others do not), in service only with the receive service
// state word 1; the session's level reports reach the one level callback.
TEST(DmrServices, ReceiveGateFollowsTheReceptionStateAndLevelsReachTheCallback) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_ServicesResetForTest();
        g_levels.clear();
        DMR_SetLevelCallback([](const PERS_LinkLevel* l) { g_levels.push_back({l->level, l->valid}); });
        Channel ch;
        StartSession(ch, -1250);
        ASSERT_FALSE(g_levels.empty());
        EXPECT_EQ(g_levels.front(), (std::array<int32_t, 2>{-1300, 1}));  // the session's start
        const struct {
            uint16_t reception;
            bool allowed;
        } cases[] = {{1, false}, {2, true}, {3, false}, {4, false}, {0, false}, {7, false}};
        for (const auto& c : cases) {
            DMR_L2OnChannelState(0x8000, 5, c.reception, 1);
            RunCp();
            EXPECT_EQ(DMR_IsRxGateAllowed(), c.allowed) << c.reception;
            DMR_SetServiceStateForTest(1, 1);
            EXPECT_EQ(DMR_IsRxGateAllowedInService(), c.allowed) << c.reception;
            DMR_SetServiceStateForTest(1, 0);
            EXPECT_FALSE(DMR_IsRxGateAllowedInService()) << c.reception;
        }
        g_levels.clear();
        DMR_SvcLevelReport(-1042, 1);
        EXPECT_EQ(g_levels, (std::vector<std::array<int32_t, 2>>{{-1042, 1}}));
        DMR_SetLevelCallback(nullptr);
        DMR_SvcLevelReport(-1000, 1);
        EXPECT_EQ(g_levels.size(), 1u);
        StopSession();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace dmr_services_test
