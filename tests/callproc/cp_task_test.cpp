// The "CP task" core: the numbers served before the state check, the start
// and its module order, the shutdown request, routing by CP state and the
// fatal stops for numbers outside the active router.
#include "callproc/core/cp_task.h"

#include <gtest/gtest.h>

#include "callproc/scan/cp_scan_machine.h"

#include <string>
#include <vector>

#include "callproc/core/cp_radio_mode.h"
#include "callproc/core/cp_receivers.h"
#include "callproc/core/cp_state.h"
#include "tests/drivers/driver_support.h"
#include "tests/radio_hw/dsp_support.h"
#include "tests/radio_hw/rf_support.h"
#include "trunking/trk_call_phase.h"

namespace {

using drvtest::OnBoard;

// Names of the hooked steps in call order, each followed by a space, which is why the expected
// strings end in one.
std::string g_trace;

// Has the signature of the receiver hook; the message is left unused, so the tests compare which
// steps ran and in what order, not what they were given.
void Record(const char* name, const OS_Message* /*msg*/) {
    g_trace += name;
    g_trace += ' ';
}

// Sends one message with body byte 0 = `byte0` to the handler.
void Send(uint16_t number, uint8_t byte0 = 0) {
    // The handler is given only the header's address, so the body has to lie directly behind it in
    // one object. Zero initialisation leaves the other seven body bytes at 0.
    struct {
        OS_Message header;
        uint8_t body[8];
    } m{};
    // The size counts header and body together.
    m.header = OS_Message{sizeof m, number, OS_MSG_KIND_QUEUED};
    m.body[0] = byte0;
    CP_TaskHandleMessage(&m.header);
}

// The event numbers posted to the "PERS task" since the last call.
std::vector<uint16_t> PersEvents() {
    // Taking the messages empties the queue, so a second call returns only what was posted in
    // between.
    std::vector<uint16_t> numbers;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) { numbers.push_back(msg->number); });
    return numbers;
}

// Puts a case at a known CP state with an empty trace. The queue is drained last, so that events
// left by an earlier case or posted during the state change are not counted. Call phase and radio
// mode are not touched here; tests that change them restore them themselves. The hook stays
// installed until a test sets it to nullptr.
void Reset(uint32_t state) {
    g_trace.clear();
    CP_SetReceiverHook(Record);
    CP_SetCpState(state);
    PersEvents();
}

// Ignoring means three things here: the state stays, no hooked step runs and nothing is posted to
// the "PERS task".
TEST(CpTask, Ignored1849InEveryState) {
    const auto r = OnBoard([] {
        for (uint32_t state : {0u, 1u, 2u, 3u, 4u}) {
            Reset(state);
            Send(0x1849);
            EXPECT_EQ(CP_GetCpState(), state);
            EXPECT_EQ(g_trace, "");
            EXPECT_TRUE(PersEvents().empty());
        }
        CP_SetReceiverHook(nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CpTask, Shutdown) {
    struct Case {
        uint32_t state;
        uint8_t byte0;
        const char* trace;
    };
    // State 1 has nothing to stop, so its trace is empty, yet the event 0x0C3A is still posted. In
    // state 2 the stop steps are the same for byte 0 and 1. A request in state 4 runs them and
    // posts the event again.
    const Case cases[] = {
        {1, 1, ""},
        {2, 0, "DSP_StopAudioController DSP_StopAudioFeatureTimers DSP_AudioFeaturesShutdownStep RXSTAT_Stop "},
        {2, 1, "DSP_StopAudioController DSP_StopAudioFeatureTimers DSP_AudioFeaturesShutdownStep RXSTAT_Stop "},
        {4, 1, "DSP_StopAudioController DSP_StopAudioFeatureTimers DSP_AudioFeaturesShutdownStep RXSTAT_Stop "},
    };
    const auto r = OnBoard([&] {
        for (const Case& c : cases) {
            Reset(c.state);
            Send(0x184D, c.byte0);
            EXPECT_EQ(g_trace, c.trace) << c.state;
            EXPECT_EQ(PersEvents(), std::vector<uint16_t>{0x0C3A}) << c.state;
            EXPECT_EQ(CP_GetCpState(), CP_STATE_SHUTDOWN);
            Send(0x1837);  // nothing leaves state 4
            EXPECT_EQ(CP_GetCpState(), CP_STATE_SHUTDOWN);
        }
        CP_SetReceiverHook(nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

// In state 0 the start request is reported and dropped; the same number in state 2 is a fatal
// stop, see FatalStops.
TEST(CpTask, RoutedMessageBeforeInitIsReported) {
    const auto r = OnBoard([] {
        Reset(0);
        Send(0x1837);
        EXPECT_TRUE(drvtest::Reported(CP_ERR_NOT_STARTED));
        EXPECT_EQ(CP_GetCpState(), 0u);
        EXPECT_EQ(g_trace, "");
        CP_SetReceiverHook(nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CpTask, InitSetsState1AndRunsItsStepsInOrder) {
    const auto r = dsptest::OnDsp([] {
        Reset(0);
        // The RF start is off only around the init call and is switched back on at once, so that
        // the setting does not reach later code.
        CP_SetRfStartForTest(false);
        CP_TaskInit();
        CP_SetRfStartForTest(true);
        EXPECT_EQ(CP_GetCpState(), CP_STATE_WAIT_START);
        // The whole string is compared, so an additional hooked step fails the test just as a
        // changed order does.
        EXPECT_EQ(g_trace,
                  "RXSTAT_Init CP_InitAudioSupply CP_InitAudioLevels CP_InitClientRequestSets "
                  "PERS_InitEventService ");
        CP_SetReceiverHook(nullptr);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

TEST(CpTask, StartRunsTheModulesInOrder) {
    // The start reads the DSP settings from the store: a boot with the DSP.
    const auto r = dsptest::OnDsp([] {
        rftest::NoDatabases();
        rftest::Db0(1).Load();  // the RF tracker reads its hold time
        Reset(1);
        Send(0x1809);  // dropped while waiting for the start
        EXPECT_EQ(g_trace, "");
        // 0x1837 leads from state 1 to the operating state, 0x1859 further down to the MPT state;
        // the later 0x105C then shows a different front-end start for each.
        Send(0x1837, 1);
        EXPECT_EQ(CP_GetCpState(), CP_STATE_OPERATING);
        EXPECT_EQ(g_trace,
                  "OTAP_LoadEnable DSP_ArmAudioFeatureTimers "
                  "DMR_StartConventionalServices IOTXRX_StartControlModules "
                  "PERS_StartAppModule CP_InitAudioProfiles "
                  "PERS_StartAppDispatcher CP_SamplerInit ");
        EXPECT_FALSE(CP_ScanIsActive());  // the scan support started the scan machine, idle
        g_trace.clear();
        Send(0x105C);  // the start flag chooses the front-end start
        EXPECT_EQ(g_trace, "IOTXRX_FrontEndStartA ");

        Reset(1);
        Send(0x1859, 0);
        EXPECT_EQ(CP_GetCpState(), CP_STATE_MPT);
        // rfind with position 0 can match only at the beginning, so this pins the first two steps
        // and leaves the rest of the MPT start open.
        EXPECT_EQ(g_trace.rfind("MPT_ResetModules OTAP_LoadEnable ", 0), 0u) << g_trace;
        g_trace.clear();
        Send(0x105C);
        EXPECT_EQ(g_trace, "IOTXRX_FrontEndStartB ");
        CP_SetReceiverHook(nullptr);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpTask, RoutingByState) {
    struct Case {
        uint32_t state;
        uint16_t number;
        const char* trace;
        uint16_t pers_event;  // 0: none
    };
    // The same number can take different ways: 0x0801 is answered with event 0x0C04 in state 2 but
    // handed to the MPT receiver in state 3, and 0x1805 in state 1 yields 0x0C06 in place of the
    // receiver call. Rows with an empty trace and event 0 still check something: the number is
    // known to that router, as an unknown one would stop the system.
    const Case cases[] = {
        {1, 0x1805, "", 0x0C06},
        {2, 0x1805, "IOTXRX_OnRequest1805 ", 0},
        {3, 0x1805, "IOTXRX_OnRequest1805 ", 0},
        {2, 0x101E, "", 0},
        {3, 0x1001, "", 0},
        {3, 0x1015, "", 0},
        {2, 0x0801, "", 0x0C04},
        {3, 0x0801, "MPT_OnHwEvent0801 ", 0},
        {3, 0x0804, "", 0x0C47},
        {2, 0x1016, "", 0},  // no key check waits
        {2, 0x1825, "", 0},  // the scan support's own route
        {2, 0x1802, "PERS_SetEventPair DMR_OnRequest1802 ", 0},
        {3, 0x1857, "TRK_OnMessage1857B ", 0},
        {1, 0x1832, "CP_HandleVolumeRequest ", 0},
        {2, 0x18F0, "EVT_CpHold ", 0},  // a stun mode change
        {3, 0x18F1, "EVT_CpRelease ", 0},
        {2, 0x102F, "", 0},  // no trunked call
    };
    const auto r = OnBoard([&] {
        for (const Case& c : cases) {
            Reset(c.state);
            Send(c.number);
            EXPECT_EQ(g_trace, c.trace) << std::hex << c.number << " state " << c.state;
            // For event 0 the expected list is empty, so a row also fails when something
            // unexpected is posted.
            const std::vector<uint16_t> want =
                c.pers_event != 0 ? std::vector<uint16_t>{c.pers_event} : std::vector<uint16_t>{};
            EXPECT_EQ(PersEvents(), want) << std::hex << c.number << " state " << c.state;
        }
        CP_SetReceiverHook(nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CpTask, TrunkedCallMessageOnlyInCallPhase2) {
    const auto r = OnBoard([] {
        for (uint32_t state : {2u, 3u}) {
            // The trace is not cleared between the two sends. A single name at the end therefore
            // shows that one of them was routed and the other dropped.
            Reset(state);
            TRK_SetCallPhaseForTest(2);
            Send(0x102F);
            TRK_SetCallPhaseForTest(1);
            Send(0x102F);
            EXPECT_EQ(g_trace, "TRK_OnCallMessage102F ") << state;
        }
        // Reset does not cover the call phase, so it is put back by hand.
        TRK_SetCallPhaseForTest(0);
        CP_SetReceiverHook(nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

// Two requests are sent per mode. 0x180A reaches the DMR sender in mode 3 and is refused with
// 0x0C0A in modes 0 and 2. 0x180E sets the path A tone in modes 0 and 3 and does nothing in mode
// 2.
TEST(CpTask, SendRequestFollowsTheRadioMode) {
    const auto r = OnBoard([] {
        for (uint32_t mode : {0u, 2u, 3u}) {
            Reset(2);
            CP_RadioModeResetForTest();
            CP_ModifyRadioModeRecord()->mode = mode;
            // A send the FFSK link refuses at once answers 0x0C0A.
            uint8_t send[56] = {};
            *reinterpret_cast<OS_Message*>(send) = OS_Message{sizeof send, 0x180A, OS_MSG_KIND_QUEUED};
            // This index counts from the start of the message, header included, unlike byte0 of
            // Send, which counts from the body.
            send[19] = 1;
            CP_TaskHandleMessage(reinterpret_cast<OS_Message*>(send));
            Send(0x180E);
            EXPECT_EQ(g_trace, mode == 3   ? "DMR_SendRequest CP_SetPathATone "
                               : mode == 2 ? ""
                                           : "CP_SetPathATone ");
            EXPECT_EQ(PersEvents(), mode == 3 ? std::vector<uint16_t>{} : std::vector<uint16_t>{0x0C0A});
        }
        CP_RadioModeResetForTest();
        CP_SetReceiverHook(nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

// Numbers outside the active router's vocabulary stop the system, naming
// the number.
TEST(CpTask, FatalStops) {
    struct Case {
        uint32_t state;
        uint16_t number;
    };
    // Being fatal depends on the state, not on the number alone: 0x1837 is the normal start in
    // state 1 and has no effect in state 4, and 0x1809 is silently dropped in state 1.
    const Case cases[] = {
        {2, 0x1837},  // a second start request
        {3, 0x1809},  // known only to the operating router
        {2, 0x0C00}, {3, 0x0C05}, {2, 0x2000}, {2, 0x0805}, {2, 0x1077}, {3, 0x1856},
    };
    for (const Case& c : cases) {
        // A stop ends the board run, so each number needs a run of its own; the other tables can
        // loop inside one.
        const auto r = OnBoard([&] {
            Reset(c.state);
            Send(c.number);
            ADD_FAILURE() << "no stop";
        });
        EXPECT_TRUE(r.fatal) << std::hex << c.number;
        // The stop code is the message number itself, with info 0, so the rejected message can be
        // read from the stop.
        EXPECT_EQ(r.code, c.number);
        EXPECT_EQ(r.info, 0u);
    }
    // Cleared out here because the stopped bodies never get to a line after Send.
    CP_SetReceiverHook(nullptr);
}

}  // namespace
