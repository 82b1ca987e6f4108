// The receive-audio gate: events update their inputs and re-evaluate the
// decision; a change opens or closes the audio and tells the listeners.
// Inputs are set on their owners. Without a receiver (no RF state), the
// open case is data-service state 0 with both radio-mode words 2 and
// variant 9.
#include "pers/pers_rxgate.h"

#include <gtest/gtest.h>

#include <vector>

#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/core/cp_radio_mode.h"
#include "callproc/transmit/tx_machine.h"
#include "drivers/audio_paths.h"
#include "drivers/audio_route.h"
#include "drivers/audio_services.h"
#include "pers/pers_host.h"
#include "signalling/sig_services.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/radio_hw/dsp_support.h"
#include "tests/radio_hw/rf_support.h"
#include "platform/board/nor_flash.h"

namespace pers_rxgate_test {

namespace {

// The audio outputs talk to the DSP: every run boots with it, from a fresh
// flash device (the store tests of this binary map their own).
drvtest::Result OnDsp(std::function<void()> body) {
    plat::MapNorFlashMemory();
    return dsptest::OnDsp(std::move(body));
}

std::vector<uint32_t> g_heard_a, g_heard_b;
void ListenerA(const uint32_t* d) { g_heard_a.push_back(*d); }
void ListenerB(const uint32_t* d) { g_heard_b.push_back(*d); }

bool AudioOpen() { return (CP_GetAudioConditionWord() & 1u) != 0; }
uint32_t Decision() { return PERS_RxGateGetStateForTest()->gate; }

// A fresh gate in the conventional mode (record word 0 = 1), not
// transmitting, data-service state `service`, listener A registered.
void Fresh(uint32_t service) {
    PERS_RxGateResetForTest();
    PERS_RxGateStartForTest();
    CP_AudioArbitrationResetForTest();
    CP_InitAudioConditions();
    CP_SetTxStateForTest(0);
    CP_RadioModeRecord* rec = CP_ModifyRadioModeRecord();
    rec->mode = 1;
    rec->mode2 = 0;
    SIG_SetDataServiceState(service);
    g_heard_a.clear();
    g_heard_b.clear();
    PERS_RxGateAddListener(ListenerA);
}

void Event(uint32_t type) { PERS_PostEvent(type, 0, 0, 0); }

// Inputs that open the gate on the next evaluation.
void OpenInputs() {
    CP_RadioModeRecord* rec = CP_ModifyRadioModeRecord();
    rec->mode = 2;
    rec->mode2 = 2;
    SIG_SetDataServiceState(0);
    Event(9);
}

TEST(RxGate, OpeningAndClosingApplyTheAudioAndTellTheListeners) {
    const auto r = OnDsp([] {
        Fresh(0);
        IO_CodecSetReg24Bit7();
        OpenInputs();
        EXPECT_EQ(Decision(), 1u);
        EXPECT_EQ(PERS_RxGateIsClosed(), 0u);
        EXPECT_TRUE(AudioOpen());
        EXPECT_NE(IO_CodecImageByte(52) & 0x80, 0);
        EXPECT_EQ(g_heard_a, std::vector<uint32_t>{1});
        Event(0);  // the same decision: nothing again
        EXPECT_EQ(g_heard_a, std::vector<uint32_t>{1});

        SIG_SetDataServiceState(7);  // an unknown state closes
        Event(1);
        EXPECT_EQ(Decision(), 0u);
        EXPECT_FALSE(AudioOpen());
        EXPECT_EQ(IO_CodecImageByte(52) & 0x80, 0);
        EXPECT_EQ(g_heard_a, (std::vector<uint32_t>{1, 0}));
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

TEST(RxGate, InputsThatKeepTheGateClosed) {
    const auto r = OnDsp([] {
        Fresh(0);
        OpenInputs();
        ASSERT_EQ(Decision(), 1u);

        // Transmitting: any event closes an open gate.
        CP_SetTxStateForTest(1);
        Event(12);
        EXPECT_EQ(Decision(), 0u);
        CP_SetTxStateForTest(0);
        Event(11);
        EXPECT_EQ(Decision(), 1u);

        // A radio mode kind other than 0 closes whatever the rest says.
        const uint32_t two = 2, zero = 0;
        PERS_RxGateSetRadioMode(&two);
        EXPECT_EQ(PERS_RxGateGetRadioMode(), 2u);
        EXPECT_EQ(Decision(), 0u);
        PERS_RxGateSetRadioMode(&zero);
        EXPECT_EQ(Decision(), 1u);
        EXPECT_EQ(PERS_RxGateGetStateForTest()->events[13], 2u);
        PERS_RxGateSetRadioMode(&zero);  // unchanged: no event
        EXPECT_EQ(PERS_RxGateGetStateForTest()->events[13], 2u);

        // Both pair bytes set: with M0 = 2 the pair keeps it closed, once
        // variant 9 no longer opens first.
        PERS_RxGateSetPair(1, 1);
        Event(8);
        EXPECT_EQ(Decision(), 1u) << "variant 9 comes before the pair";
        Event(10);
        EXPECT_EQ(Decision(), 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

// An event 3 while record word 0 is 2 changes nothing, though the inputs
// would open; the next event that counts evaluates them.
TEST(RxGate, PathAEventOutsideTheConventionalModeIsDropped) {
    const auto r = OnDsp([] {
        Fresh(0);
        Event(9);  // variant 9, but no RF and record words 1, 0: closed
        ASSERT_EQ(Decision(), 0u);
        CP_RadioModeRecord* rec = CP_ModifyRadioModeRecord();
        rec->mode = 2;
        rec->mode2 = 2;  // the inputs now open, no event yet
        Event(3);
        Event(6);
        EXPECT_EQ(Decision(), 0u);
        EXPECT_TRUE(g_heard_a.empty());
        Event(8);
        EXPECT_EQ(Decision(), 1u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

// While held, events update their inputs only; the next event after the
// release evaluates with them.
TEST(RxGate, HoldDefersTheEvaluation) {
    const auto r = OnDsp([] {
        // Data-service state 0 without RF: M0 = M1 = 2 lets variant 9 open.
        Fresh(0);
        CP_RadioModeRecord* rec = CP_ModifyRadioModeRecord();
        rec->mode = 2;
        rec->mode2 = 2;
        Event(8);
        EXPECT_EQ(Decision(), 0u);
        Event(17);
        Event(9);
        Event(14);
        EXPECT_EQ(Decision(), 0u);
        EXPECT_EQ(PERS_RxGateGetStateForTest()->variant, 9u);
        EXPECT_EQ(PERS_RxGateGetDmrFlag(), 1u);
        Event(18);
        EXPECT_EQ(Decision(), 1u);
        Event(10);
        EXPECT_EQ(Decision(), 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

// Forced open switches the audio without the stored decision: back in
// automatic mode with an evaluation of 0 the audio stays open until the
// decision next changes.
TEST(RxGate, ForcedModesLeaveTheStoredDecision) {
    const auto r = OnDsp([] {
        Fresh(0);
        PERS_RxGateForce(2);
        EXPECT_TRUE(AudioOpen());
        EXPECT_EQ(Decision(), 0u);
        EXPECT_EQ(g_heard_a, std::vector<uint32_t>{1});
        Event(8);  // ignored while forced
        PERS_RxGateForce(0);
        EXPECT_EQ(Decision(), 0u);
        EXPECT_TRUE(AudioOpen());
        EXPECT_EQ(g_heard_a, std::vector<uint32_t>{1});

        PERS_RxGateForce(1);
        EXPECT_FALSE(AudioOpen());
        PERS_RxGateForce(1);  // the same mode: nothing
        EXPECT_EQ(g_heard_a, (std::vector<uint32_t>{1, 0}));
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

TEST(RxGate, ListenerTable) {
    const auto r = OnDsp([] {
        Fresh(0);
        SYSERR_ResetForTest();
        PERS_RxGateAddListener(ListenerA);  // twice: reported, stored again
        EXPECT_TRUE(drvtest::Reported(PERS_ERR_LISTENER_TWICE));
        PERS_RxGateAddListener(ListenerB);
        OpenInputs();
        EXPECT_EQ(g_heard_a, (std::vector<uint32_t>{1, 1}));
        PERS_RxGateRemoveListener(ListenerA);  // clears only the first
        SIG_SetDataServiceState(9);
        Event(8);
        EXPECT_EQ(g_heard_a, (std::vector<uint32_t>{1, 1, 0}));
        EXPECT_EQ(g_heard_b, (std::vector<uint32_t>{1, 0}));

        // Posted from another task: registered when the "CP task" runs it.
        PERS_RxGateResetForTest();
        PERS_RxGateStartForTest();
        PERS_PostToCpTask(ListenerB);
        PERS_RxGateCallListenersForTest(1);
        EXPECT_EQ(g_heard_b, (std::vector<uint32_t>{1, 0}));
        drvtest::RunCalls(OS_TASK_CP);
        PERS_RxGateCallListenersForTest(1);
        EXPECT_EQ(g_heard_b, (std::vector<uint32_t>{1, 0, 1}));
        PERS_PostRemoveGateListener(ListenerB);
        drvtest::RunCalls(OS_TASK_CP);
        PERS_RxGateCallListenersForTest(0);
        EXPECT_EQ(g_heard_b, (std::vector<uint32_t>{1, 0, 1}));
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

TEST(RxGate, TwelfthListenerIsFatal) {
    const auto r = OnDsp([] {
        PERS_RxGateResetForTest();
        PERS_RxGateStartForTest();
        for (uint32_t i = 0; i < PERS_GATE_LISTENERS; ++i) PERS_RxGateAddListener(ListenerA);
        PERS_RxGateAddListener(ListenerB);
        ADD_FAILURE() << "the twelfth listener was stored";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, PERS_ERR_GATE_LISTENERS);
}

TEST(RxGate, EventTypeAbove18IsFatal) {
    const auto r = OnDsp([] {
        PERS_RxGateResetForTest();
        PERS_RxGateStartForTest();
        Event(18);
        Event(19);
        ADD_FAILURE() << "event 19 was taken";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, PERS_ERR_GATE_EVENT);
}

TEST(RxGate, PathAValuesRaiseTheirEvents) {
    const auto r = OnDsp([] {
        Fresh(0);
        SYSERR_ResetForTest();
        const struct {
            uint32_t value, event;
        } cases[] = {{1, 3}, {2, 4}, {0, 5}, {7, 5}};
        for (const auto& c : cases) {
            const uint32_t before = PERS_RxGateGetStateForTest()->events[c.event];
            PERS_RxGatePathAChanged(c.value);
            EXPECT_EQ(PERS_RxGateGetStateForTest()->events[c.event], before + 1) << c.value;
        }
        EXPECT_TRUE(drvtest::Reported(PERS_ERR_PATH_A_VALUE));
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

// Data-service states 2 and 3: state 2 opens on a busy RF state unless
// record word 0 is 2; state 3 ignores RF and stays closed while a
// transceiver change is pending.
TEST(RxGate, DataServiceStatesTwoAndThree) {
    const auto r = rftest::OnRf([] {
        rftest::Db0(0).Load();
        rftest::Db0(1).Load();  // the tracker's configuration
        CP_RfTrackerResetForTest();
        CP_InitRfTracker();
        CP_RfTrackerConfig config{};
        config.kind = CP_RF_KIND_LEVEL;
        config.level_setting = 1;
        config.pulse_output_flag = 1;
        const struct {
            uint32_t service;
            bool rf;
            uint32_t m0;
            uint32_t gate;
        } cases[] = {
            {2, true, 1, 1}, {2, true, 2, 0}, {2, true, 3, 1}, {2, false, 1, 0},
            // The transceiver controller is not running here: a change
            // counts as pending, which keeps state 3 closed even with RF.
            {3, false, 1, 0}, {3, true, 1, 0},
        };
        for (const auto& c : cases) {
            Fresh(c.service);
            CP_StopRfStateTracker(0);
            if (c.rf) {
                CP_StartRfTrackerWith(&config, 0);
                CP_StartRfStateTracker();
                drvtest::RunCalls(OS_TASK_CP);
                CP_RfTrackerInput(0, 0);
                CP_SetRfOverride(1);
                ASSERT_EQ(CP_GetRfState(), CP_RF_STATE_BUSY);
            }
            CP_ModifyRadioModeRecord()->mode = c.m0;
            Event(8);
            EXPECT_EQ(Decision(), c.gate) << "state " << c.service << " rf " << c.rf << " m0 " << c.m0;
        }
        CP_StopRfStateTracker(0);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The audio paths' reset (an early step of the module start) clears the
// path-A listener the gate registered at init; the module start registers it
// again, so path A's values reach the gate.
TEST(RxGate, PathAListenerSurvivesTheModuleStart) {
    const auto r = OnDsp([] {
        PERS_RxGateResetForTest();
        PERS_RxGateInit();
        EXPECT_EQ(PERS_GetAudioPathASourceCallbackForTest(), &PERS_RxGatePathAChanged);
        PERS_ResetAudioPaths();
        PERS_StartAppModule();
        PERS_AudioPathValueCallback* cb = PERS_GetAudioPathASourceCallbackForTest();
        ASSERT_EQ(cb, &PERS_RxGatePathAChanged);
        CP_ModifyRadioModeRecord()->mode = 1;
        cb(1);
        EXPECT_EQ(PERS_RxGateGetStateForTest()->events[3], 1u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

// Audio client 0: the release re-sends the image with the unmute bit
// cleared and ends 50 ms later; the grant sets the bit unless forced closed.
TEST(RxGate, AudioClientZero) {
    const auto r = OnDsp([] {
        PERS_RxGateResetForTest();
        PERS_RxGateStartForTest();
        const CP_AudioClientOps* ops = PERS_RxGateClientOpsForTest();
        IO_CodecSetReg24Bit7();
        ops->release(0);
        EXPECT_NE(IO_CodecImageByte(52) & 0x80, 0) << "the work runs in the \"CP task\"";
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(IO_CodecImageByte(52) & 0x80, 0);
        EXPECT_TRUE(PERS_RxGateHoldTimerForTest());
        cyg_thread_delay(6);  // 60 ms: the expiry posts the end step
        EXPECT_GE(drvtest::RunCalls(OS_TASK_CP), 1u);
        EXPECT_FALSE(PERS_RxGateHoldTimerForTest());

        ops->grant(0);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_NE(IO_CodecImageByte(52) & 0x80, 0);
        PERS_RxGateForce(1);
        ops->grant(0);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(IO_CodecImageByte(52) & 0x80, 0);
        ops->active(0);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_CP), 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

}  // namespace

}  // namespace pers_rxgate_test
