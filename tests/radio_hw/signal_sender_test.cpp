// The paced signalling sender in virtual time: a recording user whose digits
// sound at once, the owner task's queue drained every tick, and the times of
// the user's operations checked within the 10 ms tick rounding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callproc/audio/cp_audio_routes.h"
#include "callproc/cp_radio_services.h"
#include "drivers/audio_route.h"
#include "drivers/driver_support.h"
#include "radio_hw/dsp_support.h"
#include "radio_hw/signal_sender.h"
#include "radio_hw/signal_support.h"
#include "signalling/dial/dtmf_sender.h"
#include "signalling/sig_services.h"
#include "system/os_timer.h"

namespace signal_sender_test {

namespace {

using drvtest::Reported;

struct Op {
    std::string what;  // "start 14", "stop", "finished", "hold"
    uint32_t ms;       // since the test's start
    int ticks = 1;     // tolerance
};

std::vector<Op> g_ops;
cyg_tick_count_t g_t0;

uint32_t NowMs() { return static_cast<uint32_t>((cyg_current_time() - g_t0) * OS_TICK_MS); }
void Log(const std::string& what) { g_ops.push_back({what, NowMs()}); }

void Start(uint32_t code) {
    Log("start " + std::to_string(code));
    IOTXRX_StartSignalTimer2(code);
}
void Stop() {
    Log("stop");
    IOTXRX_StartSignalTimers34();
}
void Finished() { Log("finished"); }
void Held() { Log("hold"); }
void HeldOnTx(uint8_t) { Held(); }

const IOTXRX_SignalOps kOps = {Start, Stop, Finished};

using sigtest::Pass;

// Timing {owner, initial, short, long, gap, end}.
IOTXRX_SignalTiming Timing(uint16_t initial = 50, uint16_t gap = 200, uint16_t end = 400) {
    return {OS_TASK_CP, initial, 100, 300, gap, end};
}

// A boot with a fresh sender, transmitter on, the clock's origin now.
drvtest::Result OnSender(std::function<void()> body) {
    return drvtest::OnBoard([body = std::move(body)] {
        IOTXRX_SignalResetForTest();
        CP_RadioServicesResetForTest();
        SIG_ResetForTest();
        CP_SetTxStateForTest(1);
        g_ops.clear();
        g_t0 = cyg_current_time();
        body();
    });
}

// The expected operations. A timer runs at least its time and at most one
// tick more, so each operation's distance from the one before (the first's
// from the origin) is checked within a tick (two for a timer restarted by a
// resume: its saved time holds its own rounding already).
void ExpectOps(const std::vector<Op>& want) {
    ASSERT_EQ(g_ops.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(g_ops[i].what, want[i].what) << i;
        const int got = static_cast<int>(g_ops[i].ms) - (i == 0 ? 0 : static_cast<int>(g_ops[i - 1].ms));
        const int expected = static_cast<int>(want[i].ms) - (i == 0 ? 0 : static_cast<int>(want[i - 1].ms));
        EXPECT_NEAR(got, expected, want[i].ticks * static_cast<int>(OS_TICK_MS)) << g_ops[i].what << " at " << g_ops[i].ms;
    }
}

TEST(SignalSender, DigitCodesAndTheirDigitTimes) {
    OnSender([] {
        const std::string chars = "0123456789ABCD#*-";
        for (size_t i = 0; i < chars.size(); ++i) {
            const IOTXRX_SignalTiming t = Timing(0);
            IOTXRX_ArmSignalTimers(&t, &kOps, 0);
            Pass(20);
            g_ops.clear();
            g_t0 = cyg_current_time();
            IOTXRX_QueueSignalItem(chars[i]);
            IOTXRX_QueueSignalEnd();
            Pass(800);
            const uint32_t digit = i >= 14 ? 300 : 100;
            SCOPED_TRACE(chars.substr(i, 1));
            ExpectOps({{"start " + std::to_string(i), 0}, {"stop", digit}, {"finished", digit + 400}});
        }
    });
}

TEST(SignalSender, CadenceOfTwoSequencesAndDigitsBackToBack) {
    OnSender([] {
        const IOTXRX_SignalTiming t = Timing();
        IOTXRX_ArmSignalTimers(&t, &kOps, 0);
        // Queued before the initial delay has passed: they wait for timer 1.
        IOTXRX_QueueSignalItem('1');
        IOTXRX_QueueSignalEnd();
        IOTXRX_QueueSignalItem('#');
        IOTXRX_QueueSignalEnd();
        EXPECT_TRUE(g_ops.empty());
        Pass(1500);
        ExpectOps({{"start 1", 50}, {"stop", 150}, {"start 14", 350}, {"stop", 650}, {"finished", 1050}});
        EXPECT_FALSE(IOTXRX_SignalSending());

        // A digit behind a digit starts when the first one's time ends.
        g_ops.clear();
        g_t0 = cyg_current_time();
        IOTXRX_QueueSignalItem('2');
        IOTXRX_QueueSignalItem('3');
        EXPECT_TRUE(IOTXRX_SignalSending());
        IOTXRX_QueueSignalEnd();
        Pass(1000);
        ExpectOps({{"start 2", 0}, {"start 3", 100}, {"stop", 200}, {"finished", 600}});
    });
}

TEST(SignalSender, EndTimeNotAboveGapIsCorrected) {
    OnSender([] {
        const IOTXRX_SignalTiming t = Timing(0, 100, 100);
        IOTXRX_ArmSignalTimers(&t, &kOps, 0);
        EXPECT_TRUE(Reported(IOTXRX_ERR_SIGNAL_GAP_NOT_BELOW_END));
        EXPECT_EQ(IOTXRX_GetSignalState()->gap_ms, 100u);
        EXPECT_EQ(IOTXRX_GetSignalState()->end_ms, 110u);
        Pass(20);
        g_ops.clear();
        g_t0 = cyg_current_time();
        IOTXRX_QueueSignalItem('5');
        IOTXRX_QueueSignalEnd();
        Pass(400);
        ExpectOps({{"start 5", 0}, {"stop", 100}, {"finished", 210}});

        // The largest gap cannot wrap the end time below it.
        const IOTXRX_SignalTiming big = Timing(0, 65535, 1);
        IOTXRX_ArmSignalTimers(&big, &kOps, 0);
        EXPECT_EQ(IOTXRX_GetSignalState()->end_ms, 65545u);
    });
}

TEST(SignalSender, HoldDuringADigitTakesEffectAtItsEndAndResumeRestartsTheSavedTimes) {
    OnSender([] {
        const IOTXRX_SignalTiming t = Timing(0);
        IOTXRX_ArmSignalTimers(&t, &kOps, 0);
        Pass(20);
        g_ops.clear();
        g_t0 = cyg_current_time();
        IOTXRX_QueueSignalItem('7');
        IOTXRX_QueueSignalItem('8');
        IOTXRX_QueueSignalEnd();
        Pass(40);
        IOTXRX_HoldSignal(Held);  // digit "7" sounds
        Pass(1000);
        // The digit ends with a stop; its gap and end timers are held.
        ExpectOps({{"start 7", 0}, {"stop", 100}, {"hold", 100}});
        const IOTXRX_SignalState* s = IOTXRX_GetSignalState();
        EXPECT_NEAR(s->saved_ms[IOTXRX_SIGNAL_T3], 205, 5);
        EXPECT_NEAR(s->saved_ms[IOTXRX_SIGNAL_T4], 405, 5);

        g_ops.clear();
        g_t0 = cyg_current_time();
        IOTXRX_ResumeSignal();
        Pass(1000);
        ExpectOps({{"start 8", 200, 2}, {"stop", 300}, {"finished", 700}});

        // A hold while idle in the gap takes effect at once and keeps the
        // remaining gap.
        g_ops.clear();
        g_t0 = cyg_current_time();
        IOTXRX_QueueSignalItem('9');
        IOTXRX_QueueSignalEnd();
        Pass(150);  // 100 ms digit, then 50 ms of the gap
        IOTXRX_HoldSignal(Held);
        ASSERT_EQ(g_ops.size(), 3u);  // start, stop, hold
        EXPECT_NEAR(s->saved_ms[IOTXRX_SIGNAL_T3], 200 - (150 - g_ops[1].ms) + 5, 5);
        IOTXRX_QueueSignalItem('0');
        IOTXRX_QueueSignalEnd();
        Pass(500);
        ExpectOps({{"start 9", 0}, {"stop", 100}, {"hold", 150}});
        g_ops.clear();
        g_t0 = cyg_current_time();
        IOTXRX_ResumeSignal();
        Pass(1000);
        ExpectOps({{"start 0", 150, 3}, {"stop", 250}, {"finished", 650}});
    });
}

TEST(SignalSender, NothingIsSentBeforeTheTransmissionUnlessArmedNotToWait) {
    OnSender([] {
        CP_SetTxStateForTest(0);
        const IOTXRX_SignalTiming t = Timing(0);
        IOTXRX_ArmSignalTimers(&t, &kOps, 0);
        Pass(20);
        IOTXRX_QueueSignalItem('4');
        IOTXRX_QueueSignalEnd();
        Pass(500);
        EXPECT_TRUE(g_ops.empty());
        g_t0 = cyg_current_time();
        CP_SetTxStateForTest(1);  // the pump registered runs now
        Pass(600);
        ExpectOps({{"start 4", 0}, {"stop", 100}, {"finished", 500}});

        // Another transmit-start callback holds the registration: reported.
        CP_SetTxStateForTest(0);
        ASSERT_TRUE(CP_CallWhenTransmitting(HeldOnTx));
        IOTXRX_QueueSignalItem('4');
        EXPECT_TRUE(Reported(IOTXRX_ERR_SIGNAL_TX_START_REFUSED));

        // Armed not to wait: it sends without a transmission.
        CP_RadioServicesResetForTest();
        g_ops.clear();
        g_t0 = cyg_current_time();
        IOTXRX_ArmSignalTimers(&t, &kOps, 1);
        IOTXRX_QueueSignalItem('6');
        Pass(20);
        ASSERT_FALSE(g_ops.empty());
        EXPECT_EQ(g_ops[0].what, "start 6");
    });
}

// Selecting the route re-sends the codec image, so the DSP link is up.
TEST(SignalSender, AudioRouteAIsSelectedOnceWhenAnalogSignallingWantsIt) {
    dsptest::OnDsp([] {
        IOTXRX_SignalResetForTest();
        CP_RadioServicesResetForTest();
        SIG_ResetForTest();
        CP_SetTxStateForTest(1);
        g_ops.clear();
        g_t0 = cyg_current_time();
        DTMF_ChannelParams channel{};  // a DTMF channel whose digits take route A
        channel.route_a = 1;
        DTMF_StoreChannelParams(&channel);
        const IOTXRX_SignalTiming t = Timing(0);
        IOTXRX_ArmSignalTimers(&t, &kOps, 0);
        IOTXRX_QueueSignalItem('1');
        IOTXRX_QueueSignalItem('2');
        EXPECT_EQ(CP_GetAudioRouteBlock()->routeARequested, 1);
        EXPECT_EQ(CP_IsAudioRouteAOn(), 1);
        EXPECT_EQ(IO_CodecGetRoute(), 0u);
        EXPECT_EQ(dsptest::Dsp().CountRequests(34), 2u);  // one image re-send: modes 5, then the image's
    });
}

TEST(SignalSender, StopEndsTheSoundingDigitAndDeletesTheTimers) {
    OnSender([] {
        const IOTXRX_SignalTiming t = Timing(0);
        IOTXRX_ArmSignalTimers(&t, &kOps, 0);
        Pass(20);
        g_ops.clear();
        g_t0 = cyg_current_time();
        IOTXRX_QueueSignalItem('#');
        Pass(50);
        IOTXRX_StopSignalTimers();
        EXPECT_EQ(IOTXRX_GetSignalState()->state, IOTXRX_SIGNAL_STOPPED);
        for (OS_Timer* timer : IOTXRX_GetSignalState()->timers) EXPECT_EQ(timer, nullptr);
        Pass(1000);
        ExpectOps({{"start 14", 0}, {"stop", 50}});

        IOTXRX_ResetSignal();
        const IOTXRX_SignalState* s = IOTXRX_GetSignalState();
        EXPECT_EQ(s->state, 0u);
        EXPECT_EQ(s->owner_task, OS_TASK_CP);
        EXPECT_EQ(s->end_ms, 0u);
    });
}

TEST(SignalSender, TheOwnerTaskReceivesTheTimerEvents) {
    OnSender([] {
        const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_MPT);
        OS_QueueInit(OS_GetTaskQueue(OS_TASK_MPT), row->pool.get(), row->pool_units, 0, 0, 0);
        IOTXRX_SignalTiming t = Timing(30);
        t.owner_task = OS_TASK_MPT;
        IOTXRX_ArmSignalTimers(&t, &kOps, 0);
        IOTXRX_QueueSignalItem('1');
        IOTXRX_QueueSignalEnd();
        Pass(200);  // the "CP task" has nothing for the sender
        EXPECT_TRUE(g_ops.empty());
        Pass(600, OS_TASK_MPT);
        ExpectOps({{"start 1", 200}, {"stop", 300}, {"finished", 700}});
    });
}

TEST(SignalSender, AnExpiryQueuedBeforeAStopIsDropped) {
    OnSender([] {
        const IOTXRX_SignalTiming t = Timing(0);
        IOTXRX_ArmSignalTimers(&t, &kOps, 0);
        Pass(20);
        g_ops.clear();
        g_t0 = cyg_current_time();
        IOTXRX_QueueSignalItem('#');
        IOTXRX_QueueSignalItem('1');
        cyg_thread_delay(40);  // the digit's expiry waits in the queue
        IOTXRX_StopSignalTimers();
        Pass(1000);
        ExpectOps({{"start 14", 0}, {"stop", 400, 10}});
        EXPECT_EQ(IOTXRX_GetSignalState()->state, IOTXRX_SIGNAL_STOPPED);
    });
}

TEST(SignalSender, EventsBeforeAnyArmingDoNothing) {
    const drvtest::Result r = OnSender([] {
        CP_SetTxStateForTest(0);
        for (uint16_t n = IOTXRX_EVENT_SIGNAL_INITIAL; n <= IOTXRX_EVENT_SIGNAL_END; ++n) {
            EXPECT_TRUE(IOTXRX_SignalOnEvent(n));
        }
        IOTXRX_StopSignalTimers();
        EXPECT_TRUE(CP_CallWhenTransmitting(HeldOnTx));  // the sender registered nothing
        EXPECT_TRUE(g_ops.empty());
    });
    EXPECT_FALSE(r.fatal);
}

TEST(SignalSender, ACharacterOutsideTheTableIsAFatalStop) {
    const drvtest::Result r = OnSender([] { IOTXRX_QueueSignalItem('E'); });
    EXPECT_TRUE(r.fatal);
}

}  // namespace

}  // namespace signal_sender_test
