// The trunked application's core state in the "PERS task": the call timer,
// the transmit hold and the call progress shown to the MMI.
#include "trunked_app/trkapp_events.h"

#include <cstring>

#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "callproc/arbiter/cp_arbiter.h"
#include "pers/pers_requests.h"
#include "signalling/stun/sig_stun.h"
#include "trunked_app/trkapp_session.h"

namespace {

constexpr uint32_t kCallTimerMs = 1000;
constexpr uint32_t kTransmitHoldMs = 100;
constexpr uint16_t kSiteParamKeep = 0xFFFF;
constexpr uint32_t kNoAlertSlot = 3;
constexpr uint32_t kProgressNothing = 0xFF;
constexpr uint32_t kStunKillDelayMs = 500;
constexpr uint32_t kStunFull = 2;
constexpr uint32_t kStunNone = 0;
constexpr uint8_t kMmiNode = 4;
constexpr uint8_t kMmiSubAddress = 2;

enum Limit : uint32_t { kLimitA, kLimitB, kLimitC, kLimitD, kLimits };

struct State {
    uint8_t transmitting;
    uint8_t hold_active;
    uint8_t release_pending;
    uint16_t timer_value;
    uint8_t timer_stopped;
    uint8_t timer_counts_down;
    uint8_t timer_unlimited;
    uint16_t limits[kLimits];
    uint16_t configured[kLimits];
    uint32_t alert_pending_slot;
    OS_Timer* call_timer;
    OS_Timer* hold_timer;
    OS_Timer* kill_timer;
    uint32_t limit_expiries;
    uint8_t call_back_disabled;
};
constexpr State kStart{0, 0, 0, 0, 1, 0, 0, {}, {}, kNoAlertSlot, nullptr, nullptr, nullptr, 0, 0};
State g = kStart;

// A request to the "PERS task" as a byte image: header, then the body.
void PostRequest(uint16_t number, const uint8_t* body, uint16_t body_length) {
    alignas(OS_Message) uint8_t image[sizeof(OS_Message) + 32]{};
    if (body_length > sizeof image - sizeof(OS_Message)) return;
    OS_Message header{static_cast<uint16_t>(sizeof(OS_Message) + body_length), number, OS_MSG_KIND_QUEUED};
    std::memcpy(image, &header, sizeof header);
    std::memcpy(image + sizeof header, body, body_length);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(image));
}

// 0x1C22: the call timer's value to the own node.
void SendCallTimer() {
    if (TRKAPP_IsOwnerPriorityBelow17()) return;
    uint8_t body[8]{};
    const uint8_t node = OS_GetLocalNodeId();
    body[0] = node;
    body[1] = 0;
    body[2] = node;
    body[3] = 0;
    be::Put16(body + 4, g.timer_value);
    body[6] = g.timer_counts_down;
    body[7] = (g.timer_counts_down != 0 && g.timer_value >= 4 && g.timer_value <= 8) ? 1 : 0;
    PostRequest(TRKAPP_MSG_CALL_TIMER, body, sizeof body);
}

// In the "PERS task": one second of the call timer.
void CallTimerTick(void*) {
    if (g.timer_stopped != 0) return;
    if (g.timer_unlimited != 0) {
        g.timer_value = 0;
    } else if (g.timer_counts_down != 0) {
        if (g.timer_value > 0) --g.timer_value;
        if (g.timer_value == 0) {
            // The call time limit expired: nothing is shown for this tick.
            g.timer_stopped = 1;
            ++g.limit_expiries;
            return;
        }
    } else {
        ++g.timer_value;
    }
    OS_TimerStart(g.call_timer, kCallTimerMs);
    SendCallTimer();
}

void CallTimerExpired() { OS_PostCall(OS_TASK_PERS, &CallTimerTick); }

// 0x1C72: the transmit indication (a, b).
void SendTransmitIndication(uint32_t a, uint8_t b) {
    if (TRKAPP_IsOwnerPriority16()) return;
    // The voice-session unit flag comes with the session's client.
    PERS_SendMsg1C72(b, a, 0);
}

// In the "PERS task": the transmit hold ended; a release that came
// meanwhile is sent now.
void HoldEnded(void*) {
    g.hold_active = 0;
    if (g.release_pending != 0) {
        g.release_pending = 0;
        SendTransmitIndication(0, 0);
    }
}

void HoldExpired() { OS_PostCall(OS_TASK_PERS, &HoldEnded); }

void StartHold() {
    if (g.hold_timer == nullptr) g.hold_timer = OS_TimerCreate(&HoldExpired);
    OS_TimerStart(g.hold_timer, kTransmitHoldMs);
    g.hold_active = 1;
    g.release_pending = 0;
}

// A heap-built 12-byte message to the "PERS task" with its body word.
void ForwardHeap12(uint16_t number, const uint8_t body[4]) {
    auto* m = static_cast<uint8_t*>(OS_Malloc(12));
    *reinterpret_cast<OS_Message*>(m) = OS_Message{12, number, OS_MSG_KIND_HEAP_BUILT};
    std::memcpy(m + sizeof(OS_Message), body, 4);
    OS_ForwardMessage(OS_TASK_PERS, number, reinterpret_cast<OS_Message*>(m));
}

// ---- capability record

// The call-request operation of both service descriptors.
// TODO(dialling): place the call with the dialling code's dial string.
uint32_t PlaceCall(const void*) { return 0; }
uint32_t AnswerEleven(const void*) { return 11; }

constexpr TRKAPP_ServiceOp kCallOps[] = {&PlaceCall};
constexpr TRKAPP_ServiceOp kSecondOps[] = {&AnswerEleven, &PlaceCall};

uint32_t ClassOfSystem(uint8_t type) {
    switch (type) {
        case 32: return 5;
        case 1: return 6;
        case 8: return 7;
        case 64: return 8;
        case 128: return 10;
        default: SYSERR_Fatal(0, type, SYSERR_HERE());
    }
}

// The kill runs in the "PERS task" after the delay.
void KillStep(void*) { SIG_KillRadio(); }
void KillExpired() { OS_PostCall(OS_TASK_PERS, &KillStep); }

}  // namespace

extern "C" {

uint32_t TRKAPP_BuildCapabilitiesFor(TRKAPP_ServiceDescriptor* out, uint8_t systemType, bool secondService) {
    std::memset(static_cast<void*>(out), 0, 2 * sizeof *out);
    out[0].number = 1;
    out[0].serviceClass = ClassOfSystem(systemType);
    out[0].ops = kCallOps;
    out[0].value = 137;
    out[0].word16 = 1;
    out[0].word20 = 1;
    if (!secondService) return 1;
    out[1].number = 2;
    out[1].serviceClass = 0;
    out[1].ops = kSecondOps;
    out[1].value = 34;
    out[1].word16 = 2;
    out[1].word20 = 1;
    return 2;
}

void TRKAPP_PostAlertStep(uint32_t value) {
    uint8_t body[4];
    be::Put32(body, value);
    ForwardHeap12(TRKAPP_MSG_ALERT_STEP, body);
}

void TRKAPP_PostSelection(uint8_t selectionId, uint8_t changed) {
    const uint8_t body[4] = {selectionId, changed, 0, 0};
    ForwardHeap12(TRKAPP_MSG_SELECTION, body);
}

bool TRKAPP_HandleCoreMessage(OS_Message* msg) {
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    const auto has = [msg](uint32_t bytes) { return msg->length >= bytes; };
    switch (msg->number) {
        case 0x0C04:
            PERS_SendMsg1C86(0, 2);
            return true;
        case 0x0C05:
            PERS_SendMsg1C86(0, 1);
            return true;
        case 0x0C06:
            SendTransmitIndication(0, 0);
            g.transmitting = 0;
            g.alert_pending_slot = kNoAlertSlot;
            return true;
        case 0x0C07:
            if (!has(9)) return false;
            SendTransmitIndication(1, m[8]);
            g.transmitting = 1;
            return true;
        case 0x0C33:
        case 0x0C34:
        case 0x0C40:
        case 0x2810:
            return true;
        case 0x1C10:
            if (!has(20)) return false;
            if (const uint32_t kind = be::Get32(m + 16); kind == 0 || kind == 2) {
                PERS_SendMsg1C11(m[8], m[9], 1, 0, 0, 0xFFFF);
            }
            return true;
        case TRKAPP_MSG_ALERT_STEP: {
            if (!has(12)) return false;
            const uint32_t step = be::Get32(m + 8);
            if (step < 1 || step > 5) SYSERR_Fatal(0, step, SYSERR_HERE());
            return true;
        }
        case 0x1D60:
            if (!has(21)) return false;
            g.call_back_disabled = m[20];
            return true;
        case 0x2841:
            if (!has(16)) return false;
            if (be::Get32(m + 12) != 0) {
                PERS_SendMsg1C0B(OS_GetLocalNodeId(), OS_GetLocalSubAddress(), 2, 1, 1);
            }
            return true;
        default:
            return false;
    }
}

uint32_t TRKAPP_HandleRadioAction(uint8_t a, uint8_t b, uint32_t action, uint32_t value, uint32_t* out) {
    *out = 0;
    switch (action) {
        case 2: case 3: case 4: case 6: case 7: case 8: case 9: case 10: case 11:
        case 13: case 16: case 19: case 22:
            *out = 1;
            return 1;
        case 5:
        case 14:
            return 1;
        case 24:
            PERS_SendMsg1C29(a, b, 0xFFFF, 255, 4, 0, 1, static_cast<uint16_t>(value), 1, 0, 0, 1);
            return 1;
        case 29:
            if (g.call_back_disabled == 0) PERS_SendMsg1D38(6, 0, b != 1 ? 1 : 0);
            return 1;
        case 35: {
            auto* m = static_cast<uint8_t*>(OS_Malloc(16));
            *reinterpret_cast<OS_Message*>(m) = OS_Message{16, TRKAPP_MSG_RADIO_EVENT_35, OS_MSG_KIND_HEAP_BUILT};
            m[8] = a;
            m[9] = b;
            m[10] = OS_GetLocalNodeId();
            m[11] = OS_GetLocalSubAddress();
            be::Put16(m + 12, static_cast<uint16_t>(value));
            m[14] = 0;
            m[15] = 0;
            OS_ForwardMessage(OS_TASK_PERS, TRKAPP_MSG_RADIO_EVENT_35, reinterpret_cast<OS_Message*>(m));
            return 1;
        }
        default:
            // Actions with the companions (list layer, alerts, restrictions
            // of the bound protocol) come with them; the rest is common.
            return 0;
    }
}

void TRKAPP_OnStunCommand(uint32_t command) {
    const uint8_t node = OS_GetLocalNodeId();
    const uint8_t sub = OS_GetLocalSubAddress();
    switch (command) {
        case 0:
            SIG_SetStunState(kStunFull, 0);
            PERS_SendMsg1C0B(node, sub, 2, 1, 1);
            // The data terminal is disabled with its protocol.
            break;
        case 1:
            SIG_SetStunState(kStunNone, 0);
            PERS_SendMsg1C0B(node, sub, 2, 2, 2);
            // The data terminal is enabled and the status reports told with
            // their modules.
            break;
        case 2:
            if (SIG_FlashStunKill()) {
                if (g.kill_timer == nullptr) g.kill_timer = OS_TimerCreate(&KillExpired);
                OS_TimerStart(g.kill_timer, kStunKillDelayMs);
            }
            break;
        default:
            break;
    }
}

void TRKAPP_OnCallProgress(uint32_t code) {
    if (code == 10) return;
    if (code == 11) {
        PERS_SendMsg1C72(0, 5, 0);
        return;
    }
    uint8_t body[8]{};
    body[0] = kMmiNode;
    body[1] = kMmiSubAddress;
    body[2] = OS_GetLocalNodeId();
    body[3] = OS_GetLocalSubAddress();
    be::Put32(body + 4, TRKAPP_MapCallProgress(code));
    PostRequest(TRKAPP_MSG_CALL_PROGRESS, body, sizeof body);
}

bool TRKAPP_IsTransmitting(void) { return g.transmitting != 0; }
bool TRKAPP_IsCallTimerAtOne(void) { return g.timer_counts_down != 0 && g.timer_value == 1; }

void TRKAPP_SetConfiguredCallLimits(uint16_t cd, uint16_t a, uint16_t b) {
    g.configured[kLimitC] = g.configured[kLimitD] = cd;
    g.configured[kLimitA] = a;
    g.configured[kLimitB] = b;
    std::memcpy(g.limits, g.configured, sizeof g.limits);
}

void TRKAPP_OnSiteParams(const uint8_t* record) {
    for (uint32_t i = 0; i < kLimits; ++i) {
        const uint16_t v = static_cast<uint16_t>(be::Get32(record + 4 * i));
        g.limits[i] = v == kSiteParamKeep ? g.configured[i] : v;
    }
}

void TRKAPP_StartCallTimerWithLimit(uint16_t limit, bool countUp) {
    g.timer_stopped = 1;
    g.timer_unlimited = 0;
    if (limit != 0) {
        g.timer_value = limit;
        g.timer_counts_down = 1;
    } else if (countUp) {
        g.timer_value = 0;
        g.timer_counts_down = 0;
    } else {
        g.timer_value = 0;
        g.timer_unlimited = 1;
        g.timer_counts_down = 1;
    }
    if (g.call_timer == nullptr) g.call_timer = OS_TimerCreate(&CallTimerExpired);
    OS_TimerStart(g.call_timer, kCallTimerMs);
    g.timer_stopped = 0;
}

void TRKAPP_StopCallTimer(void) {
    if (g.call_timer != nullptr) OS_TimerStop(g.call_timer);
    g.timer_stopped = 1;
}

void TRKAPP_OnModeRequest(uint32_t request) {
    const uint8_t f = 0;  // voice-session unit / threshold check comes with the start
    switch (request) {
        case 0:
            g.transmitting = 1;
            StartHold();
            SendTransmitIndication(1, f);
            break;
        case 1:
            g.transmitting = 0;
            if (g.hold_active != 0) {
                g.release_pending = 1;
            } else {
                SendTransmitIndication(0, f);
            }
            break;
        default:
            OS_PostCall(OS_TASK_PERS, &HoldEnded);
            if (g.hold_timer != nullptr) OS_TimerDelete(&g.hold_timer);
            g.hold_active = 0;
            SendTransmitIndication(request <= 3 ? request : 0, f);
            break;
    }
}

void TRKAPP_OnTransmitStart(void) {
    StartHold();
    SendTransmitIndication(1, 0);
    g.release_pending = 1;
}

uint32_t TRKAPP_MapCallProgress(uint32_t code) {
    switch (code) {
        case 0:
        case 6: return 0;
        case 1: return 8;
        case 2: return 1;
        case 3: return 2;
        case 4: return 3;
        case 5: return 4;
        case 7: return 5;
        case 8: return 6;
        case 10:
        case 11: return kProgressNothing;
        default: return 7;
    }
}

bool TRKAPP_IsOwnerPriority16(void) { return CP_ArbiterGetOwnerPriority() == 16; }

void TRKAPP_EventsStateForTest(TRKAPP_EventsState* out) {
    out->timerValue = g.timer_value;
    out->timerStopped = g.timer_stopped;
    out->timerCountsDown = g.timer_counts_down;
    out->timerUnlimited = g.timer_unlimited;
    out->transmitting = g.transmitting;
    out->holdActive = g.hold_active;
    out->releasePending = g.release_pending;
    std::memcpy(out->limits, g.limits, sizeof g.limits);
    out->alertPendingSlot = g.alert_pending_slot;
}

uint32_t TRKAPP_CallLimitExpiriesForTest(void) { return g.limit_expiries; }

void TRKAPP_EventsResetForTest(void) {
    if (g.call_timer != nullptr) OS_TimerDelete(&g.call_timer);
    if (g.hold_timer != nullptr) OS_TimerDelete(&g.hold_timer);
    if (g.kill_timer != nullptr) OS_TimerDelete(&g.kill_timer);
    g = kStart;
}

}  // extern "C"
