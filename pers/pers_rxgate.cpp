// The receive-audio gate. One decision (open/closed) over the radio's
// state, re-evaluated on every gate event; inputs are read from their owners
// at evaluation time. Runs in the "CP task" and has no lock.
#include "pers/pers_rxgate.h"

#include <cstring>

#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/audio/cp_audio_requests.h"
#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/core/cp_radio_mode.h"
#include "callproc/core/cp_state.h"
#include "callproc/context/cp_current_channel.h"
#include "callproc/transmit/tx_machine.h"
#include "dmr/dmr_services.h"
#include "drivers/audio_paths.h"
#include "drivers/audio_route.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/txrx_ctrl.h"
#include "signalling/sig_services.h"
#include "signalling/tones/sig_sibt.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

enum : uint32_t { kForceNone = 0, kForceClosed = 1, kForceOpen = 2 };

struct Gate {
    PERS_RxGateState s;
    PERS_GateListener* listeners[PERS_GATE_LISTENERS];
    OS_Timer* hold_timer;
    // The "CP task" initialises the gate before anything posts to it; until
    // then events only record their inputs.
    bool started;
};

Gate Initial() {
    Gate x{};
    x.s.variant = 10;
    return x;
}

Gate g = Initial();

void CallListeners(uint32_t value) {
    for (PERS_GateListener* l : g.listeners) {
        if (l != nullptr) l(&value);
    }
}

void OpenAudio() {
    RXSTAT_MarkSignal(PERS_GATE_UNMUTE_SIGNAL);
    CP_SetAudioCondition(0, 1);
    CallListeners(1);
}

void CloseAudio() {
    CP_EvaluateAudioRequests();
    IO_CodecClearReg24Bit7();
    IO_CodecApplyCurrentMode();
    CP_SetAudioCondition(0, 0);
    CallListeners(0);
}

// Step 4: the decision by the data-service state.
uint32_t DecideByService() {
    const CP_RadioModeRecord* rec = CP_GetRadioModeRecord();
    const uint32_t m0 = rec->mode;
    const uint32_t m1 = rec->mode2;
    const bool rf = CP_GetRfState() == 1;
    const bool tx = CP_GetTxState() != 0;
    const bool k = CP_GetRfTrackerKind() == 3;
    const bool pa = PERS_IsAudioPathAActive();
    const bool pv1 = PERS_GetAudioPathAValue() == 1;
    const bool tc = SIG_SibtGetEnable() != 0;
    const bool td = SIG_SibtGetRxPath() != 0;
    const bool v9 = g.s.variant == 9;

    switch (SIG_GetDataServiceState()) {
        case 0: {
            if (!(rf || (m1 == 2 && m0 == 2)) || tx) return 0;
            if (v9) return 1;
            if (g.s.pair_a != 0 && g.s.pair_b != 0 && m0 != 3) return m0 != 2 ? 1 : 0;
            if (g.s.key != 0) return rf && CP_IsKeyedUnmuteReady() && !tx ? 1 : 0;
            if (m0 == 2) return 0;
            if (!k) {
                if (!pa && !tc) return 1;
                if (pa && pv1) return 1;
                return tc && td ? 1 : 0;
            }
            return m0 == 3 && g.s.dmr_flag != 0 && (CP_GetCpState() != 2 || DMR_IsRxGateAllowedInService()) ? 1 : 0;
        }
        case 1:
            if (rf && k) return m0 == 3 && DMR_IsRxGateAllowed() ? 1 : 0;
            if (rf && pa && pv1 && !tx && m0 != 2) return 1;
            if (rf && !pa && !tc && !tx && m0 != 2) return 1;
            if (rf && tc && td && !tx) return 1;
            return v9 && rf && !tx ? 1 : 0;
        case 2:
            return rf && !tx && m0 != 2 ? 1 : 0;
        case 3:
            return !tx && IOTXRX_IsChangePending() == 0 ? 1 : 0;
        default:
            return 0;
    }
}

void Evaluate() {
    if (g.s.forced != kForceNone || g.s.hold != 0) return;
    const uint32_t old = g.s.gate;
    uint32_t decision = 0;
    if (CP_GetTxState() == 0) {
        decision = DecideByService();
        if (g.s.radio_mode != 0) decision = 0;
    }
    g.s.gate = decision;
    if (decision == old) return;
    if (decision == 1) {
        OpenAudio();
    } else {
        CloseAudio();
    }
}

// ---- audio-output client 0: each operation posts its work to the "CP task"

void HoldExpired() {
    OS_PostCall(OS_TASK_CP, [](void*) {
        CP_PostAudioClientDone(PERS_GATE_AUDIO_CLIENT);
        if (OS_TimerIsValid(g.hold_timer)) OS_TimerDelete(&g.hold_timer);
    });
}

void ClientStartWork(void*) {
    if (g.hold_timer == nullptr) g.hold_timer = OS_TimerCreate(HoldExpired);
    CP_EvaluateAudioRequests();
    IO_CodecClearReg24Bit7();
    IO_CodecApplyCurrentMode();
    OS_TimerStart(g.hold_timer, PERS_GATE_HOLD_MS);
}

void ClientReapplyWork(void*) {
    CP_EvaluateAudioRequests();
    if (g.s.forced == kForceClosed) {
        IO_CodecClearReg24Bit7();
    } else {
        IO_CodecSetReg24Bit7();
    }
    IO_CodecApplyCurrentMode();
}

void ClientStart(uint32_t) { OS_PostCall(OS_TASK_CP, ClientStartWork); }
void ClientReapply(uint32_t) { OS_PostCall(OS_TASK_CP, ClientReapplyWork); }
void ClientNothing(uint32_t) {}

constexpr CP_AudioClientOps kClientOps{ClientStart, ClientReapply, ClientNothing};

PERS_GateListener* TakeListener(const void* payload) {
    PERS_GateListener* listener;
    std::memcpy(&listener, payload, sizeof listener);
    return listener;
}

}  // namespace

extern "C" {

void PERS_RxGateInit(void) {
    g.s.gate = 0;
    g.s.variant = 10;
    g.s.key = 0;
    std::memset(g.listeners, 0, sizeof g.listeners);
    g.started = true;
    CP_RegisterAudioClient(PERS_GATE_AUDIO_CLIENT, &kClientOps);
    PERS_RxGateRegisterPathA();
    PERS_PostEvent(8, 0, 0, 0);
}

void PERS_RxGateRegisterPathA(void) { PERS_SetAudioPathASourceCallback(PERS_RxGatePathAChanged); }

void PERS_PostEvent(uint32_t type, uint32_t w1, uint32_t /*w2*/, uint32_t /*w3*/) {
    if (type >= PERS_GATE_EVENT_TYPES) SYSERR_Fatal(PERS_ERR_GATE_EVENT, type, SYSERR_CALLER());
    ++g.s.events[type];
    g.s.last_type = type;
    g.s.last_word = w1;
    switch (type) {
        case 3: case 4: case 5: case 6: case 7:
            // Path A and the receive tone count only in the conventional mode.
            if (!g.started || CP_GetRadioModeRecord()->mode != 1) return;
            break;
        case 9: g.s.variant = 9; break;
        case 10: g.s.variant = 10; break;
        case 14: g.s.dmr_flag = 1; break;
        case 15: g.s.dmr_flag = 0; break;
        case PERS_GATE_EVENT_HOLD: g.s.hold = 1; break;
        case PERS_GATE_EVENT_RELEASE: g.s.hold = 0; break;
        default: break;
    }
    if (g.started) Evaluate();
}

void PERS_RxGateRefresh(void) { PERS_PostEvent(8, 0, 0, 0); }
void PERS_RxGateSelectVariant9(void) { PERS_PostEvent(9, 0, 0, 0); }
void PERS_RxGateSelectVariant10(void) { PERS_PostEvent(10, 0, 0, 0); }

void PERS_PostEventWithKey(const uint8_t* key) {
    g.s.key = *key;
    PERS_PostEvent(8, 0, 0, 0);
}

void PERS_RxGateClearKey(void) {
    g.s.key = 0;
    PERS_PostEvent(8, 0, 0, 0);
}

void PERS_RxGatePathAChanged(uint32_t value) {
    switch (value) {
        case 1: PERS_PostEvent(3, 0, 0, 0); break;
        case 2: PERS_PostEvent(4, 0, 0, 0); break;
        case 0: PERS_PostEvent(5, 0, 0, 0); break;
        default:
            SYSERR_Report(PERS_ERR_PATH_A_VALUE, SYSERR_HERE(), value, 0);
            PERS_PostEvent(5, 0, 0, 0);
            break;
    }
}

void PERS_SetServiceMode(uint32_t mode) { PERS_RxGateForce(mode); }

void PERS_RxGateForce(uint32_t mode) {
    if (mode == g.s.forced) return;
    g.s.forced = mode;
    if (mode == kForceClosed) {
        CloseAudio();
    } else if (mode == kForceOpen) {
        OpenAudio();
    } else {
        PERS_PostEvent(8, 0, 0, 0);
    }
}

void PERS_RxGateSetPair(uint8_t a, uint8_t b) {
    g.s.pair_a = a;
    g.s.pair_b = b;
}

void PERS_RxGateSetRadioMode(const uint32_t* mode) {
    if (*mode == g.s.radio_mode) return;
    g.s.radio_mode = *mode;
    if (!g.started) return;
    PERS_PostEvent(13, 0, 0, 0);
    CP_EvaluateAudioRequests();
}

void PERS_RxGateAddListener(PERS_GateListener* listener) {
    PERS_GateListener** free_slot = nullptr;
    bool reported = false;
    for (PERS_GateListener*& slot : g.listeners) {
        if (slot == listener && !reported) {
            SYSERR_Report(PERS_ERR_LISTENER_TWICE, SYSERR_HERE(), 0, 0);
            reported = true;
        }
        if (slot == nullptr && free_slot == nullptr) free_slot = &slot;
    }
    if (free_slot == nullptr) SYSERR_Fatal(PERS_ERR_GATE_LISTENERS, PERS_GATE_LISTENERS, SYSERR_CALLER());
    *free_slot = listener;
}

void PERS_RxGateRemoveListener(PERS_GateListener* listener) {
    for (PERS_GateListener*& slot : g.listeners) {
        if (slot == listener) {
            slot = nullptr;
            return;
        }
    }
}

// ---- posting forms

void PERS_PostRadioModeToRxGate(const uint32_t* mode) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, [](void* payload) { PERS_RxGateSetRadioMode(static_cast<uint32_t*>(payload)); },
                              sizeof *mode);
    std::memcpy(p, mode, sizeof *mode);
    OS_SendCallMsg(OS_TASK_CP);
}

void PERS_PostToCpTask(PERS_GateListener* listener) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, [](void* payload) { PERS_RxGateAddListener(TakeListener(payload)); },
                              sizeof listener);
    std::memcpy(p, &listener, sizeof listener);
    OS_SendCallMsg(OS_TASK_CP);
}

void PERS_PostRemoveGateListener(PERS_GateListener* listener) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, [](void* payload) { PERS_RxGateRemoveListener(TakeListener(payload)); },
                              sizeof listener);
    std::memcpy(p, &listener, sizeof listener);
    OS_SendCallMsg(OS_TASK_CP);
}

// ---- queries

uint32_t PERS_RxGateIsClosed(void) { return g.s.gate == 0 ? 1 : 0; }
uint32_t PERS_RxGateGetRadioMode(void) { return g.s.radio_mode; }
uint8_t PERS_RxGateGetDmrFlag(void) { return g.s.dmr_flag; }

// ---- tests

const PERS_RxGateState* PERS_RxGateGetStateForTest(void) { return &g.s; }
void PERS_RxGateCallListenersForTest(uint32_t value) { CallListeners(value); }
const CP_AudioClientOps* PERS_RxGateClientOpsForTest(void) { return &kClientOps; }
bool PERS_RxGateHoldTimerForTest(void) { return g.hold_timer != nullptr; }

// The hold timer belonged to an earlier boot's heap: forgotten, not deleted.
// The path-A slot is let go when it still names the gate.
void PERS_RxGateStartForTest(void) { g.started = true; }

void PERS_RxGateResetForTest(void) {
    g = Initial();
    if (PERS_GetAudioPathASourceCallbackForTest() == PERS_RxGatePathAChanged) PERS_SetAudioPathASourceCallback(nullptr);
}
}  // extern "C"
