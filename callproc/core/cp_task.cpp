// The "CP task" core. The init function sets state 1 (waiting for the start
// request); a start request (0x1837/0x1838: state 2, 0x1859: MPT1327 state 3)
// starts the task's modules once; 0x184D shuts the task down for good. A
// handful of numbers are served before the state check; every other number
// goes to the router of the current state. A number outside the active
// router's vocabulary is a fatal stop naming it.
#include "callproc/core/cp_task.h"

#include <cstring>

#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/audio/cp_audio_levels.h"
#include "callproc/audio/cp_audio_mode.h"
#include "callproc/audio/cp_audio_outputs.h"
#include "callproc/audio/cp_audio_requests.h"
#include "callproc/audio/cp_audio_routes.h"
#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/context/cp_activity.h"
#include "callproc/context/cp_channel_ops.h"
#include "callproc/context/cp_current_channel.h"
#include "callproc/context/cp_list_reports.h"
#include "callproc/core/cp_channel_activation.h"
#include "callproc/core/cp_client_requests.h"
#include "callproc/core/cp_patterns.h"
#include "callproc/core/cp_radio_mode.h"
#include "callproc/core/cp_rx_path.h"
#include "callproc/core/cp_services.h"
#include "callproc/core/cp_sig_adapter.h"
#include "callproc/core/cp_sig_routes.h"
#include "callproc/core/cp_state.h"
#include "callproc/core/cp_task_msgs.h"
#include "callproc/scan/cp_scan_machine.h"
#include "callproc/scan/cp_scan_support.h"
#include "callproc/scan/cp_scan_timers.h"
#include "callproc/scan/cp_vote_hold.h"
#include "callproc/scan/cp_vote_trace.h"
#include "callproc/scan/cp_vote_members.h"
#include "callproc/scan/cp_vote_sampler.h"
#include "maintenance/service_routines.h"
#include "callproc/scan/cp_vote_requests.h"
#include "callproc/transmit/tx_access.h"
#include "callproc/shutdown/cp_shutdown.h"
#include "callproc/transmit/tx_listener.h"
#include "callproc/transmit/tx_machine.h"
#include "callproc/transmit/tx_session.h"
#include "callproc/transmit/tx_user.h"
#include "dmr/dmr_services.h"
#include "drivers/audio_route.h"
#include "drivers/audio_services.h"
#include "maintenance/sicctm_cp.h"
#include "maintenance/cctm_async.h"
#include "mpt1327/link/mpt_chanops.h"
#include "mpt1327/link/mpt_modem_tx.h"
#include "mpt1327/link/mpt_tune.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "otap/otap_control.h"
#include "pers/pers_startup.h"
#include "pers/pers_cpmode.h"
#include "pers/pers_host.h"
#include "pers/pers_slots.h"
#include "radio_hw/rf_calproc.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/signal_sender.h"
#include "radio_hw/tx_devmeasure.h"
#include "radio_hw/txrx_ctrl.h"
#include "signalling/dial/dtmf_sender.h"
#include "signalling/ffsk/ffsk_link.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/tones/toneseq.h"
#include "storage/evt_actions.h"
#include "storage/nv_store.h"
#include "signalling/tones/sig_sibt.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_paced.h"
#include "trunking/trk_messages.h"

namespace {

// The three families the routers take (family index = number >> 10, + 1).
constexpr uint32_t kFamilyRadio = 0x0800;     // radio events
constexpr uint32_t kFamilyEvents = 0x1000;    // timers and the task's own events
constexpr uint32_t kFamilyRequests = 0x1800;  // requests
constexpr uint32_t kFamilyMask = 0xFC00;
constexpr uint32_t kFamilyIndexMax = 0x27;

bool g_rf_start = true;
uint8_t g_start_flag = 0;

uint8_t Byte(const OS_Message* msg, unsigned i) {
    return reinterpret_cast<const uint8_t*>(msg + 1)[i];
}

// The 32-bit body word at body byte i.
uint32_t Word(const OS_Message* msg, unsigned i) {
    uint32_t w;
    std::memcpy(&w, reinterpret_cast<const uint8_t*>(msg + 1) + i, sizeof w);
    return w;
}

void ToPers(uint16_t event) { OS_PostEvent(OS_TASK_PERS, event, 0); }

void Recv(const char* name, const OS_Message* msg = nullptr) { STANDIN_Call(name, msg); }

[[noreturn]] void Unknown(const OS_Message* msg) { SYSERR_Fatal(msg->number, 0, SYSERR_CALLER()); }

// The stored transmit deviation table (settings items 28 and 29) goes to
// the synthesiser and back to the store without a measurement; the
// calibration's answer, event 0x0C36, tells the "PERS task" that call
// processing runs (0 while the level defaults are in use).
void RequestStoredDeviationTable() {
    uint8_t values[16] = {};
    uint8_t frequencies[32] = {};
    NV_ReadItem(IOTXRX_DEV_VALUES_ITEM, values, sizeof values);
    NV_ReadItem(IOTXRX_DEV_FREQUENCIES_ITEM, frequencies, sizeof frequencies);
    IOTXRX_DeviationMeasurement record{};
    IOTXRX_DecodeDeviationTable(values, frequencies, record.measured, record.midpoints);
    RFCAL_RequestDeviationTable(0, 1, &record);
}

void Start(uint32_t state, const OS_Message* msg) {
    CP_SetCpState(state);
    // The radio side's start: the DSP gets its configuration switch.
    if (msg->number == PERS_MSG_CP_START || msg->number == PERS_MSG_CP_START_TEST) CP_SendDspConfigFlag();
    CP_SetStartFlag(Byte(msg, 0));
    CP_StartModules();
    // The test start puts the test console in test mode (its test entry
    // 0x1834 and the power limiter follow the flag) with the test audio.
    if (msg->number == PERS_MSG_CP_START_TEST) CCTM_EnterTestModeAudio();
    RequestStoredDeviationTable();
}

void Shutdown(const OS_Message* msg) {
    if (CP_GetCpState() != CP_STATE_WAIT_START) {
        DSP_StopAudioController();
        DSP_StopAudioFeatureTimers();
        DSP_AudioFeaturesShutdownStep();
        RXSTAT_Stop();
        if (Byte(msg, 0) != 0) CP_ResetSignallingOverrides();
    }
    ToPers(SIG_MSG_CP_SHUTDOWN_DONE);
    CP_SetCpState(CP_STATE_SHUTDOWN);
}

// Family 0x0800, the same in both routers except for the lock events.
void RouteHw(OS_Message* msg, bool mpt) {
    switch (msg->number) {
        case IOTXRX_MSG_LOCK_LOST:
            if (mpt) MPT_OnHwConditionRaised(); else ToPers(CP_MSG_RADIO_STATE_CLEAR);
            return;
        case IOTXRX_MSG_LOCK_REGAINED:
            if (mpt) MPT_OnHwConditionCleared(); else ToPers(CP_MSG_RADIO_STATE_SET);
            return;
        default:
            CP_RelayHwStateToPers(msg);
    }
}

// Number 0, a family index above 39 or a family other than 0x0800, 0x1000
// and 0x1800 stop the system. Returns the family base.
uint32_t CheckFamily(const OS_Message* msg) {
    const uint32_t index = OS_MsgFamily(msg->number) + 1;
    const uint32_t family = msg->number & kFamilyMask;
    if (msg->number == 0 || index > kFamilyIndexMax ||
        (family != kFamilyRadio && family != kFamilyEvents && family != kFamilyRequests)) {
        Unknown(msg);
    }
    return family;
}

// A number and its receiver: a built module's handler, or (no handler)
// the name of a receiver that is not built yet.
struct Entry {
    uint16_t number;
    const char* name;
    void (*handler)(const OS_Message* msg) = nullptr;
};

// The 0x1000 family numbers of the operating router whose receivers are
// handed the message as it is.
constexpr Entry kOperating1000[] = {
    {CP_MSG_RX_OPEN, nullptr},
    {CP_MSG_RX_CLOSE, nullptr},
    {CP_SCAN_MSG_RESUME_DUE, nullptr},
    {CP_EVT_SCAN_REFUSED, nullptr},
    {CP_EVT_SCAN_CLOSED, nullptr},
    {CP_EVT_RX_CLOSE_IF_IDLE, "CP_RxPathCloseIfIdle"},
    {CP_SCAN_MSG_SAMPLE_DUE, nullptr},
    {CP_EVT_RX_RECHECK, "CP_RxPathRecheck"},
    {CP_EVT_VOTE_DWELL_TIMER, "", CP_VoteOnTimer101A},
    {CP_EVT_VOTE_CHANNEL_TIMER, "", CP_VoteOnChannelTimer},
    {CP_EVT_VOTE_SHORT_TIMER, "", CP_VoteOnTimer101D},
    {CP_EVT_VOTE_RELAX, "", CP_VoteOnRelaxTimer},
    {CP_EVT_VOTE_REFERENCE, "", CP_VoteOnReferenceTimer},
    {CP_VOTE_MSG_HOLD_DUE, "", CP_VoteOnHoldExpiry},
    {CP_EVT_TRACE_PERIOD, "", CP_ScanTraceOnPeriod},
    {CP_MSG_TEST_COMMAND_1022, "", SICCTM_CpCommand1022},
    {CP_MSG_TEST_COMMAND_1023, "", SICCTM_CpCommand1023},
    {CP_MSG_TEST_COMMAND_1024, "", SICCTM_CpCommand1024},
    {CP_MSG_TEST_COMMAND_1025, "", SICCTM_CpCommand1025},
    {CP_MSG_TEST_COMMAND_1026, "", SICCTM_CpCommand1026},
    {CP_MSG_TEST_COMMAND_1027, "", SICCTM_CpCommand1027},
    {CP_MSG_TEST_COMMAND_102C, "", SICCTM_CpCommand102C},
    {SIG_SIBT_EVT_HOLD_TIMER, "", [](const OS_Message*) { SIG_SibtOnHoldTimer(); }},
    {SIG_SIBT_EVT_TX_TIMER, "", [](const OS_Message*) { SIG_SibtStopTx(0); }},
};

constexpr Entry kOperating1800[] = {
    {DTMF_MSG_TRANSACTION, "", DTMF_SendRequest},
    {CP_MSG_TXRX_REQUEST_180D, "", IOTXRX_OnRequest180D},
    {CP_MSG_CLIENT4_OUTPUT, "", [](const OS_Message*) { IO_AudioStartClient4Output(); }},
    {CP_MSG_TEST_ENTRY, "", [](const OS_Message*) { SICCTM_OnMessage1834(); }},
    {CP_MSG_SIBT_RX_PATH, "", SIG_SibtOnMessage183C},
    {DTMF_MSG_DIGIT, "", DTMF_QueueDigit},
    {DTMF_MSG_END, "", DTMF_QueueEnd},
    {DTMF_MSG_ABORT, "", DTMF_Abort},
    {CP_MSG_APPLY_SIGNALLING, "", CP_ApplySignallingSet},
    {CP_MSG_OPERATION_SIGNALLING, "", CP_ReportSignallingOverride},
    {CP_MSG_CHANNEL_SIGNALLING, "", CP_ReportChannelSignalling},
    {CP_MSG_SCAN_TRACE_CONTROL, "", CP_ScanTraceControl},
};

constexpr Entry kCommon1000[] = {
    {CP_MSG_TRK_1030, "", [](const OS_Message* m) { TRK_SignalQueueEnd(Byte(m, 0)); }},
    {CP_MSG_SERIAL_105F, "", PERS_SerialOnMessage105F},
    {CP_MSG_SCAN_MEASURED, nullptr},
};

constexpr Entry kCommon1800[] = {
    {CP_MSG_TXRX_REQUEST_1805, "", IOTXRX_OnRequest1805},
    {CP_MSG_CODEC_MODE2_A, "", [](const OS_Message*) { IO_CodecRequest183D(); }},
    {CP_MSG_CODEC_MODE2_B, "", [](const OS_Message*) { IO_CodecRequest183E(); }},
    {CP_MSG_CODEC_MODE1_A, "", [](const OS_Message*) { IO_CodecRequest183F(); }},
    {CP_MSG_CODEC_MODE1_B, "", [](const OS_Message*) { IO_CodecRequest1840(); }},
    {CP_MSG_APP_1841, "", [](const OS_Message*) { PERS_SeqStart(); }},
    {CP_MSG_APP_1842, "", [](const OS_Message*) { PERS_SeqStop(); }},
    {CP_MSG_APP_1846, "", [](const OS_Message*) { PERS_SeqAnnounceLevels(); }},
    // 0x1847 {u16 level}, big-endian as the "PERS task" builds it.
    {CP_MSG_APP_1847, "", [](const OS_Message* m) { PERS_SeqSetLevel(be::Get16(reinterpret_cast<const uint8_t*>(m + 1))); }},
    {CP_MSG_APP_1848, "", [](const OS_Message*) { PERS_SeqRestartTimer(); }},
    {CP_MSG_SERIAL_184E, "", PERS_SerialOnMessage184E},
    {CP_MSG_SERIAL_1850, "", PERS_SerialOnMessage1850},
    {CP_MSG_SERIAL_1851, "", [](const OS_Message* m) { PERS_SerialOnMessage1851(Word(m, 0)); }},
    {CP_MSG_SERIAL_1852, "", PERS_SerialOnMessage1852},
    {CP_MSG_SERIAL_1853, "", PERS_SerialOnMessage1853},
    // The event actions' two messages of a stun mode change: a stun command
    // must not stop the radio.
    {EVT_MSG_CP_HOLD, "EVT_CpHold"},     {EVT_MSG_CP_RELEASE, "EVT_CpRelease"},
    // The "PERS task"'s owner selections (the control head's level reports
    // among them) are consumed and recorded: nothing gives them an effect in
    // this task.
    {PERS_MSG_SELECTION, "CP_Selection"},
};

// The scan's messages (entries without a name).
void ScanMessage(OS_Message* msg) {
    if (msg->number == CP_SCAN_MSG_SAMPLE_DUE) return CP_ScanOnSampleDueMsg(msg);
    if (msg->number == CP_MSG_SCAN_MEASURED) return CP_ScanOnMeasurement(msg);
    CP_ScanEventRouter(msg);
}

template <size_t N>
bool Table(const Entry (&table)[N], OS_Message* msg) {
    for (const Entry& e : table) {
        if (e.number == msg->number) {
            if (e.handler != nullptr) {
                e.handler(msg);
            } else if (e.name == nullptr) {
                ScanMessage(msg);
            } else {
                Recv(e.name, msg);
            }
            return true;
        }
    }
    return false;
}

// The MPT1327 transmitter's release of its transmit slot with the dekey
// ({u32 13, byte slot, byte flags}) shares its number with the transceiver
// controller's requests: in MPT1327 operation it ends the slot's activity
// and dekeys at once (the MPT1327 transmitter gives the dekey 40 ms, far less
// than the hold-off of its activity kind). Routed to the controller instead,
// the transmitter would stay keyed and its dekey guard would stop the radio.
constexpr uint32_t kMptTxReleaseKind = 13;

bool IsMptTxRelease(const OS_Message* msg) {
    return msg->number == CP_MSG_TXRX_REQUEST_1805 && msg->length >= sizeof(OS_Message) + 6 &&
           Word(msg, 0) == kMptTxReleaseKind;
}

}  // namespace

extern "C" {

void CP_TaskInit(void) {
    CP_SetCpState(CP_STATE_WAIT_START);
    // The RF calibration and the transceiver controller, before anything
    // uses the controller.
    if (g_rf_start) {
        IOTXRX_LoadCalibration();
    }
    RXSTAT_Init();
    DSP_InitAudioFeatures();
    CP_InitAudioSupply();
    CP_InitAudioLevels(0);
    CP_InitClientRequestSets();
    CP_InitAudioOutputs();
    CP_InitAudioConditions();
    PERS_InitEventService();
    CP_InitDspRequest();  // the DSP reports its status from now on
}

void CP_SetRfStartForTest(bool enabled) { g_rf_start = enabled; }

void CP_TaskHandleMessage(OS_Message* msg) {
    switch (msg->number) {
        case CP_MSG_SERIAL_105D: PERS_SerialOnMessage105D(msg); return;
        case CP_MSG_AUDIO_OUTPUT_STATE: CP_HandleClientRequestMsg(msg); return;
        case CP_MSG_VOLUME_REQUEST: CP_HandleVolumeRequest(Byte(msg, 0), Byte(msg, 1), Word(msg, 4)); return;
        case CP_MSG_DMR_CP_HOOK: DMR_SetCpHookEnabled(Word(msg, 0) == 1); return;
        case CP_MSG_NO_OP_1849: return;
        case SIG_MSG_CP_SHUTDOWN: Shutdown(msg); return;
        case CP_MSG_AUDIO_OUTPUT_CONFIRM: CP_HandleAudioOutputConfirm(msg); return;
        case CP_MSG_AUDIO_CONFIRMER: CP_RegisterAudioConfirmer(Byte(msg, 2)); return;
        default: break;
    }
    switch (CP_GetCpState()) {
        case CP_STATE_WAIT_START:
            if (msg->number == CP_MSG_TXRX_REQUEST_1805) {
                ToPers(IOTXRX_EVT_RADIO_OFF);
            } else if (msg->number == PERS_MSG_CP_START || msg->number == PERS_MSG_CP_START_TEST) {
                Start(CP_STATE_OPERATING, msg);
            } else if (msg->number == CP_MSG_START_MPT) {
                MPT_ResetModules();
                Start(CP_STATE_MPT, msg);
            }
            return;
        case CP_STATE_OPERATING: CP_RouteOperatingMessage(msg); return;
        case CP_STATE_MPT: CP_RouteMessage(msg); return;
        case CP_STATE_SHUTDOWN: return;
        default: SYSERR_Report(CP_ERR_NOT_STARTED, SYSERR_HERE(), 0, 0); return;
    }
}

void CP_RouteOperatingMessage(OS_Message* msg) {
    switch (CheckFamily(msg)) {
        case kFamilyRadio: RouteHw(msg, false); return;
        case kFamilyEvents:
            if (msg->number == CP_MSG_NO_OP_101E) return;
            if (msg->number == CP_TXM_MSG_STEP) return CP_HandleTxGate(msg);
            if (msg->number == CP_MSG_TX_ERROR_BITS) return CP_TxOnErrorBits(msg);
            if (msg->number == CP_EVT_KEY_TIMEOUT) return CP_OnTxKeyTimeout(msg);
            if (msg->number == CP_EVT_TONESEQ_TIMER_A) return TONESEQ_OnTimerA();
            if (msg->number == CP_EVT_TONESEQ_TIMER_B) return TONESEQ_OnTimerB();
            if (msg->number == CP_EVT_SIGNALLING_TIMER) return TONESEQ_OnMuteTimer();
            if (msg->number == CP_EVT_RX_CLOSE_IF_IDLE) return CP_RxPathCloseIfIdle();
            if (msg->number == CP_EVT_RX_RECHECK) return CP_RxPathRecheck();
            if (msg->number > SIG_SIBT_EVT_TX_TIMER || !Table(kOperating1000, msg)) CP_HandleCommon1000(msg);
            return;
        default:
            if (msg->number == CP_MSG_NO_OP_1803) return;
            if (msg->number == CP_MSG_CHANNEL_REQUEST) return CP_HandleChannelRequest(msg);
            if (msg->number == CP_MSG_NO_CHANNEL_REQUEST) return CP_HandleNoChannelRequest(msg);
            if (msg->number == CP_MSG_RADIO_USER_TX) return CP_RequestRadioUserTx(msg);
            if (msg->number == CP_MSG_TONESEQ_PENDING_DIAL) return TONESEQ_SetPendingDial(msg);
            if (msg->number == FFSK_MSG_SEND) {
                if (CP_GetRadioModeRecord()->mode == 3) DMR_SendRequest(msg); else FFSK_SendRequest(msg);
                return;
            }
            if (msg->number == CP_MSG_PATH_A_TONE || msg->number == CP_MSG_PATH_B_TONE ||
                msg->number == CP_MSG_PATH_A_CODE || msg->number == CP_MSG_PATH_B_CODE) {
                if (CP_GetRadioModeRecord()->mode == 2) return;
                static void (*const kPath[])(const OS_Message*) = {CP_SetPathATone, CP_SetPathBTone, nullptr,
                                                                    CP_SetPathACode, CP_SetPathBCode};
                kPath[msg->number - CP_MSG_PATH_A_TONE](msg);
                return;
            }
            if (msg->number >= CP_MSG_SCAN_REQUESTS_FIRST && msg->number <= CP_MSG_SCAN_HOLD_RELEASE &&
                msg->number != CP_MSG_NOT_SCAN_1826) {
                CP_ScanEventRouter(msg);
                return;
            }
            if (CP_RouteSignallingRequest(msg)) return;
            if (msg->number > CP_MSG_SCAN_TRACE_CONTROL || !Table(kOperating1800, msg)) CP_HandleCommon1800(msg);
            return;
    }
}

void CP_RouteMessage(OS_Message* msg) {
    if (IsMptTxRelease(msg)) {
        CP_TxOnStopByTag(msg);
        // The dekey ends the transmitter's second request (the one that
        // keeps it keyed between bursts, as on a traffic channel with the
        // pressel held) too: left running, it would hold the transmitter on.
        if (CP_TxRecordBusy(4) != 0) CP_TxActivityEvent(13, 1);
        CP_TxReleaseNow();
        return;
    }
    switch (CheckFamily(msg)) {
        case kFamilyRadio: RouteHw(msg, true); return;
        case kFamilyEvents:
            switch (msg->number) {
                case CP_TXM_MSG_STEP: MPT_ChanOnCpEvent1000(msg); return;
                case CP_MSG_TX_ERROR_BITS:
                case CP_EVT_RX_CLOSE_IF_IDLE: return;
                case CP_MSG_MPT_1049: MPT_OnLendResult(Byte(msg, 0)); return;
                case CP_MSG_MPT_104B: ToPers(CP_MSG_RADIO_STATE_CLEAR); return;
                case CP_MSG_MPT_104D: MPT_TxOnRequest(msg); return;
                case CP_MSG_MPT_104E: MPT_TxOnSlotDue(msg); return;
                case CP_MSG_MPT_104F: MPT_TxOnTxState(msg); return;
                case CP_MSG_MPT_1050: MPT_TxOnModemEvent(msg); return;
                case CP_MSG_MPT_1051: MPT_TxOnWordsDone(msg); return;
                case CP_MSG_MPT_1058: MPT_ModemRxOn(msg); return;
                case CP_MSG_MPT_MODEM_OFF: IO_AudioModemOff(); return;
                default: CP_HandleCommon1000(msg); return;
            }
        default:
            switch (msg->number) {
                case CP_MSG_TRK_1857:
                    if (Byte(msg, 0) == 1) TRK_OnMessage1857A(msg); else TRK_OnMessage1857B(msg);
                    return;
                case CP_MSG_MPT_185A: MPT_OnLendRequest(msg); return;
                case CP_MSG_MPT_185B: MPT_OnLendReturn(msg); return;
                default: CP_HandleCommon1800(msg); return;
            }
    }
}

void CP_HandleCommon1000(OS_Message* msg) {
    switch (msg->number) {
        case CP_MSG_TRK_CALL:
            if (TRK_GetCallPhase() == 2 && msg->length >= sizeof(TRK_SignalRequest)) {
                TRK_SignalQueueItem(reinterpret_cast<const TRK_SignalRequest*>(msg));
            }
            return;
        case IOTXRX_EVENT_SIGNAL_INITIAL: IOTXRX_OnControlTimer1054(); return;
        case IOTXRX_EVENT_SIGNAL_DIGIT: IOTXRX_OnControlTimer1055(); return;
        case IOTXRX_EVENT_SIGNAL_GAP: IOTXRX_OnControlTimer1056(); return;
        case IOTXRX_EVENT_SIGNAL_END: IOTXRX_OnControlTimer1057(); return;
        case CP_TXM_MSG_IDLE: CP_ApplyStartFlag(); return;
        case FFSK_EVT_RX_TIMER: FFSK_OnRxTimeout(); return;
        case FFSK_EVT_TX_TIMER: FFSK_OnTxWatchdog(); return;
        case CP_MSG_TX_COMPLETION: CP_TxOnStopByTag(msg); return;
        case CP_TX_MSG_START_DUE:
        case CP_TX_MSG_HANG_OVER:
        case CP_TX_MSG_TX_OFF:
        case CP_TX_MSG_PATH_B_REQUEST:
        case CP_TX_MSG_PATH_B_STOP: CP_TxSessionOnMessage(msg); return;
        default:
            if (!Table(kCommon1000, msg)) Unknown(msg);
    }
}

void CP_HandleCommon1800(OS_Message* msg) {
    switch (msg->number) {
        case CP_MSG_EVENT_PAIR:
            PERS_SetEventPair(Byte(msg, 0), Byte(msg, 1));
            DMR_OnRequest1802(Byte(msg, 0));
            return;
        case CP_MSG_TX_STOP_BY_TAG: CP_TxOnStopByTag(msg); return;
        case CP_MSG_AUDIO_MUTE_CONDITION: CP_HandleAudioMuteConditionMsg(msg); return;
        case CP_MSG_AUDIO_CONDITION: CP_HandleAudioConditionMsg(msg); return;
        case CP_MSG_AUDIO_PROFILE:
            CP_SetAudioProfileValue(Word(msg, 4));
            CP_SelectAudioProfile(Word(msg, 0));
            return;
        case CP_MSG_CLIENT_FLAG_A: CP_SetClientFlagA(Byte(msg, 4), Byte(msg, 2)); return;
        case CP_MSG_CLIENT_FLAG_B: CP_SetClientFlagB(Byte(msg, 4), Byte(msg, 2)); return;
        case CP_MSG_OUTPUT2_SUPPLY: CP_SetOutput2SupplyFlag(Byte(msg, 0)); return;
        default:
            if (!Table(kCommon1800, msg)) Unknown(msg);
    }
}

void CP_RelayHwStateToPers(OS_Message* msg) {
    if (msg->number == CP_MSG_RX_ACTIVITY_ON) {
        ToPers(CP_EVT_PERS_RX_ACTIVITY_ON);
    } else if (msg->number == CP_MSG_RX_ACTIVITY_OFF) {
        ToPers(CP_EVT_PERS_RX_ACTIVITY_OFF);
    } else {
        Unknown(msg);
    }
}

void CP_StartModules(void) {
    CP_ResetAudioPath8State();  // pattern records A and B must not exist; the tone path
    DSP_LoadStoredSettings();
    OTAP_LoadEnable();
    DSP_StartAudioController();
    DSP_ArmAudioFeatureTimers();
    CP_InitRfTracker();
    CP_TxListenerInit();
    DMR_StartConventionalServices();
    PERS_ResetAudioPaths();
    CP_StartChannelActivation();
    IOTXRX_StartControlModules();
    CP_ScanSupportStart();
    SIG_SetNoType();
    PERS_StartAppModule();
    CP_InitAudioProfiles(0);
    PERS_SeqLoadConfig();
    CP_SamplerInit();
    CP_PostAudioConfirmerRegistration();
}

void CP_SetStartFlag(uint8_t flag) { g_start_flag = flag; }

void CP_ApplyStartFlag(void) {
    if (g_start_flag != 0) IOTXRX_FrontEndStartA(); else IOTXRX_FrontEndStartB();
}

}  // extern "C"
