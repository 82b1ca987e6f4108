// Emergency mode: the toggle, the announcement, the dialling with retries
// and the transmit/receive cycle during the emergency call.
#include "trunked_app/trkapp_emergency.h"

#include <cstring>

#include "api/standin_api_units.h"
#include "callproc/audio/cp_audio_mode.h"
#include "callproc/audio/cp_audio_requests.h"
#include "location/reporting/loc_engine.h"
#include "pers/pers_requests.h"
#include "pers/pers_slots.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunked_app/dial/trkapp_call_request.h"
#include "trunked_app/dial/trkapp_dial_front.h"
#include "trunked_app/dial/trkapp_plans.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_procedure.h"
#include "Bluetooth/bt_devmgr.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "trunked_app/trkapp_mode.h"
#include "trunked_app/trkapp_services.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_reports.h"

namespace {

// Switches emergency mode on and off, announces it by status message, dials the emergency entry
// again after failures, and alternates transmit and receive periods during the call. The toggle
// picks status, call or both from the configured announcement mode; call events then either start
// the retry timer or end the emergency. The cycle timer posts a message whose handler swaps the
// transmit and receive steps. Flags, retry count and both timers sit in one static record, and the
// cycle has to be stopped before it is reset.
constexpr DB_ParamId kAnnouncementMode = 0x017327;
constexpr uint16_t kNoEntry = 0xFFFF;
constexpr uint32_t kAnnounceStatusOnly = 1;
constexpr uint32_t kAnnounceStatusThenCall = 2;
constexpr uint32_t kCallPhaseConnected = 2;
constexpr uint32_t kModeArg = 1;
constexpr uint32_t kNoticeEndedWhileIdle = 23;
constexpr uint32_t kOutcomeAccepted = 11;
constexpr uint32_t kQualifierOff = 2;
constexpr uint32_t kCcbCycleStopped = 3;
constexpr uint32_t kLastEvent = 23;
constexpr uint32_t kLocationSent = 0, kLocationRetry = 2;
constexpr uint32_t kValueReportDone = 17;

// The flags byte holds the TRKAPP_EMERG_ mode flags. A null timer pointer means that the timer
// does not exist; the start functions create it on first use and reuse it until it is deleted.
struct State {
    uint8_t flags;
    uint8_t hold;
    uint8_t retries;
    uint8_t enable;
    TRKAPP_EmergencyCallback* callback;
    OS_Timer* cycle_timer;
    OS_Timer* retry_timer;
    // The status request handed to the status sender (kept here: it is
    // too large for the task's stack).
    TRKAPP_CallRequest request;
};

// Begins as stopped, so a cycle event that arrives before the first transmit step is ignored.
State Initial() {
    State s{};
    s.flags = TRKAPP_EMERG_STOPPED;
    return s;
}

State g = Initial();

// ---- configuration

// The network's announcement mode; it counts only while the announcement
// option or the enable byte is set (otherwise call only, 0).
uint32_t AnnouncementMode() {
    if (!TRKAPP_IsAnnouncementOptionSet() && g.enable == 0) return 0;
    // Each missing piece (database, entry or parameter) falls back to 0, call only, so incomplete
    // configuration still leads to a dialled call.
    if (!DB_IsLoaded(1)) return 0;
    const uint16_t entry = DB_FindEntry0173ForSelection();
    if (entry == kNoEntry || !DB_ParamExists(nullptr, kAnnouncementMode, entry)) return 0;
    return DB_ReadParam(nullptr, kAnnouncementMode, entry, 0, 0, 0, 0);
}

bool RetriesEnabled() { return TRKAPP_GetCfg018102() != 0; }

// ---- outputs

void Callback(uint32_t value) {
    if (g.callback != nullptr) g.callback(value);
}

// Callers set the call-state bit before dialling. That bit later tells the toggle how to cancel
// the call and lets TRKAPP_StopEmergencyCycle act.
void DialEntry() {
    TRKAPP_DialDirect(TRKAPP_GetDialText(TRKAPP_EMERG_DIAL_ENTRY), 1, TRKAPP_ORIGIN_ORDINARY, 0, 0, 0, 0,
                      OS_GetLocalNodeId(), OS_GetLocalSubAddress());
}

void DeleteRetryTimer() {
    if (g.retry_timer != nullptr) OS_TimerDelete(&g.retry_timer);
}

void ClearModeBits() { TRKAPP_ModeClearBits(kModeArg, TRKAPP_EMERG_MODE_BITS); }

// The emergency ends: announcement ended, mode bits cleared, indication 2,
// callback 0, no more retries pending.
void EndEmergency() {
    // Comes first because it looks at the announced flag and sends the "off" status only if "on"
    // was announced before.
    TRKAPP_EndEmergencyAnnouncement();
    ClearModeBits();
    TRKAPP_PostEmergencyIndication(TRKAPP_EMERG_IND_ENDED);
    Callback(0);
    DeleteRetryTimer();
}

// ---- retries

void Redial(void*) {
    TRKAPP_SetCallState(TRKAPP_CALLSTATE_EMERG_RETRY);
    DialEntry();
}

// Only posts the call, so that the dialling itself runs in the "PERS task" and not in the timer's
// expiry function.
void RetryExpired() { OS_PostCall(OS_TASK_PERS, &Redial); }

// Uses up one retry and redials after 500 ms. With a count of 2, the first failure leaves 1 and
// redials, the second leaves 0 and redials, and the third finds 0 in TRKAPP_OnEmergencyCallEvent
// and ends the emergency: three calls in all.
void StartRetry() {
    if (g.retries > 0) --g.retries;
    if (g.retry_timer == nullptr) g.retry_timer = OS_TimerCreate(&RetryExpired);
    OS_TimerStart(g.retry_timer, TRKAPP_EMERG_RETRY_MS);
}

// ---- announcement

// After a status the sender did not take: dial in announcement mode 2,
// stay quiet while still announced, else tell the end.
void StatusFollowUp(void*) {
    if ((g.flags & TRKAPP_EMERG_ANNOUNCED) != 0) {
        // The mode is read again here, not carried over from the toggle. Dialling from this step
        // means that a status which could not be sent does not hold back the call.
        if (AnnouncementMode() == kAnnounceStatusThenCall) {
            TRKAPP_SetCallState(RetriesEnabled() ? TRKAPP_CALLSTATE_EMERG_RETRY : TRKAPP_CALLSTATE_EMERG_CALL);
            DialEntry();
        }
        return;
    }
    TRKAPP_PostEmergencyIndication(TRKAPP_EMERG_IND_ENDED);
}

// ---- cycle

// The list step of the trunked handler's 0x1428: {u32 1} after the head.
void CycleExpired() {
    alignas(OS_Message) uint8_t image[12] = {};
    const OS_Message head{sizeof image, TRKAPP_MSG_EMERG_CYCLE, OS_MSG_KIND_QUEUED};
    std::memcpy(image, &head, sizeof head);
    // Bytes 8 to 11 are the big-endian argument, so setting the last one to 1 makes the whole
    // value 1.
    image[11] = 1;
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(image));
}

void StartCycleTimer(uint32_t ms) {
    if (g.cycle_timer == nullptr) g.cycle_timer = OS_TimerCreate(&CycleExpired);
    OS_TimerStart(g.cycle_timer, ms);
}

void RequestTransmit(uint32_t stop) {
    // A stop value of 0 asks for transmission and 1 ends it. A refused request is a fatal stop
    // that reports the value.
    if (!TRKAPP_RequestTransmit(&stop)) SYSERR_Fatal(0, stop, SYSERR_HERE());
}

// The audio mode of the transmit period posted to the "CP task" and its
// profile announced.
void PostAudioMode(uint32_t request, uint8_t link, uint32_t mapped) {
    CP_PostAudioMode(request, link);
    PERS_SendMsg1CCB(CP_FindAudioProfile(mapped), mapped);
}

// The end of the selection hold starts the receive period, unless the
// cycle stopped meanwhile.
void HoldEnded(uint32_t) {
    // A hold that ends late would otherwise create the deleted cycle timer again, and the next
    // TRKAPP_ResetEmergencyCycle would stop fatally on it.
    if ((g.flags & TRKAPP_EMERG_STOPPED) != 0) return;
    StartCycleTimer(TRKAPP_GetCfg018106() * 1000u);
}

// The two steps call each other when a period is 0, but this cannot loop: the receive step passes
// on only when the receive time is 0, the transmit step only when it is not.
void TransmitStep();

// A transmit period ended.
void ReceiveStep() {
    g.flags = static_cast<uint8_t>(g.flags & ~TRKAPP_EMERG_TRANSMITTING);
    const uint32_t rx = TRKAPP_GetCfg018106();
    // Without a receive time the transmission is not stopped; the transmit step simply renews its
    // period.
    if (rx == 0) {
        TransmitStep();
        return;
    }
    RequestTransmit(1);
    // With this setting the receive period is timed from the end of the selection hold, in
    // HoldEnded, instead of from here.
    if (TRKAPP_GetCfg01810A() != 0) {
        PERS_PostHoldSession(&HoldEnded);
    } else {
        StartCycleTimer(rx * 1000u);
    }
}

// The configured times, in seconds, choose the course. Transmit 10 and receive 5 alternate as
// 10000 ms and 5000 ms; transmit 0 and receive 5 go straight to receiving each time; with both 0
// it transmits with no timer, so no period ends by itself.
void TransmitStep() {
    g.flags = static_cast<uint8_t>((g.flags & ~TRKAPP_EMERG_STOPPED) | TRKAPP_EMERG_TRANSMITTING);
    // Link and audio mode are looked up at each transmit step, so a Bluetooth link that came or
    // went takes effect with the next period.
    const uint8_t link = BT_IsAnyDeviceLinkActive() ? 1 : 0;
    const uint32_t request = TRKAPP_GetCfg012207();
    const uint32_t mapped = CP_MapAudioMode(request, link);
    const uint32_t tx = TRKAPP_GetCfg018105();
    if (tx != 0) {
        StartCycleTimer(tx * 1000u);
        RequestTransmit(0);
        PostAudioMode(request, link, mapped);
    } else if (TRKAPP_GetCfg018106() != 0) {
        ReceiveStep();
    } else {
        PostAudioMode(request, link, mapped);
        RequestTransmit(0);
    }
}

}  // namespace

namespace {

// Kept apart from the main record, so TRKAPP_EmergencyResetForTest leaves these counts alone.
struct Updates {
    uint32_t count;
    uint32_t last;
};
Updates g_updates{};

}  // namespace

extern "C" {

// ---- the toggle and the announcement

void TRKAPP_SetEmergency(uint32_t on) {
    if (on != 0) {
        // Activation needs both a valid dial entry and a stored last emergency call, which
        // supplies the status message's target. A refusal changes no state and does not run the
        // callback.
        if (!TRKAPP_IsPresetEntryValid(TRKAPP_EMERG_DIAL_ENTRY) || !TRKAPP_HasLastEmergencyCall()) {
            PERS_ReplyHandler1C3DNoResult(TRKAPP_EMERG_REPLY_NO_TARGET, OS_GetLocalNodeId(), OS_GetLocalSubAddress());
            TRKAPP_PostEmergencyIndication(TRKAPP_EMERG_IND_REFUSED);
            return;
        }
        const uint32_t mode = AnnouncementMode();
        // Status only: no mode bits and no call. The indication comes from
        // TRKAPP_SendEmergencyStatus instead of the activation code.
        if (mode == kAnnounceStatusOnly) {
            TRKAPP_SendEmergencyStatus(1);
        } else if (RetriesEnabled()) {
            TRKAPP_ModeSetBits(kModeArg, TRKAPP_EMERG_MODE_BITS);
            // Loaded before anything is sent or dialled, because a call event that finds a count
            // of 0 ends the emergency at once.
            g.retries = TRKAPP_GetCfg018103();
            // No dialling here in this mode: if the sender does not take the status,
            // StatusFollowUp sets the call state and dials.
            if (mode == kAnnounceStatusThenCall) {
                TRKAPP_SendEmergencyStatus(1);
            } else {
                TRKAPP_SetCallState(TRKAPP_CALLSTATE_EMERG_RETRY);
                DialEntry();
            }
            TRKAPP_PostEmergencyIndication(TRKAPP_EMERG_IND_ACTIVATED);
        } else {
            TRKAPP_ModeSetBits(kModeArg, TRKAPP_EMERG_MODE_BITS);
            if (mode == kAnnounceStatusThenCall) {
                TRKAPP_SendEmergencyStatus(1);
            } else {
                TRKAPP_SetCallState(TRKAPP_CALLSTATE_EMERG_CALL);
                DialEntry();
            }
        }
        Callback(1);
        return;
    }

    ClearModeBits();
    TRKAPP_OnModeBitsCleared(TRKAPP_EMERG_MODE_BITS);
    // Count and timer go before the call is cancelled, so that an event from the cancelled call
    // finds no retries left and starts no new one.
    g.retries = 0;
    DeleteRetryTimer();
    if (TRKAPP_TestCallState(TRKAPP_CALLSTATE_EMERG_CALL)) TRKAPP_CancelQueuedCall();
    if (TRKAPP_TestCallState(TRKAPP_CALLSTATE_EMERG_RETRY)) {
        // How the call is withdrawn depends on its phase: phase 1 has its own cancel, later phases
        // cancel the queued call, and in phase 0, between two attempts for example, there is
        // nothing to cancel and a result notice is posted instead.
        const uint32_t phase = TRKAPP_GetCallPhase();
        if (phase == 1) {
            uint32_t arg = 1;
            TRKAPP_CancelPhase1(&arg);
        } else if (phase != 0) {
            TRKAPP_CancelQueuedCall();
        } else {
            const uint32_t code = kNoticeEndedWhileIdle;
            TRKAPP_PostResultNotice(&code);
        }
    }
    if ((g.flags & TRKAPP_EMERG_ANNOUNCED) != 0) TRKAPP_SendEmergencyStatus(0);
    Callback(0);
}

// Updates the announced flag first and then tries to send. The flag therefore tells what was last
// asked for, not what was delivered, and StatusFollowUp relies on it to tell a failed "on" from a
// failed "off".
void TRKAPP_SendEmergencyStatus(uint32_t on) {
    uint8_t status;
    if (on != 0) {
        status = TRKAPP_EMERG_STATUS_ON;
        g.flags |= TRKAPP_EMERG_ANNOUNCED;
    } else {
        status = TRKAPP_EMERG_STATUS_OFF;
        g.flags = static_cast<uint8_t>(g.flags & ~TRKAPP_EMERG_ANNOUNCED);
    }
    if (AnnouncementMode() == kAnnounceStatusOnly) {
        TRKAPP_PostEmergencyIndication(on != 0 ? TRKAPP_EMERG_IND_STATUS_ON : TRKAPP_EMERG_IND_STATUS_OFF);
    }
    // The status goes out if its number is reserved or the enable byte is set, and in both cases
    // only with a stored last emergency call. Otherwise the follow-up runs as if the sender had
    // declined.
    if ((TRKAPP_IsStatusReserved(&status) || g.enable != 0) && TRKAPP_HasLastEmergencyCall()) {
        TRKAPP_CallRequest& r = g.request;
        TRKAPP_FillFromLastEmergencyCall(&r);
        // These fields are set after the fill so that the values of the stored call do not replace
        // them.
        r.type = TRKAPP_REQ_STATUS;
        r.dialled[0] = '\0';
        r.status = status;
        // "On" carries the enable byte itself; "off" carries 2 if that byte is set, else 0. With
        // enable 1 the pair is 1 and 2; with enable 0 both are 0.
        r.emergencyQualifier = on != 0 ? g.enable : (g.enable != 0 ? kQualifierOff : 0);
        if (TRKAPP_SendStatusMessage(&r, 1) == kOutcomeAccepted) return;
    }
    // Posted, not called directly, so the toggle can finish its own indication and callback before
    // the follow-up dials or reports the end.
    OS_PostCall(OS_TASK_PERS, &StatusFollowUp);
}

void TRKAPP_EndEmergencyAnnouncement(void) {
    if ((g.flags & TRKAPP_EMERG_ANNOUNCED) != 0) TRKAPP_SendEmergencyStatus(0);
}

// Unlike switching off through TRKAPP_SetEmergency, this does not cancel a call in the call
// procedures; it clears the state and reports the end.
void TRKAPP_CancelEmergency(void) {
    g.retries = 0;
    TRKAPP_EndEmergencyAnnouncement();
    TRKAPP_ClearCallState(TRKAPP_CALLSTATE_EMERG_CALL);
    ClearModeBits();
    TRKAPP_PostEmergencyIndication(TRKAPP_EMERG_IND_ENDED);
    Callback(0);
}

void TRKAPP_OnEmergencyCallEvent(uint32_t kind, uint32_t event) {
    if (kind != 0 || event > kLastEvent) {
        EndEmergency();
        return;
    }
    // Tested before the event is looked at: with no retries left, even an event that would
    // otherwise let the call go on ends the emergency.
    if (g.retries == 0) {
        TRKAPP_ClearCallState(TRKAPP_CALLSTATE_EMERG_RETRY);
        EndEmergency();
        return;
    }
    switch (event) {
        case 8: case 9: case 11: case 12: case 15: case 16: case 19:
            StartRetry();
            break;
        // These events end the emergency even while retries remain.
        case 10: case 14: case 22:
            EndEmergency();
            break;
        default:  // 0..7, 13, 17, 18, 20, 21, 23: the call goes on
            break;
    }
}

// ---- the cycle

void TRKAPP_StartEmergencyCycle(void) {
    // Created here as well because a transmission without time limits never starts the timer, and
    // so would not create it.
    if (g.cycle_timer == nullptr) g.cycle_timer = OS_TimerCreate(&CycleExpired);
    TransmitStep();
}

void TRKAPP_EmergencyCycleStep(void) {
    // The event may have been queued before the call ended or the cycle stopped. Returning without
    // restarting the timer lets the cycle run out.
    if (TRKAPP_GetCallPhase() != kCallPhaseConnected) return;
    if ((g.flags & TRKAPP_EMERG_STOPPED) != 0) return;
    if ((g.flags & TRKAPP_EMERG_TRANSMITTING) != 0) {
        ReceiveStep();
    } else if (g.hold != 0 || TRKAPP_IsCallProcedureBusy()) {
        // Looks again every second, so the receive period grows in whole steps: if the hold is
        // lifted 2.4 s after the period ran out, transmission starts at the 3 s check.
        StartCycleTimer(TRKAPP_EMERG_HOLD_STEP_MS);
    } else {
        TransmitStep();
    }
}

void TRKAPP_StopEmergencyCycle(void) {
    // Has to run while the retry bit is still set; once that bit is cleared, this call does
    // nothing and the timer stays.
    if (!TRKAPP_TestCallState(TRKAPP_CALLSTATE_EMERG_RETRY)) return;
    // Makes the step function ignore a cycle event that is already in the queue when the timer is
    // deleted.
    g.flags |= TRKAPP_EMERG_STOPPED;
    if (g.cycle_timer != nullptr) OS_TimerDelete(&g.cycle_timer);
    PERS_SendMsg1CCB(kCcbCycleStopped, 0);
}

void TRKAPP_ResetEmergencyCycle(void) {
    // The timer is deleted whenever the cycle stops: one left over means
    // the cycle was never stopped.
    if (g.cycle_timer != nullptr) SYSERR_Fatal(0, g.flags, SYSERR_HERE());
    TRKAPP_ClearCallState(TRKAPP_CALLSTATE_EMERG_RETRY | TRKAPP_CALLSTATE_EMERG_02 | TRKAPP_CALLSTATE_EMERG_CALL);
    // A plain assignment: it also drops the announced and transmitting flags, without sending an
    // "off" status.
    g.flags = TRKAPP_EMERG_STOPPED;
    g.hold = 0;
}

// Takes effect when the receive period runs out; a transmit period in progress is not cut short.
void TRKAPP_SetEmergencyHold(uint32_t flag) { g.hold = flag == 0 ? 1 : 0; }

// ---- queries

bool TRKAPP_IsEmergencyAnnounced(void) { return (g.flags & TRKAPP_EMERG_ANNOUNCED) != 0; }
bool TRKAPP_IsEmergencyTransmitting(void) { return (g.flags & TRKAPP_EMERG_TRANSMITTING) != 0; }
uint8_t TRKAPP_GetEmergencyRetries(void) { return g.retries; }
bool TRKAPP_IsEmergencyRetryPending(void) { return g.retry_timer != nullptr && OS_TimerIsRunning(g.retry_timer); }

// ---- registration

void TRKAPP_RegisterEmergencyCallback(TRKAPP_EmergencyCallback* function) { g.callback = function; }
// A non-zero value does three things: the announcement mode counts without its option, the status
// is sent even if its number is not reserved, and the value itself becomes the "on" qualifier.
void TRKAPP_SetEmergencyEnable(uint8_t value) { g.enable = value; }

// ---- indication

void TRKAPP_PostEmergencyIndication(uint32_t code) {
    // Zeroed first, so the padding at bytes 19, 26 and 27 goes out as 0.
    alignas(4) uint8_t m[TRKAPP_EMERG_INDICATION_BYTES] = {};
    const OS_Message head{TRKAPP_EMERG_INDICATION_BYTES, TRKAPP_MSG_EMERG_INDICATION, 0};
    std::memcpy(m, &head, sizeof head);
    const uint8_t node = OS_GetLocalNodeId();
    const uint8_t sub = OS_GetLocalSubAddress();
    m[8] = node;
    m[9] = sub;
    m[10] = node;
    m[11] = sub;
    be::Put32(m + 12, code);
    be::Put16(m + 16, 16);
    m[18] = 0;
    be::Put32(m + 20, 4);
    m[24] = 0;
    m[25] = 0;
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

// ---- glue of the reports

uint32_t TRKAPP_PassThrough(uint32_t value) { return value; }

void TRKAPP_PostStatusBlockCall(void) {
    OS_PostCall(OS_TASK_PERS, [](void*) { TRKAPP_PostStatusBlock(); });
}

void TRKAPP_PostPendingReportCall(void) {
    OS_PostCall(OS_TASK_PERS, [](void*) { TRKAPP_StartPendingReport(); });
}

void TRKAPP_OnSessionCallResult(uint32_t value, uint32_t result, uint32_t unit) {
    if (result == 3) return;
    // Result 3 has already returned, so this means 4 and above. For the current session's unit,
    // value 17 reports the location as sent and other values ask for a retry. Results 1 and 2 go
    // to the application below, and 0 does nothing.
    if (result > 2 && unit == API_GetCurrentSessionUnit()) {
        LOC_PostEvent(value == kValueReportDone ? kLocationSent : kLocationRetry);
    }
    if (result == 1 || result == 2) TRKAPP_HandleCallResult(value);
}

// ---- tests

void TRKAPP_GetEmergencyViewForTest(TRKAPP_EmergencyView* out) {
    *out = TRKAPP_EmergencyView{g.flags,
                                g.hold,
                                g.retries,
                                g.enable,
                                g.cycle_timer != nullptr,
                                g.cycle_timer != nullptr && OS_TimerIsRunning(g.cycle_timer),
                                g.retry_timer != nullptr,
                                g.retry_timer != nullptr && OS_TimerIsRunning(g.retry_timer)};
}

void TRKAPP_EmergencyUpdate(uint32_t value) {
    ++g_updates.count;
    g_updates.last = value;
}

uint32_t TRKAPP_EmergencyUpdatesForTest(uint32_t* last) {
    if (last != nullptr) *last = g_updates.last;
    return g_updates.count;
}

// Also clears the registered callback and the enable byte, so a test has to set them again.
void TRKAPP_EmergencyResetForTest(void) { g = Initial(); }
}
