// The "CP task" core: the numbers served before the state check, the start
// and its module order, the shutdown request, routing by CP state and the
// fatal stops for numbers outside the active router.
#include "callproc/core/cp_task.h"

#include <gtest/gtest.h>

#include "otap/otap_control.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/scan/cp_scan_machine.h"
#include "drivers/audio_paths.h"
#include "dmr_tier3/pdu/t3_lc.h"

#include "callproc/core/cp_channel_activation.h"
#include "callproc/core/cp_patterns.h"
#include "callproc/core/cp_radio_mode.h"
#include "callproc/core/cp_state.h"
#include "callproc/transmit/tx_machine.h"
#include "callproc/transmit/tx_user.h"
#include "maintenance/sicctm_cp.h"
#include "maintenance/cctm_async.h"
#include "drivers/audio_route.h"
#include "mpt1327/link/mpt_chanops.h"
#include "mpt1327/link/mpt_modem_tx.h"
#include "mpt1327/link/mpt_tune.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "pers/pers_rxgate.h"
#include "radio_hw/rf_cal.h"
#include "radio_hw/rh_services.h"
#include "signalling/codeword/sig_owner.h"
#include "system/be_bytes.h"
#include "system/os_time.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/mpt1327/mpt_task_threads.h"
#include "tests/radio_hw/dsp_support.h"
#include "tests/radio_hw/rf_support.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_paced.h"

namespace cp_task_test {

namespace {

using drvtest::OnBoard;

std::string g_trace;

void Record(const char* name, const OS_Message* /*msg*/) {
    g_trace += name;
    g_trace += ' ';
}

// Sends one message with the given body bytes to the handler.
void SendBody(uint16_t number, std::initializer_list<uint8_t> body) {
    struct {
        OS_Message header;
        uint8_t body[8];
    } m{};
    m.header = OS_Message{sizeof m, number, OS_MSG_KIND_QUEUED};
    std::copy(body.begin(), body.end(), m.body);
    CP_TaskHandleMessage(&m.header);
}

// Sends one message with body byte 0 = `byte0` to the handler.
void Send(uint16_t number, uint8_t byte0 = 0) { SendBody(number, {byte0}); }

// Sends a message without a body.
void SendBare(uint16_t number) {
    OS_Message m{sizeof(OS_Message), number, OS_MSG_KIND_QUEUED};
    CP_TaskHandleMessage(&m);
}

// ---- the MPT1327 modem transmitter, claimed, with call processing's
// transmit state code chosen by the test (4 idle, 2 on, 1 going off); the
// statuses its completions were called with

std::vector<uint8_t> g_tx_done;
uint32_t g_tx_code = 4;
void TxDone(uint8_t status) { g_tx_done.push_back(status); }
const MPT_TxCpCalls kTxCalls = {[] { return g_tx_code; }, [] { return uint8_t{0}; },
                                [](const CP_TxRequestRecord*) {}};

void StartTx() {
    MPT_TxReset();
    SIG_OwnerResetForTest();
    MPT_TxSetCpCallsForTest(&kTxCalls);
    MPT_TxClaimChannel();
    g_tx_done.clear();
    g_tx_code = 4;
}

void EndTx() {
    MPT_TxAbort();
    MPT_TxReleaseChannel();
    MPT_TxSetCpCallsForTest(nullptr);
    drvtest::TakeMessages(OS_TASK_CP, [](OS_Message*) {});  // its leftover posts
    g_tx_done.clear();
}

// A transmission (words) or key change (none) as the "MPT task" posts it,
// handed to the "CP task"'s router.
void TxRequest(uint8_t slot_timed, uint8_t dekey_after, uint16_t words, uint32_t age_ms) {
    MPT_ModemTxRequest m{};
    m.header = OS_Message{static_cast<uint16_t>(sizeof m), MPT_MSG_MODEM_TX, OS_MSG_KIND_QUEUED};
    m.slotTimed = slot_timed;
    m.dekeyAfter = dekey_after;
    m.done = &TxDone;
    m.count = words;
    for (uint16_t i = 0; i < words; ++i) m.words[i] = static_cast<uint16_t>(0x1000 + i);
    m.codewordTime = static_cast<uint32_t>(OS_GetTimeMs()) - age_ms;
    CP_TaskHandleMessage(&m.header);
}

// The trace with the values each receiver was handed: "Name(a,b) ".
void RecordValues(const char* name, const OS_Message* /*msg*/) {
    g_trace += name;
    g_trace += "(" + std::to_string(STANDIN_Value(0)) + "," + std::to_string(STANDIN_Value(1)) + ") ";
}

// The event numbers posted to the "PERS task" since the last call.
std::vector<uint16_t> PersEvents() {
    std::vector<uint16_t> numbers;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) { numbers.push_back(msg->number); });
    return numbers;
}

void Reset(uint32_t state) {
    g_trace.clear();
    MPT_ChanReset();
    MPT_LendReset();
    STANDIN_SetHook(Record);
    CP_SetCpState(state);
    PersEvents();
}

TEST(CpTask, Ignored1849InEveryState) {
    const auto r = OnBoard([] {
        for (uint32_t state : {0u, 1u, 2u, 3u, 4u}) {
            Reset(state);
            Send(0x1849);
            EXPECT_EQ(CP_GetCpState(), state);
            EXPECT_EQ(g_trace, "");
            EXPECT_TRUE(PersEvents().empty());
        }
        STANDIN_SetHook(nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

// Body byte 0 non-zero also resets the signalling overrides, after the stops
// and never in state 1.
TEST(CpTask, Shutdown) {
    struct Case {
        uint32_t state;
        uint8_t byte0;
        const char* trace;
        bool override_kept;
    };
    const Case cases[] = {
        {1, 1, "", true},
        {2, 0, "DSP_StopAudioFeatureTimers ", true},
        {2, 1, "DSP_StopAudioFeatureTimers ", false},
        {4, 1, "DSP_StopAudioFeatureTimers ", false},
    };
    const auto r = OnBoard([&] {
        for (const Case& c : cases) {
            Reset(c.state);
            CP_ChannelActivationResetForTest();  // every override entry free
            const CP_SignallingOverride entry{42, 1, 2, 3, 4};
            ASSERT_TRUE(CP_SetSignallingOverride(42, &entry));
            Send(0x184D, c.byte0);
            EXPECT_EQ(g_trace, c.trace) << c.state;
            EXPECT_EQ(CP_GetSignallingOverride(42, nullptr), c.override_kept)
                << c.state << " byte 0 " << int(c.byte0);
            EXPECT_EQ(PersEvents(), std::vector<uint16_t>{0x0C3A}) << c.state;
            EXPECT_EQ(CP_GetCpState(), CP_STATE_SHUTDOWN);
            Send(0x1837);  // nothing leaves state 4
            EXPECT_EQ(CP_GetCpState(), CP_STATE_SHUTDOWN);
        }
        STANDIN_SetHook(nullptr);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpTask, RoutedMessageBeforeInitIsReported) {
    const auto r = OnBoard([] {
        Reset(0);
        Send(0x1837);
        EXPECT_TRUE(drvtest::Reported(CP_ERR_NOT_STARTED));
        EXPECT_EQ(CP_GetCpState(), 0u);
        EXPECT_EQ(g_trace, "");
        STANDIN_SetHook(nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CpTask, InitSetsState1AndRunsItsStepsInOrder) {
    const auto r = dsptest::OnDsp([] {
        Reset(0);
        CP_SetRfStartForTest(false);
        PERS_RxGateResetForTest();
        RXSTAT_DestroyStats();
        CP_TaskInit();
        CP_SetRfStartForTest(true);
        EXPECT_EQ(CP_GetCpState(), CP_STATE_WAIT_START);
        EXPECT_EQ(g_trace, "");
        EXPECT_EQ(RXSTAT_SignalCount(), 8u);  // the receiver status signals are set up
        EXPECT_EQ(PERS_RxGateGetStateForTest()->events[8], 1u);  // the receive-audio gate's start
        STANDIN_SetHook(nullptr);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

TEST(CpTask, StartRunsTheModulesInOrder) {
    // The start reads the DSP settings from the store: a boot with the DSP.
    const auto r = dsptest::OnDsp([] {
        rftest::NoDatabases();
        rftest::Db0(1).Load();  // the RF tracker reads its hold time
        // The modules the start reaches as after power-on: the start checks
        // that no alert pattern is running (pattern records an earlier test
        // left, on an earlier boot's heap, are forgotten), and a transceiver
        // controller or radio user left running would open the radio user
        // at the protocol's start, before its channel table exists.
        CP_PatternsResetForTest();
        IOTXRX_ControllerResetForTest();
        CP_TxUserResetForTest();
        Reset(1);
        Send(0x1809);  // dropped while waiting for the start
        EXPECT_EQ(g_trace, "");
        Send(0x1837, 1);
        EXPECT_EQ(CP_GetCpState(), CP_STATE_OPERATING);
        EXPECT_EQ(OTAP_GetEnable(), 0u) << "the enable was loaded: off in the default configuration";
        EXPECT_EQ(g_trace,
                  "DSP_ArmAudioFeatureTimers "
                  "IOTXRX_StartControlModules "  // the DMR services' registration
                  "PERS_StartAppModule ");
        // Last step: the stored deviation table goes back without a
        // measurement, and 0x0C36 answers the "PERS task".
        // Before it, the CP mode's sequence announces its levels (0x0C43).
        std::vector<uint8_t> answers;
        uint32_t levels = 0;
        drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) {
            if (msg->number == 0x0C36) answers.push_back(reinterpret_cast<const uint8_t*>(msg)[8]);
            if (msg->number == 0x0C43) ++levels;
        });
        EXPECT_EQ(levels, 1u);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], RFCAL_LevelDefaultsInUse() ? 0 : 1);
        EXPECT_FALSE(CP_ScanIsActive());  // the scan support started the scan machine, idle
        g_trace.clear();
        Send(0x105C);  // the start flag chooses the front-end start
        EXPECT_EQ(g_trace, "IOTXRX_FrontEndStartA ");

        Reset(1);
        MPT_ChanRegister(5, 3, 0);  // a tune request kept
        Send(0x1859, 0);
        EXPECT_EQ(CP_GetCpState(), CP_STATE_MPT);
        // The stack's module resets run before the modules start (none of
        // them records itself any more: the channel record shows them).
        EXPECT_EQ(g_trace.rfind("DSP_ArmAudioFeatureTimers ", 0), 0u) << g_trace;
        EXPECT_EQ(MPT_ChanGetInfoForTest().channel, 0) << "the link modules' rows ran too";
        EXPECT_EQ(MPT_ChanGetInfoForTest().tune_flag, 1);
        g_trace.clear();
        Send(0x105C);
        EXPECT_EQ(g_trace, "IOTXRX_FrontEndStartB ");
        EXPECT_EQ(CCTM_IsTestModeAudio(), 0u);

        // The test start puts the test console in test mode.
        Reset(1);
        Send(0x1838, 0);
        EXPECT_EQ(CP_GetCpState(), CP_STATE_OPERATING);
        EXPECT_EQ(CCTM_IsTestModeAudio(), 1u);
        CCTM_SetTestModeForTest(0);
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
    const Case cases[] = {
        {1, 0x1805, "", 0x0C06},
        {2, 0x1805, "IOTXRX_OnRequest1805 ", 0},
        {3, 0x1805, "IOTXRX_OnRequest1805 ", 0},
        {2, 0x101E, "", 0},
        {3, 0x1001, "", 0},
        {3, 0x1015, "", 0},
        {2, 0x0801, "", 0x0C04},
        {3, 0x0801, "", 0x0C04},  // a raised hardware condition, front-end flag clear
        {3, 0x0802, "", 0},
        {3, 0x0804, "", 0x0C47},
        {2, 0x1016, "", 0},  // no key check waits
        {2, 0x1825, "", 0},  // the scan support's own route
        {2, 0x1802, "DMR_OnRequest1802 ", 0},
        {3, 0x1857, "TRK_OnMessage1857B ", 0},
        {1, 0x1833, "", 0},  // posted to the DMR services
        {2, 0x18F0, "EVT_CpHold ", 0},  // a stun mode change
        {3, 0x18F1, "EVT_CpRelease ", 0},
        {2, 0x102F, "", 0},  // no trunked call
        {3, 0x1030, "", 0},  // paced signalling not enabled: no end marker
        // numbers whose receivers are built (least forms) go to them
        {2, 0x102C, "SICCTM_CpCommand102C ", 0},
        {3, 0x105F, "", 0x0C48},  // the modem data link's turn timer without a turn: status 3 (turn ended)
        {3, 0x1842, "", 0x0C44},  // the CP mode's sequence: a stop while idle is refused
        {2, 0x183F, "IO_CodecRequest183F ", 0},
        {3, 0x185B, "", 0},  // the channel given back: the lending semaphore posted
        {2, 0x180D, "IOTXRX_OnRequest180D ", 0},
    };
    const auto r = OnBoard([&] {
        IOTXRX_SetFrontEndFlagForTest(0);  // raised hardware conditions go out at once
        CP_AudioArbitrationResetForTest();  // an earlier boot's start left it initialised
        for (const Case& c : cases) {
            Reset(c.state);
            Send(c.number);
            EXPECT_EQ(g_trace, c.trace) << std::hex << c.number << " state " << c.state;
            const std::vector<uint16_t> want =
                c.pers_event != 0 ? std::vector<uint16_t>{c.pers_event} : std::vector<uint16_t>{};
            EXPECT_EQ(PersEvents(), want) << std::hex << c.number << " state " << c.state;
        }
        IOTXRX_SetFrontEndFlagForTest(1);
        STANDIN_SetHook(nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

void PacedEnd(uint32_t) {}

// 0x102F is the paced signalling's request: the block keeps its callbacks
// (whether or not the network enables the feature) only in call phase 2.
TEST(CpTask, TrunkedCallMessageOnlyInCallPhase2) {
    const auto r = OnBoard([] {
        for (uint32_t state : {2u, 3u}) {
            for (uint32_t phase : {1u, 2u}) {
                Reset(state);
                TRK_ClearPacedSignalling();
                TRK_SetCallPhase(phase);
                TRK_SignalRequest request;
                TRK_BuildSignalRequest(&request, '5', nullptr, PacedEnd);
                CP_TaskHandleMessage(&request.header);
                EXPECT_EQ(TRK_GetPacedSignalling()->end, phase == 2 ? PacedEnd : nullptr) << state;
                EXPECT_EQ(g_trace, "") << state;
            }
        }
        TRK_SetCallPhase(0);
        TRK_ClearPacedSignalling();
        STANDIN_SetHook(nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

// A path-A configuration sends its client's parameters to the DSP: a boot
// with the DSP.
TEST(CpTask, SendRequestFollowsTheRadioMode) {
    const auto r = dsptest::OnDsp([] {
        for (uint32_t mode : {0u, 2u, 3u}) {
            Reset(2);
            CP_RadioModeResetForTest();
            CP_ModifyRadioModeRecord()->mode = mode;
            // A send the FFSK link refuses at once answers 0x0C0A.
            uint8_t send[56] = {};
            *reinterpret_cast<OS_Message*>(send) = OS_Message{sizeof send, 0x180A, OS_MSG_KIND_QUEUED};
            send[19] = 1;
            CP_TaskHandleMessage(reinterpret_cast<OS_Message*>(send));
            // A path A tone: ignored in radio mode 2.
            PERS_AudioPathsReset();
            SendBody(0x180E, {5, 0, 0, 0});
            EXPECT_EQ(PERS_GetAudioPathAMode(), mode == 2 ? 0u : 1u) << mode;
            EXPECT_EQ(g_trace, "");
            // In mode 3 the DMR data service takes the send (its answers are
            // its own tests', none with the FFSK link's refusal mask); else
            // the FFSK link refuses it with 0x400 (CP_TXERR_REFUSED) at +12.
            using Answer = std::pair<uint16_t, uint32_t>;
            std::vector<Answer> answers;
            drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) {
                const auto* b = reinterpret_cast<const uint8_t*>(msg);
                answers.emplace_back(msg->number, msg->length >= 16 ? be::Get32(b + 12) : 0);
            });
            const Answer refused{0x0C0A, 0x400};
            if (mode != 3) {
                EXPECT_EQ(answers, std::vector<Answer>{refused}) << mode;
            } else {
                EXPECT_EQ(std::count(answers.begin(), answers.end(), refused), 0) << mode;
            }
        }
        CP_RadioModeResetForTest();
        STANDIN_SetHook(nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

// 0x1000 in MPT1327 operation: after the transmit machine's reset, a
// transceiver that is not ready fails the tune (0x104C to the "MPT task"),
// wakes it and ends a transmission; a ready one hands the transmitter state
// on with the front-end flag set, else ends the transmission and tells the
// application (0x0C04). The transmission here waits for its dekey.
TEST(CpTask, MptStartSequence) {
    struct Case {
        uint8_t ready;
        uint8_t front_end;
        bool ended;           // the transmission ended (aborted)
        uint16_t pers_event;  // 0: none
        bool tune_failed;     // 0x104C to the "MPT task"
    };
    const Case cases[] = {
        {1, 1, false, 0, false},
        {1, 0, true, 0x0C04, false},
        {0, 1, true, 0, true},
        {0, 0, true, 0, true},
    };
    // The body runs as the "CP task": the failed tune's completion belongs
    // to it, and the tuning path stops any other caller.
    const auto r = OnBoard([&] { mpttest::RunAsTask(OS_TASK_CP, [&] {
        boardstart::InitTaskQueue(OS_TASK_MPT);
        for (const Case& c : cases) {
            Reset(CP_STATE_MPT);
            CP_TxMachineResetForTest();  // the machine's step done is not expected here
            StartTx();
            g_tx_code = 2;
            TxRequest(0, 1, 0, 0);
            ASSERT_EQ(MPT_TxGetState(), MPT_TXS_WAIT_DEKEY);
            RXSTAT_SetSignalFlagForTest(c.ready);
            IOTXRX_SetFrontEndFlagForTest(c.front_end);
            Send(0x1000);
            EXPECT_EQ(g_trace, "");
            EXPECT_EQ(g_tx_done, c.ended ? std::vector<uint8_t>{MPT_TX_DONE | MPT_TX_ABORTED} : std::vector<uint8_t>{});
            EXPECT_EQ(MPT_TxGetState(), c.ended ? MPT_TXS_IDLE : MPT_TXS_WAIT_DEKEY);
            const std::vector<uint16_t> want =
                c.pers_event != 0 ? std::vector<uint16_t>{c.pers_event} : std::vector<uint16_t>{};
            EXPECT_EQ(PersEvents(), want);
            std::vector<uint16_t> mpt;
            drvtest::TakeMessages(OS_TASK_MPT, [&](OS_Message* m) { mpt.push_back(m->number); });
            EXPECT_EQ(mpt, c.tune_failed ? std::vector<uint16_t>{MPT_MSG_TUNE_FAILED} : std::vector<uint16_t>{});
            EndTx();
        }
        RXSTAT_SetSignalFlagForTest(1);
        IOTXRX_SetFrontEndFlagForTest(1);
        STANDIN_SetHook(nullptr);
    }, 10); });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The MPT1327 link messages of the "CP task" reach the modem transmitter,
// the modem receive path and the lending.
TEST(CpTask, MptLinkRouting) {
    // The delayed calls and the modem need the DSP: a boot with it.
    const auto r = dsptest::OnDsp([&] {
        boardstart::InitTaskQueue(OS_TASK_MPT);
        Reset(CP_STATE_MPT);
        StartTx();
        // 0x104D: a dekey with the transmitter off finishes at once.
        TxRequest(0, 1, 0, 0);
        EXPECT_EQ(g_tx_done, std::vector<uint8_t>{MPT_TX_DONE});
        // 0x104F: a dekey asked with the transmitter on finishes when it
        // has gone off.
        g_tx_done.clear();
        g_tx_code = 2;
        TxRequest(0, 1, 0, 0);
        EXPECT_TRUE(g_tx_done.empty());
        g_tx_code = 1;
        SendBare(MPT_MSG_TX_STATE);
        EXPECT_EQ(g_tx_done, std::vector<uint8_t>{MPT_TX_DONE});
        // 0x1051: the end of the words finishes a key request that waits
        // for the transmitter.
        g_tx_done.clear();
        g_tx_code = 4;
        TxRequest(0, 0, 0, 0);
        EXPECT_EQ(MPT_TxGetState(), MPT_TXS_WAIT_TX);
        SendBare(MPT_MSG_TX_WORDS_DONE);
        EXPECT_EQ(g_tx_done, std::vector<uint8_t>{MPT_TX_DONE});
        EXPECT_EQ(MPT_TxGetState(), MPT_TXS_IDLE);
        // 0x104E: the end of the slot delay asks for the transmitter.
        TxRequest(1, 1, 8, 0);
        EXPECT_EQ(MPT_TxGetState(), MPT_TXS_SLOT_DELAY);
        SendBare(MPT_MSG_TX_SLOT_DUE);
        EXPECT_EQ(MPT_TxGetState(), MPT_TXS_WAIT_TX);
        EndTx();
        // 0x1058: the modem receive set-up reaches the audio routing.
        IO_AudioRequestClient(4);
        MPT_ModemRxOnMessage rx{};
        rx.header = OS_Message{static_cast<uint16_t>(sizeof rx), MPT_MSG_MODEM_RX_ON, OS_MSG_KIND_QUEUED};
        const uint16_t params[10] = {1500, 1, 0xC4D7, 0xC4D7, 0, 0x1333, 0x2000, 0, 1, 0};
        std::memcpy(rx.params, params, sizeof params);
        CP_TaskHandleMessage(&rx.header);
        EXPECT_EQ(IO_AudioGetModemPath(), 1u) << "receiving";
        // 0x1050: a modem event while loading (the transmitter came on too
        // late for the slot) starts the sending.
        StartTx();
        TxRequest(1, 1, 8, 12);
        EXPECT_EQ(MPT_TxGetState(), MPT_TXS_WAIT_TX);
        OS_SleepMs(25);
        g_tx_code = 2;
        MPT_TxStart();
        EXPECT_EQ(MPT_TxGetState(), MPT_TXS_LOADING);
        SendBare(MPT_MSG_TX_MODEM_EVENT);
        EXPECT_EQ(MPT_TxGetState(), MPT_TXS_SENDING);
        EndTx();

        // The lending's messages.
        struct Case {
            uint16_t number;
            uint8_t byte0;
            std::vector<uint16_t> pers;
            std::vector<uint16_t> mpt;
        };
        const Case cases[] = {
            {0x1049, 2, {MPT_EVT_LEND_STATUS}, {}},  // the lending result to the application
            {0x1049, 5, {MPT_EVT_LEND_STATUS}, {}},
            {0x185A, 0, {}, {MPT_MSG_LEND_REQUEST}},  // a lending request to the "MPT task"
        };
        for (const Case& c : cases) {
            Reset(CP_STATE_MPT);
            Send(c.number, c.byte0);
            EXPECT_EQ(g_trace, "") << std::hex << c.number;
            EXPECT_EQ(PersEvents(), c.pers) << std::hex << c.number;
            std::vector<uint16_t> mpt;
            drvtest::TakeMessages(OS_TASK_MPT, [&](OS_Message* m) { mpt.push_back(m->number); });
            EXPECT_EQ(mpt, c.mpt) << std::hex << c.number;
        }
        STANDIN_SetHook(nullptr);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The receivers that take body fields get them decoded: bytes, the 32-bit
// body word 0 (0x1833 compares it with 1), its low 16 bits for 0x1847.
TEST(CpTask, ReceiversGetTheirBodyFields) {
    struct Case {
        uint32_t state;
        uint16_t number;
        std::initializer_list<uint8_t> body;
        const char* trace;
        bool posted = false;  // the receiver posts its work to the "CP task"
    };
    // Body word 0 as the bytes of a native 32-bit word.
    auto word = [](uint32_t w) {
        uint8_t b[4];
        std::memcpy(b, &w, 4);
        return std::vector<uint8_t>(b, b + 4);
    };
    const auto w1 = word(1), w257 = word(257), w0x12345 = word(0x12345);
    const Case cases[] = {
        {2, 0x1802, {5, 9}, "DMR_OnRequest1802(5,0) "},
        {3, 0x1802, {1, 0}, "DMR_OnRequest1802(1,0) "},
        // Tier III's text hook set or cleared (nothing traced: the hook is
        // Tier III's own; CpTask.TextHookFollowsBodyWord0 checks it).
        {1, 0x1833, {w1[0], w1[1], w1[2], w1[3]}, "", true},
        {2, 0x1833, {w257[0], w257[1], w257[2], w257[3]}, "", true},  // low byte 1, word not 1
        // the modem data link's start: body word 0 names no device
        {3, 0x1851, {w0x12345[0], w0x12345[1], w0x12345[2], w0x12345[3]}, ""},
    };
    const auto r = OnBoard([&] {
        for (const Case& c : cases) {
            Reset(c.state);
            STANDIN_SetHook(RecordValues);
            SendBody(c.number, c.body);
            if (c.posted) {
                EXPECT_EQ(g_trace, "") << std::hex << c.number;
                drvtest::RunCalls(OS_TASK_CP);
            }
            EXPECT_EQ(g_trace, c.trace) << std::hex << c.number;
            if (c.number == 0x1802) {  // the receive-audio gate's pair
                EXPECT_EQ(PERS_RxGateGetStateForTest()->pair_a, *c.body.begin());
                EXPECT_EQ(PERS_RxGateGetStateForTest()->pair_b, *(c.body.begin() + 1));
            }
        }
        STANDIN_SetHook(nullptr);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// 0x1833 sets Tier III's text hook when body word 0 is 1 and clears it
// otherwise (257: low byte 1, word not 1): a GPS-information LC offered
// afterwards makes a record for the "PERS task" (0x1432) only while set.
TEST(CpTask, TextHookFollowsBodyWord0) {
    const auto r = OnBoard([] {
        const uint8_t gps[T3_LC_BYTES] = {0x08, 0, 0, 0, 0, 0xC8, 0, 0, 0x64};
        const struct {
            uint32_t state;
            uint32_t word;
            uint32_t records;
        } cases[] = {{1, 1, 1}, {2, 257, 0}};
        for (const auto& c : cases) {
            Reset(c.state);
            uint8_t b[4];
            std::memcpy(b, &c.word, 4);
            SendBody(0x1833, {b[0], b[1], b[2], b[3]});
            drvtest::RunCalls(OS_TASK_CP);
            drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
            T3_OnEmbeddedLc(gps);
            uint32_t n = 0;
            drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) { n += m->number == 0x1432 ? 1 : 0; });
            EXPECT_EQ(n, c.records) << c.word;
        }
        T3_SetLocTextSender(nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

// The test entry of 0x1834 carries on outside test mode (after its report),
// sets its flag and requests channel 0: the channel activation answers the
// request once (to the "PERS task", or to the scan).
TEST(CpTask, TestEntry1834) {
    const auto r = OnBoard([] {
        for (uint32_t test_mode : {0u, 1u}) {
            Reset(2);
            SICCTM_CpResetForTest();
            CCTM_SetTestModeForTest(test_mode);
            drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
            const unsigned before = SYSERR_RecentCount();
            Send(0x1834);
            const bool reported = SYSERR_RecentCount() >= before + 1 &&
                                  SYSERR_RecentAt(before)->code == SICCTM_ERR_TEST_CHECK;
            EXPECT_EQ(reported, test_mode == 0);
            EXPECT_EQ(SICCTM_CpTestFlag(), 1u);
            // The answer goes to the "PERS task", or back to the "CP task"
            // while the scan holds the activation.
            std::vector<uint16_t> answers;
            drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
                if (m->number == CP_EVT_CHANNEL_ACCEPTED || m->number == CP_EVT_CHANNEL_REFUSED) {
                    answers.push_back(m->number);
                }
            });
            drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* m) {
                if (m->number == CP_EVT_SCAN_REFUSED) answers.push_back(m->number);
            });
            EXPECT_EQ(answers.size(), 1u);
        }
        CCTM_SetTestModeForTest(0);
        drvtest::TakeMessages(OS_TASK_CP, [](OS_Message*) {});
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
    const Case cases[] = {
        {2, 0x1837},  // a second start request
        {3, 0x1809},  // known only to the operating router
        {2, 0x0C00}, {3, 0x0C05}, {2, 0x2000}, {2, 0x0805}, {2, 0x1077}, {3, 0x1856},
    };
    for (const Case& c : cases) {
        const auto r = OnBoard([&] {
            Reset(c.state);
            Send(c.number);
            ADD_FAILURE() << "no stop";
        });
        EXPECT_TRUE(r.fatal) << std::hex << c.number;
        EXPECT_EQ(r.code, c.number);
        EXPECT_EQ(r.info, 0u);
    }
    STANDIN_SetHook(nullptr);
}

}  // namespace

}  // namespace cp_task_test
