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
#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/core/cp_channel_activation.h"
#include "callproc/core/cp_client_requests.h"
#include "callproc/core/cp_patterns.h"
#include "callproc/core/cp_radio_mode.h"
#include "callproc/core/cp_rx_path.h"
#include "callproc/core/cp_services.h"
#include "callproc/core/cp_sig_routes.h"
#include "callproc/core/cp_state.h"
#include "callproc/scan/cp_scan_machine.h"
#include "callproc/scan/cp_scan_support.h"
#include "callproc/scan/cp_vote_hold.h"
#include "callproc/scan/cp_vote_trace.h"
#include "callproc/scan/cp_vote_members.h"
#include "callproc/scan/cp_vote_sampler.h"
#include "callproc/scan/cp_vote_requests.h"
#include "callproc/transmit/tx_access.h"
#include "callproc/transmit/tx_listener.h"
#include "callproc/transmit/tx_session.h"
#include "callproc/transmit/tx_user.h"
#include "dmr/dmr_services.h"
#include "drivers/audio_route.h"
#include "drivers/audio_services.h"
#include "maintenance/sicctm_cp.h"
#include "mpt1327/mpt_procedures.h"
#include "otap/otap_control.h"
#include "pers/pers_host.h"
#include "radio_hw/rh_services.h"
#include "signalling/dial/dtmf_sender.h"
#include "signalling/ffsk/ffsk_link.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/tones/toneseq.h"
#include "storage/evt_actions.h"
#include "signalling/tones/sig_sibt.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "trunking/trk_call_phase.h"
#include "trunking/trk_messages.h"

namespace {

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

void Start(uint32_t state, const OS_Message* msg) {
    CP_SetCpState(state);
    CP_SetStartFlag(Byte(msg, 0));
    CP_StartModules();
}

void Shutdown(const OS_Message* msg) {
    if (CP_GetCpState() != CP_STATE_WAIT_START) {
        DSP_StopAudioController();
        DSP_StopAudioFeatureTimers();
        DSP_AudioFeaturesShutdownStep();
        RXSTAT_Stop();
        if (Byte(msg, 0) != 0) CP_ResetSignallingOverrides();
    }
    ToPers(0x0C3A);
    CP_SetCpState(CP_STATE_SHUTDOWN);
}

// Family 0x0800, the same in both routers except for the lock events.
void RouteHw(OS_Message* msg, bool mpt) {
    switch (msg->number) {
        case 0x0801:
            if (mpt) MPT_OnHwEvent0801(msg); else ToPers(0x0C04);
            return;
        case 0x0802:
            if (mpt) MPT_OnHwEvent0802(msg); else ToPers(0x0C05);
            return;
        default:
            CP_RelayHwStateToPers(msg);
    }
}

// Number 0, a family index above 39 or a family other than 0x0800, 0x1000
// and 0x1800 stop the system. Returns the family base.
uint32_t CheckFamily(const OS_Message* msg) {
    const uint32_t index = OS_MsgFamily(msg->number) + 1;
    const uint32_t family = msg->number & 0xFC00u;
    if (msg->number == 0 || index > 0x27 || (family != 0x0800 && family != 0x1000 && family != 0x1800)) {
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
    {0x1013, nullptr},     {0x1014, nullptr},
    {0x1017, nullptr},     {0x1028, nullptr},
    {0x1029, nullptr},     {0x1015, "CP_RxPathCloseIfIdle"},
    {0x1018, nullptr},
    {0x1019, "CP_RxPathRecheck"},       {0x101A, "", CP_VoteOnTimer101A},
    {0x101C, "", CP_VoteOnChannelTimer}, {0x101D, "", CP_VoteOnTimer101D},
    {0x101F, "", CP_VoteOnRelaxTimer},  {0x1020, "", CP_VoteOnReferenceTimer},
    {0x101B, "", CP_VoteOnHoldExpiry},  {0x1021, "", CP_ScanTraceOnPeriod},
    {0x1022, "", SICCTM_CpCommand1022}, {0x1023, "", SICCTM_CpCommand1023},
    {0x1024, "", SICCTM_CpCommand1024}, {0x1025, "", SICCTM_CpCommand1025},
    {0x1026, "", SICCTM_CpCommand1026}, {0x1027, "", SICCTM_CpCommand1027},
    {0x102C, "", SICCTM_CpCommand102C},
    {0x1052, "", [](const OS_Message*) { SIG_SibtOnHoldTimer(); }},
    {0x1053, "", [](const OS_Message*) { SIG_SibtStopTx(0); }},
};

constexpr Entry kOperating1800[] = {
    {0x180B, "", DTMF_SendRequest},
    {0x180D, "", IOTXRX_OnRequest180D},
    {0x181E, "", [](const OS_Message*) { IO_AudioStartClient4Output(); }},
    {0x1834, "", [](const OS_Message*) { SICCTM_OnMessage1834(); }},    {0x183C, "", SIG_SibtOnMessage183C},
    {0x1843, "", DTMF_QueueDigit},         {0x1844, "", DTMF_QueueEnd},
    {0x1845, "", DTMF_Abort},              {0x184A, "", CP_ApplySignallingSet},
    {0x184B, "", CP_ReportSignallingOverride}, {0x184C, "", CP_ReportChannelSignalling},
    {0x1855, "", CP_ScanTraceControl},
};

constexpr Entry kCommon1000[] = {
    {0x1030, "", TRK_OnMessage1030},
    {0x105F, "", PERS_SerialOnMessage105F}, {0x1076, nullptr},
};

constexpr Entry kCommon1800[] = {
    {0x1805, "", IOTXRX_OnRequest1805},
    {0x183D, "", [](const OS_Message*) { IO_CodecRequest183D(); }},
    {0x183E, "", [](const OS_Message*) { IO_CodecRequest183E(); }},
    {0x183F, "", [](const OS_Message*) { IO_CodecRequest183F(); }},
    {0x1840, "", [](const OS_Message*) { IO_CodecRequest1840(); }},
    {0x1841, "", PERS_AppOnMessage1841}, {0x1842, "", PERS_AppOnMessage1842},
    {0x1846, "", PERS_AppOnMessage1846},
    {0x1847, "", [](const OS_Message* m) { PERS_AppOnMessage1847(static_cast<uint16_t>(Word(m, 0))); }},
    {0x1848, "", PERS_AppOnMessage1848}, {0x184E, "", PERS_SerialOnMessage184E},
    {0x1850, "", PERS_SerialOnMessage1850},
    {0x1851, "", [](const OS_Message* m) { PERS_SerialOnMessage1851(Word(m, 0)); }},
    {0x1852, "", PERS_SerialOnMessage1852}, {0x1853, "", PERS_SerialOnMessage1853},
    // The event actions' two messages of a stun mode change: a stun command
    // must not stop the radio.
    {EVT_MSG_CP_HOLD, "EVT_CpHold"},     {EVT_MSG_CP_RELEASE, "EVT_CpRelease"},
};

// The scan's messages (entries without a name).
void ScanMessage(OS_Message* msg) {
    if (msg->number == 0x1018) return CP_ScanOnSampleDueMsg(msg);
    if (msg->number == 0x1076) return CP_ScanOnMeasurement(msg);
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

// 0x1000 in MPT1327 operation.
void MptStartSequence(OS_Message* msg) {
    MPT_StartProcedures();
    if (RXSTAT_GetSignalFlag() != 0) {
        if (RF_GetModeFlag() != 0) {
            MPT_OnMessage104F(msg);
        } else {
            MPT_IdleStep();
            ToPers(0x0C04);
        }
        return;
    }
    if (MPT_CheckStart() == 0) OS_PostEvent(OS_TASK_MPT, MPT_EVENT_START_CHECK, 0);
    MPT_StartStep();
    MPT_IdleStep();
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
        case 0x105D: PERS_SerialOnMessage105D(msg); return;
        case 0x1061: CP_HandleClientRequestMsg(msg); return;
        case 0x1832: CP_HandleVolumeRequest(Byte(msg, 0), Byte(msg, 1), Word(msg, 4)); return;
        case 0x1833: DMR_SetCpHookEnabled(Word(msg, 0) == 1); return;
        case 0x1849: return;
        case 0x184D: Shutdown(msg); return;
        case 0x1CC8: CP_HandleAudioOutputConfirm(msg); return;
        case 0x1CC9: CP_RegisterAudioConfirmer(Byte(msg, 2)); return;
        default: break;
    }
    switch (CP_GetCpState()) {
        case CP_STATE_WAIT_START:
            if (msg->number == 0x1805) {
                ToPers(0x0C06);
            } else if (msg->number == 0x1837 || msg->number == 0x1838) {
                Start(CP_STATE_OPERATING, msg);
            } else if (msg->number == 0x1859) {
                MPT_ResetModules(1);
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
        case 0x0800: RouteHw(msg, false); return;
        case 0x1000:
            if (msg->number == 0x101E) return;
            if (msg->number == 0x1000) return CP_HandleTxGate(msg);
            if (msg->number == 0x1001) return CP_TxOnErrorBits(msg);
            if (msg->number == 0x1016) return CP_OnTxKeyTimeout(msg);
            if (msg->number == 0x1010) return TONESEQ_OnTimerA();
            if (msg->number == 0x1011) return TONESEQ_OnTimerB();
            if (msg->number == 0x102D) return TONESEQ_OnMuteTimer();
            if (msg->number == CP_EVT_RX_CLOSE_IF_IDLE) return CP_RxPathCloseIfIdle();
            if (msg->number == CP_EVT_RX_RECHECK) return CP_RxPathRecheck();
            if (msg->number > 0x1053 || !Table(kOperating1000, msg)) CP_HandleCommon1000(msg);
            return;
        default:
            if (msg->number == 0x1803) return;
            if (msg->number == 0x1800) return CP_HandleChannelRequest(msg);
            if (msg->number == 0x1801) return CP_HandleNoChannelRequest(msg);
            if (msg->number == 0x1804) return CP_RequestRadioUserTx(msg);
            if (msg->number == 0x1814) return TONESEQ_SetPendingDial(msg);
            if (msg->number == 0x180A) {
                if (CP_GetRadioModeRecord()->mode == 3) DMR_SendRequest(msg); else FFSK_SendRequest(msg);
                return;
            }
            if (msg->number == 0x180E || msg->number == 0x180F || msg->number == 0x1811 ||
                msg->number == 0x1812) {
                if (CP_GetRadioModeRecord()->mode == 2) return;
                static void (*const kPath[])(const OS_Message*) = {CP_SetPathATone, CP_SetPathBTone, nullptr,
                                                                    CP_SetPathACode, CP_SetPathBCode};
                kPath[msg->number - 0x180E](msg);
                return;
            }
            if ((msg->number >= 0x1820 && msg->number <= 0x182D && msg->number != 0x1826)) {
                CP_ScanEventRouter(msg);
                return;
            }
            if (CP_RouteSignallingRequest(msg)) return;
            if (msg->number > 0x1855 || !Table(kOperating1800, msg)) CP_HandleCommon1800(msg);
            return;
    }
}

void CP_RouteMessage(OS_Message* msg) {
    switch (CheckFamily(msg)) {
        case 0x0800: RouteHw(msg, true); return;
        case 0x1000:
            switch (msg->number) {
                case 0x1000: MptStartSequence(msg); return;
                case 0x1001:
                case 0x1015: return;
                case 0x1049: MPT_OnMessage1049(Byte(msg, 0)); return;
                case 0x104B: ToPers(0x0C04); return;
                case 0x104D: MPT_OnMessage104D(msg); return;
                case 0x104E: MPT_OnMessage104E(msg); return;
                case 0x104F: MPT_OnMessage104F(msg); return;
                case 0x1050: MPT_OnMessage1050(msg); return;
                case 0x1051: MPT_OnMessage1051(msg); return;
                case 0x1058: MPT_OnMessage1058(msg); return;
                case 0x1059: IO_AudioModemOff(); return;
                default: CP_HandleCommon1000(msg); return;
            }
        default:
            switch (msg->number) {
                case 0x1857: if (Byte(msg, 0) == 1) TRK_OnMessage1857A(msg); else TRK_OnMessage1857B(msg); return;
                case 0x185A: MPT_OnMessage185A(msg); return;
                case 0x185B: MPT_OnMessage185B(msg); return;
                default: CP_HandleCommon1800(msg); return;
            }
    }
}

void CP_HandleCommon1000(OS_Message* msg) {
    switch (msg->number) {
        case 0x102F:
            if (TRK_GetCallPhase() == 2) TRK_OnCallMessage102F(msg);
            return;
        case 0x1054: IOTXRX_OnControlTimer1054(); return;
        case 0x1055: IOTXRX_OnControlTimer1055(); return;
        case 0x1056: IOTXRX_OnControlTimer1056(); return;
        case 0x1057: IOTXRX_OnControlTimer1057(); return;
        case 0x105C: CP_ApplyStartFlag(); return;
        case 0x1009: FFSK_OnRxTimeout(); return;
        case 0x100A: FFSK_OnTxWatchdog(); return;
        case 0x1008: CP_TxOnStopByTag(msg); return;
        case 0x1003: case 0x1004: case 0x1005: case 0x1006: case 0x1007: CP_TxSessionOnMessage(msg); return;
        default:
            if (!Table(kCommon1000, msg)) Unknown(msg);
    }
}

void CP_HandleCommon1800(OS_Message* msg) {
    switch (msg->number) {
        case 0x1802:
            PERS_SetEventPair(Byte(msg, 0), Byte(msg, 1));
            DMR_OnRequest1802(Byte(msg, 0));
            return;
        case 0x1806: CP_TxOnStopByTag(msg); return;
        case 0x182E: CP_HandleAudioMuteConditionMsg(msg); return;
        case 0x182F: CP_HandleAudioConditionMsg(msg); return;
        case 0x183B:
            CP_SetAudioProfileValue(Word(msg, 4));
            CP_SelectAudioProfile(Word(msg, 0));
            return;
        case 0x1830: CP_SetClientFlagA(Byte(msg, 4), Byte(msg, 2)); return;
        case 0x1831: CP_SetClientFlagB(Byte(msg, 4), Byte(msg, 2)); return;
        case 0x1854: CP_SetOutput2SupplyFlag(Byte(msg, 0)); return;
        default:
            if (!Table(kCommon1800, msg)) Unknown(msg);
    }
}

void CP_RelayHwStateToPers(OS_Message* msg) {
    if (msg->number == 0x0803) {
        ToPers(0x0C46);
    } else if (msg->number == 0x0804) {
        ToPers(0x0C47);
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
    PERS_StartAppDispatcher();
    CP_SamplerInit();
    CP_PostAudioConfirmerRegistration();
}

void CP_SetStartFlag(uint8_t flag) { g_start_flag = flag; }

void CP_ApplyStartFlag(void) {
    if (g_start_flag != 0) IOTXRX_FrontEndStartA(); else IOTXRX_FrontEndStartB();
}

}  // extern "C"
