// The Tier III payload-channel machine on a booted DSP with a recording link
// layer: the table's paths the call takes (grant, reception, hang, own
// transmission, stop, restart), the hang and transmit time-out ticks in
// virtual time, and the abandon while tuning.
#include "dmr_tier3/procedures/t3_payload_fsm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/l2/dmr_l2_ops.h"
#include "dmr/dmr_services.h"
#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/pdu/t3_position.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_idle.h"
#include "dmr_tier3/procedures/t3_incoming.h"
#include "dmr_tier3/procedures/t3_jobs.h"
#include "dmr_tier3/procedures/t3_outgoing.h"
#include "dmr_tier3/procedures/t3_payload.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/procedures/t3_uplink_send.h"
#include "system/be_bytes.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_pbuf.h"
#include "system/util_standin_log.h"
#include "tests/dmr/services/l2_recorder.h"
#include "tests/dmr_tier3/procedures/t3_cc_support.h"
#include "tests/radio_hw/dsp_support.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_protocol_notes.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"

namespace t3_payload_fsm_test {

namespace {

using cctest::Posts;
using drvtest::RunCalls;

constexpr uint32_t kHangSecs = 3;
constexpr uint32_t kTimeoutSecs = 10;
constexpr uint32_t kGroupTarget = 0x000500;
constexpr uint32_t kPeer = 0x000777;
constexpr uint16_t kChannel = 0x4123;

uint32_t Own() { return TRK_GetOwnAddress().value; }

// ---- layer 2's transmission slots, answered by the test

DMR_L2Completion* g_startDone = nullptr;
DMR_L2Completion* g_stopDone = nullptr;
uint32_t g_starts = 0;
void RecordStart(uint16_t, UTIL_Pbuf* lc, UTIL_Pbuf* pi, uint32_t, DMR_L2Completion* completion, uint32_t) {
    if (lc != nullptr) UTIL_PbufFreeChain(lc);
    if (pi != nullptr) UTIL_PbufFreeChain(pi);
    g_startDone = completion;
    ++g_starts;
}
void RecordStop(DMR_L2Completion* completion, uint32_t) { g_stopDone = completion; }

// Virtual time passes; the "CP task" runs what the timers and jobs posted.
void WaitMs(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 50) {
        cyg_thread_delay(50 / OS_TICK_MS);
        while (RunCalls(OS_TASK_CP) + RunCalls(OS_TASK_PERS) != 0) {
        }
    }
}
void Settle() {
    while (RunCalls(OS_TASK_CP) + RunCalls(OS_TASK_PERS) != 0) {
    }
}

uint32_t g_stopCalls = 0;
void StopDone(uint32_t) { ++g_stopCalls; }

void Forget() {
    T3_CallFsmForgetForTest();
    T3_PayloadForgetForTest();
    T3_CallControlForgetForTest();
    T3_ForgetIdleForTest();  // the late-entry grant a left call hands over
    T3_IncomingForgetForTest();
    T3_OutgoingForgetForTest();
    T3_UplinkSendForgetForTest();
    T3_JobQueueForgetForTest();
    STANDIN_Reset();
    g_startDone = g_stopDone = nullptr;
    g_starts = g_stopCalls = 0;
}

// The radio in service on the control channel, on a booted DSP with the
// recording link layer and the machine started. The job queue stays closed
// (a channel acquisition goes no further) until a test opens it.
drvtest::Result Boot(const std::function<void()>& body) {
    static std::function<void()> b;
    b = body;
    return dsptest::OnDsp([] {
        static std::vector<uint8_t> image;
        trktest::TrunkedConfig config;
        config.Set(0x016915, trktest::kTier3Network, {kHangSecs});
        config.Set(0x01A609, 0, {kTimeoutSecs});
        image = config.Build();
        rftest::NoDatabases();
        DB_MemSetImage(1, image.data(), static_cast<uint32_t>(image.size()));
        DB_InstallVersion(1, DB_OpenInstance(1, 1));
        trktest::ForgetTrunkingModules();
        T3_SiteParamsResetForTest();
        TRK_SetCurrentNetwork(trktest::kTier3Network);
        TRK_LoadNetworkRecord(trktest::kTier3Network);
        T3_LoadSiteParameters(trktest::kTier3Network);
        TRKAPP_PostsResetForTest();
        DMR_L2DataLinkResetForTest();
        l2rec::Install(100, true);
        auto* ops = const_cast<DMR_L2Ops*>(DMR_L2CurrentOps());
        ops->start_tx = RecordStart;
        ops->stop_tx = RecordStop;
        TRK_SetControlChannel(cctest::kCc, 1, 0, 0);
        TRK_SetInServiceRaw(1);
        T3_SetProtocolLevelDefault(3);
        Forget();
        T3_JobQueueClose();
        T3_ForceCallStateForTest(T3_CS_PAYLOAD);
        T3_CallFsmStart();
        SYSERR_ResetForTest();
        b();
        Forget();
        DMR_L2DataLinkResetForTest();
        T3_UnloadSiteParameters();
        trktest::ForgetTrunkingModules();
    });
}

T3_CallRecord GroupCall(uint32_t source = kPeer) {
    T3_CallRecord r{};
    r.group = 1;
    r.target = kGroupTarget;
    r.source = source;
    r.channelWord = kChannel;
    return r;
}
T3_CallRecord IndividualCall(uint32_t source, uint32_t target) {
    T3_CallRecord r{};
    r.target = target;
    r.source = source;
    r.channelWord = kChannel;
    return r;
}

// The loss reason of the last address event the application was told.
uint32_t LastLossReported() {
    uint8_t r[TRKAPP_POST_MAX_SIZE] = {};
    if (Posts(TRKAPP_POST_ADDRESS_EVENT, r) == 0) return T3_LOSS_NONE;
    return be::Get32(r + 8);
}

// A grant taken to the channel (the tick starts; its acquisition is
// dropped), then the job queue opens.
void Tuned(const T3_CallRecord& call) {
    T3_CallFsmOnGrant(&call);
    T3_JobQueueOpen();
}

// The states entered since the history was last cleared.
std::vector<uint32_t> Entered() {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < T3_CallFsmHistoryCount(); ++i) v.push_back(T3_CallFsmHistoryState(i));
    return v;
}

void Status(uint32_t code) {
    const uint32_t status[2] = {code, 0};
    T3_OnChannelStatus(status);
}

// ---------------------------------------------------------------- table paths

// A grant while receiving ends the reception first (the full hang action:
// the service state words reset) and then tunes; entering the hang from
// the channel-idle state runs no action, from receiving the full one.
TEST(T3PayloadFsm, GrantWhileReceivingAndTheHangEntries) {
    const auto r = Boot([] {
        struct Case {
            const char* name;
            uint32_t from;
            uint32_t event;
            std::vector<uint32_t> entered;
            uint32_t words;  // the DMR service state words after it (both 1 before)
        };
        const Case cases[] = {
            {"grant while receiving", T3_PST_RECEIVING, T3_PEV_GRANT, {T3_PST_CHANNEL_HANG, T3_PST_GOTO_CHANNEL}, 0},
            {"reception ends on an idle channel", T3_PST_CHANNEL_IDLE, T3_PEV_RX_END, {T3_PST_CHANNEL_HANG}, 1},
            {"reception ends", T3_PST_RECEIVING, T3_PEV_RX_END, {T3_PST_CHANNEL_HANG}, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const T3_CallRecord call = GroupCall();
            T3_CallFsmPlaceForTest(c.from, &call);
            T3_CallFsmClearHistoryForTest();
            STANDIN_Reset();
            DMR_SetServiceStateForTest(0, 1);
            DMR_SetServiceStateForTest(1, 1);
            if (c.event == T3_PEV_GRANT) {
                T3_CallFsmOnGrant(&call);
            } else {
                T3_FsmDispatch(c.event);
            }
            EXPECT_EQ(Entered(), c.entered);
            EXPECT_EQ(DMR_GetServiceState(0), c.words);
            EXPECT_EQ(DMR_GetServiceState(1), c.words);
            Settle();
        }
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Invalid events are reported (state kept); events while stopped are
// dropped; a null grant is reported.
TEST(T3PayloadFsm, InvalidEventsNullGrantAndStoppedMachine) {
    const auto r = Boot([] {
        T3_FsmDispatch(T3_PEV_CHANNEL_LOST);  // invalid in T3_PST_IDLE
        EXPECT_TRUE(cctest::Reported(T3_ERR_FSM_INVALID));
        EXPECT_EQ(T3_GetCallFsmState(), T3_PST_IDLE);
        T3_CallFsmOnGrant(nullptr);
        EXPECT_TRUE(cctest::Reported(T3_ERR_FSM_NULL_GRANT));
        EXPECT_EQ(T3_GetCallFsmState(), T3_PST_IDLE);

        T3_CallFsmRequestStop(StopDone);
        Settle();
        EXPECT_EQ(g_stopCalls, 1u);
        SYSERR_ResetForTest();
        const T3_CallRecord call = GroupCall();
        T3_CallFsmOnGrant(&call);
        T3_FsmDispatch(T3_PEV_STOP);  // would be fatal in T3_PST_STOPPED
        EXPECT_EQ(T3_GetCallFsmState(), T3_PST_STOPPED);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The tick expiry while tuning is impossible: a fatal stop.
TEST(T3PayloadFsm, TickExpiredWhileWaitingForTheChannelIsFatal) {
    const auto r = Boot([] {
        const T3_CallRecord call = GroupCall();
        T3_CallFsmPlaceForTest(T3_PST_GOTO_WAIT, &call);
        T3_OnTickReport(1);
        ADD_FAILURE() << "not stopped";
    });
    EXPECT_TRUE(r.fatal);
}

// ---------------------------------------------------------------- ticks

// The hang is the network's hang time in ticks, one more when the next
// tick is less than 500 ms away; when it runs out the call ends with loss
// reason 1 (reported when released).
TEST(T3PayloadFsm, HangTicksRoundUpWhenTheTickIsNear) {
    struct Case {
        uint32_t leftMs;  // until the next tick when the channel goes quiet
        uint32_t ticks;
    };
    for (const Case c : {Case{400, kHangSecs + 1}, Case{600, kHangSecs}}) {
        SCOPED_TRACE(c.leftMs);
        const auto r = Boot([&c] {
            const T3_CallRecord call = GroupCall();
            Tuned(call);
            T3_RestartSecondHang(0);
            Status(5);
            WaitMs(1000 - c.leftMs);
            Status(6);  // the hang starts
            ASSERT_EQ(T3_GetCallFsmState(), T3_PST_CHANNEL_IDLE);
            T3_RestartSecondHang(0);
            const uint32_t expiry = c.leftMs + (c.ticks - 1) * 1000;
            WaitMs(expiry - 100);
            EXPECT_EQ(T3_GetCallFsmState(), T3_PST_CHANNEL_IDLE) << "still hanging";
            WaitMs(200);
            EXPECT_NE(T3_GetCallFsmState(), T3_PST_CHANNEL_IDLE) << "left when the hang ran out";
            EXPECT_EQ(TRK_GetLossMarker(), 1);
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

// The hang runs from the channel going quiet: a further quiet or waiting
// status while it runs does not start it again.
TEST(T3PayloadFsm, HangRunsFromTheChannelGoingQuiet) {
    const auto r = Boot([] {
        const T3_CallRecord call = GroupCall();
        Tuned(call);
        T3_RestartSecondHang(0);
        Status(5);
        WaitMs(400);
        Status(6);  // 600 ms to the next tick: the hang is kHangSecs ticks
        ASSERT_EQ(T3_GetCallFsmState(), T3_PST_CHANNEL_IDLE);
        T3_RestartSecondHang(0);
        WaitMs(1100);
        Status(6);
        Status(2);
        WaitMs(1600);  // the first hang ran out 2600 ms after the channel went quiet
        EXPECT_NE(T3_GetCallFsmState(), T3_PST_CHANNEL_IDLE);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A channel lost while tuning (acquisition status 4 or 10) ends the call
// with loss reason 2, told to the application when the channel is left.
TEST(T3PayloadFsm, ChannelLostWhileTuningEndsWithReasonTwo) {
    for (const uint32_t code : {4u, 10u}) {
        SCOPED_TRACE(code);
        const auto r = Boot([code] {
            const T3_CallRecord call = GroupCall();
            Tuned(call);
            ASSERT_EQ(T3_GetCallFsmState(), T3_PST_GOTO_CHANNEL);
            Status(code);
            Settle();
            EXPECT_EQ(T3_GetCallFsmState(), T3_PST_IDLE);
            EXPECT_EQ(LastLossReported(), 2u);
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

// The transmit time-out warns (mode request 3) with 4 ticks left and ends
// the call (loss reason 3) with the last; an incoming individual call has
// none.
TEST(T3PayloadFsm, TransmitTimeOutWarnsThenEnds) {
    struct Case {
        const char* name;
        bool incoming;
    };
    for (const Case c : {Case{"own group call", false}, Case{"incoming individual call", true}}) {
        SCOPED_TRACE(c.name);
        const auto r = Boot([&c] {
            const T3_CallRecord call = c.incoming ? IndividualCall(kPeer, Own()) : GroupCall(Own());
            Tuned(call);
            T3_CallFsmPlaceForTest(T3_PST_TX_GRANTED, &call);
            T3_FsmDispatch(T3_PEV_TX_SYNCED);
            ASSERT_EQ(T3_GetCallFsmState(), T3_PST_TRANSMITTING);
            TRKAPP_PostsResetForTest();
            // The tick that takes the countdown from 4 warns, the one that
            // takes it from 1 ends the call.
            WaitMs((kTimeoutSecs - 4) * 1000 + 500);
            EXPECT_EQ(Posts(TRKAPP_POST_MODE_REQUEST), 0u);
            WaitMs(1000);
            EXPECT_EQ(Posts(TRKAPP_POST_MODE_REQUEST), c.incoming ? 0u : 1u) << "warned";
            WaitMs(2000);
            EXPECT_EQ(T3_GetCallFsmState(), T3_PST_TRANSMITTING);
            WaitMs(1000);
            if (c.incoming) {
                EXPECT_EQ(T3_GetCallFsmState(), T3_PST_TRANSMITTING);
                EXPECT_EQ(T3_GetLossReason(), T3_LOSS_NONE);
            } else {
                EXPECT_EQ(T3_GetCallFsmState(), T3_PST_TX_ENDING) << "leaving ends the transmission first";
                EXPECT_EQ(T3_GetLossReason(), 3u);
            }
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

// ---------------------------------------------------------------- abandon

// The first abandon while tuning only asks to leave (the re-check runs);
// the second ends the call with loss reason 2; out of tuning the loss
// reason is 1.
TEST(T3PayloadFsm, AbandonWhileTuningAndInTheCall) {
    const auto r = Boot([] {
        const T3_CallRecord call = GroupCall();
        T3_CallFsmOnGrant(&call);
        ASSERT_EQ(T3_GetCallFsmState(), T3_PST_GOTO_CHANNEL);
        T3_CallAbandon();
        EXPECT_EQ(T3_GetCallFsmState(), T3_PST_GOTO_CHANNEL);
        EXPECT_EQ(T3_GetLossReason(), T3_LOSS_NONE);
        T3_CallAbandon();
        EXPECT_EQ(T3_GetCallFsmState(), T3_PST_IDLE) << "left and released";
        EXPECT_EQ(LastLossReported(), 2u);

        TRKAPP_PostsResetForTest();
        T3_CallFsmPlaceForTest(T3_PST_CHANNEL_IDLE, &call);
        T3_CallAbandon();
        EXPECT_EQ(LastLossReported(), 1u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// ---------------------------------------------------------------- own transmission

// A talk request on an idle channel sends the transmission request; the
// site's answer starts the transmission; a refusal goes back to the hang.
TEST(T3PayloadFsm, TalkRequestToTransmission) {
    const auto r = Boot([] {
        T3_JobQueueOpen();
        struct Case {
            const char* name;
            uint32_t status;  // layer 2's answer to the start
            uint32_t state;
        };
        const Case cases[] = {
            {"started", DMR_L2_STATUS_DONE, T3_PST_TRANSMITTING},
            {"failed", DMR_L2_STATUS_FAILED, T3_PST_CHANNEL_HANG},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const T3_CallRecord call = GroupCall(Own());
            T3_CallFsmPlaceForTest(T3_PST_CHANNEL_IDLE, &call);
            g_startDone = nullptr;
            const uint32_t talk = 0;
            EXPECT_EQ(T3_CallTxRequest(&talk), 0u);
            EXPECT_EQ(T3_GetCallFsmState(), T3_PST_TX_REQUEST);
            ASSERT_NE(g_startDone, nullptr) << "the transmission request went to layer 2";
            g_startDone(cctest::kCc, 0, 1, c.status);
            Settle();
            EXPECT_EQ(T3_GetCallFsmState(), c.state);
        }
        const uint32_t cancel = 1;
        EXPECT_EQ(T3_CallTxRequest(&cancel), 0u);
        T3_CallFsmPlaceForTest(T3_PST_RELEASING, nullptr);
        const uint32_t talk = 0;
        EXPECT_EQ(T3_CallTxRequest(&talk), 2u) << "refused off the channel";
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A stop while transmitting ends the transmission, leaves, releases and
// stops; the completion runs once. A start after it carries the next grant.
TEST(T3PayloadFsm, StopWhileTransmittingThenRestart) {
    const auto r = Boot([] {
        T3_JobQueueOpen();
        const T3_CallRecord call = GroupCall(Own());
        T3_CallFsmPlaceForTest(T3_PST_TRANSMITTING, &call);
        T3_CallFsmClearHistoryForTest();
        T3_CallFsmRequestStop(StopDone);
        EXPECT_EQ(T3_GetCallFsmState(), T3_PST_TX_ENDING);
        ASSERT_NE(g_stopDone, nullptr);
        g_stopDone(cctest::kCc, 0, 1, DMR_L2_STATUS_DONE);
        Settle();
        const std::vector<uint32_t> path{T3_PST_TX_ENDING, T3_PST_LEAVING, T3_PST_RELEASING, T3_PST_RELEASED,
                                         T3_PST_STOPPED};
        EXPECT_EQ(Entered(), path);
        EXPECT_EQ(g_stopCalls, 1u);
        EXPECT_TRUE(T3_CallFsmAboveChannelIdle()) << "not running";

        T3_CallFsmOnGrant(&call);
        EXPECT_EQ(T3_GetCallFsmState(), T3_PST_STOPPED) << "dropped until the next start";
        T3_CallFsmRequestStop(StopDone);
        Settle();
        EXPECT_EQ(g_stopCalls, 2u) << "a stop while stopped completes at once";
        T3_CallFsmStart();
        EXPECT_EQ(T3_GetCallFsmState(), T3_PST_IDLE);
        T3_CallFsmOnGrant(&call);
        EXPECT_EQ(T3_GetCallFsmState(), T3_PST_GOTO_CHANNEL);
        EXPECT_EQ(g_stopCalls, 2u);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace t3_payload_fsm_test
