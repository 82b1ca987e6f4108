// Alert and feature states. "UIMMI_ENGINE task"; the timers' expiries come
// back to it as an event (0x800A) or a call-message.
#include "mmi/uimmi_alerts.h"

#include <cstring>

#include "gui/gui_screen_manager.h"
#include "gui/gui_popup.h"
#include "mmi/standin_opts_links.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_triggers.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_keytiming.h"
#include "pers/pers_requests.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Runs an alert that escalates with time, a timed state whose timer can be resumed, three alert
// notices, and a feature switch with a held confirmation request, all kept in the one object g.
// Messages enter through UIMMI_FeatureStateMessage and change g, which drives indications, popups
// and engine events. Requests go the other way, to the PERS task, and the feature flag follows the
// reported result, not the request. Both delays come from database 2, which must be loaded before
// they are read.
constexpr uint32_t kUiDb = 2;
constexpr uint32_t kFatalNoUiDatabase = 1315;
constexpr uint32_t kErrAlertState = 3220;
constexpr uint32_t kErrAlertPhase = 3221;
constexpr uint32_t kErrAlertStep = 3222;
constexpr uint32_t kErrRemoteUiAction = 3223;

constexpr uint32_t kOptAlertDelay = 0x26404;
constexpr uint32_t kOptTimedDelay = 0x22638;
constexpr uint32_t kAlertRepeatMs = 8000;
constexpr uint32_t kNoticeMs = 2100;
constexpr uint32_t kPopupNotice = 149;
constexpr uint32_t kPopupFeature = 229;
constexpr uint32_t kStatusSlotAlert = 11;
constexpr uint32_t kSlotFeature = 17;
constexpr uint32_t kEngineStateNoRedraw = 5;
constexpr uint16_t kMsgFeatureValue = 0x1C5D;
constexpr uint16_t kMsgFeatureToggle = 0x1C5E;
constexpr uint16_t kMsgConfirmation = 0x1D52;
constexpr uint32_t kHeldBytes = 32;
constexpr uint32_t kConfirmKind = 94;

// The raise and clear codes are matched by UIMMI_HandleAlertCode. A row is raised from a deferred
// raise code until its clear code; marked is the extra state in which UIMMI_GetMarkedAlert, not
// UIMMI_GetAlertNoticeText, reports it.
struct AlertRow {
    uint32_t raise;
    uint32_t clear;
    uint32_t indication;
    uint32_t text;
    uint8_t raised;
    uint8_t marked;
};
// The order is a priority: both getters stop at the first raised row. The texts must stay
// different from each other, because UIMMI_AlertPopupResult finds its row by text.
constexpr AlertRow kInitialRows[3] = {
    {10, 11, 191, 839, 0, 0},
    {7, 8, 189, 676, 0, 0},
    {13, 14, 190, 840, 0, 0},
};

struct State {
    // escalating alert
    uint8_t alertState = 0;
    // 0 is idle, 1 the single delay and 2 the 8-second repeat.
    uint32_t phase = 0;
    OS_Timer* phaseTimer = nullptr;
    // timed state
    uint8_t timedEnable = 1;
    uint8_t timedActive = 0;
    OS_Timer* timedTimer = nullptr;
    // Milliseconds left when the timer was last stopped; 0 makes the next start use the full
    // configured delay.
    uint32_t timedRemaining = 0;
    // alert notices
    AlertRow rows[3] = {kInitialRows[0], kInitialRows[1], kInitialRows[2]};
    uint32_t popupText = 0;
    // feature
    uint8_t featureOn = 0;
    uint8_t featurePending = 0;
    uint32_t featureState = 0;
    uint8_t countdown = 0;
    uint16_t featureValue = 0;
    // confirmation
    uint8_t held = 0;
    uint8_t heldRequest[kHeldBytes] = {};
};
State g;

void Exclusive(uint8_t on, uint32_t id, uint32_t quiet) { UIMMI_RequestExclusiveIndication(on, id, quiet); }

void EngineEvent(uint16_t number, uint8_t arg) { OS_PostEvent(OS_TASK_UIMMI_ENGINE, number, arg); }

uint32_t ReadOption(uint32_t id) {
    // A missing database is fatal here, so no caller has to handle a failed read.
    if (!DB_IsLoaded(kUiDb)) SYSERR_Fatal(kFatalNoUiDatabase, id, SYSERR_HERE());
    return DB_ReadParam(nullptr, id, 0, 0, 32, 0, 0);
}

void WakeUp() { UIMMI_RestartBacklightTimer(1); }

uint32_t TimedId() { return UISCR_GetTimedStateMode() == 3 ? 168 : 169; }

// Runs in the engine task. The remaining time is cleared so that a later start gets the full
// delay, and the state stays barred until UIMMI_EnableTimedState.
void TimedExpiredCall(void*) {
    g.timedRemaining = 0;
    g.timedEnable = 0;
    UIMMI_SetTimedState(2);
}
// The timer callback only hands the work over to the engine task, so g is not changed from the
// timer's context. The payload is a zero word that TimedExpiredCall ignores.
void TimedExpired(void) {
    void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, TimedExpiredCall, sizeof(uint32_t));
    *static_cast<uint32_t*>(p) = 0;
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
}

void SendToPers(uint8_t* p) {
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(OS_TASK_PERS, m->number, m);
}
uint8_t* NewRequest(uint32_t length, uint16_t number) {
    const uint8_t own = OS_GetLocalNodeId();
    const uint8_t sub = OS_GetLocalSubAddress();
    return PERS_NewHeapRequest(length, number, PERS_NodeAddress{own, sub, own, sub});
}

bool FeatureAvailable() { return UIMMI_GetCurC63WordA() == 2; }

void Slot(bool on) {
    if (on) {
        UIMMI_SetSlotIndicationOn(kSlotFeature);
    } else {
        UIMMI_SetSlotIndicationOff(kSlotFeature);
    }
}

void Popup(uint32_t node, uint32_t text) {
    GUI_ShowPopup(node, 1, 0, text, nullptr, nullptr, nullptr, 0, 0, nullptr);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- escalating alert

void UIMMI_SetAlertState(uint32_t s) {
    // The stored state is the request plus one (0 gives 1, 1 gives 2, 2 gives 3), so 0 can mean
    // that nothing has been set since start.
    switch (s) {
    case 1:
        // Repeating the request must not restart the delay that is already running.
        if (g.alertState == 2) return;
        GUI_RequestStatusBarRefresh(kStatusSlotAlert);
        Exclusive(0, 145, 1);
        Exclusive(0, 146, 1);
        Exclusive(1, 143, 1);
        UIMMI_StartAlertPhase(1);
        g.alertState = 2;
        break;
    case 0:
    case 2: {
        const uint8_t target = s == 0 ? 1 : 3;
        if (g.alertState == target) return;
        GUI_RequestStatusBarRefresh(kStatusSlotAlert);
        if (s == 2) Exclusive(0, 145, 1);
        const uint32_t id = s == 0 ? 145 : 146;
        // Only an alert that has reached the repeating phase is ended with a last argument of 0
        // and an alert event 0. The phase is read before UIMMI_StopAlertPhase sets it to 0.
        if (g.phase == 2) {
            Exclusive(1, id, 0);
            UIMMI_PostAlertEvent(0);
        } else {
            Exclusive(1, id, 1);
        }
        UIMMI_StopAlertPhase();
        g.alertState = target;
        break;
    }
    default: SYSERR_Report(kErrAlertState, SYSERR_HERE(), s, g.alertState); break;
    }
}

void UIMMI_StartAlertPhase(uint32_t phase) {
    const uint32_t delay = ReadOption(kOptAlertDelay);
    // A delay of 0 turns escalation off: no timer is created and the phase is not changed.
    if (delay == 0) return;
    if (g.phaseTimer == nullptr) g.phaseTimer = OS_TimerCreateEventForTask(UIMMI_EV_ALERT_TIMER, OS_TASK_UIMMI_ENGINE);
    switch (phase) {
    // The option is in seconds: a value of 30 starts the timer with 30000 ms.
    case 1: OS_TimerStart(g.phaseTimer, delay * 1000u); break;
    case 2: OS_TimerStartPeriodic(g.phaseTimer, kAlertRepeatMs); break;
    default:
        SYSERR_Report(kErrAlertPhase, SYSERR_HERE(), phase, g.phase);
        UIMMI_StopAlertPhase();
        return;
    }
    // Set only after a valid phase has started its timer; the error path leaves through
    // UIMMI_StopAlertPhase with phase 0.
    g.phase = phase;
}

void UIMMI_StopAlertPhase(void) {
    if (g.phaseTimer != nullptr) OS_TimerDelete(&g.phaseTimer);
    g.phase = 0;
}

uint32_t UIMMI_GetAlertPhase(void) { return g.phase; }
uint8_t UIMMI_GetAlertState(void) { return g.alertState; }

// Phase 1 ends after one expiry and moves the same timer to the repeating phase 2. With a delay of
// 30, the first event comes after 30 s and the next chances follow every 8 s.
void UIMMI_AlertTimerStep(void) {
    switch (g.phase) {
    case 1:
        Exclusive(1, 143, 0);
        UIMMI_StartAlertPhase(2);
        UIMMI_PostAlertEvent(1);
        break;
    case 2:
        // While the view is busy the tick is skipped, but the timer keeps running, so the next
        // tick tries again.
        if (UIMMI_IsViewIdle()) {
            UIMMI_PostAlertEvent(1);
            Exclusive(1, 144, 0);
        }
        break;
    // Reached when a step arrives with no phase running; stopping again also removes a timer that
    // is still there.
    default:
        SYSERR_Report(kErrAlertStep, SYSERR_HERE(), g.phase, g.alertState);
        UIMMI_StopAlertPhase();
        break;
    }
}

void UIMMI_PostAlertEvent(uint8_t x) { EngineEvent(UIMMI_EV_ALERT, x); }

// ---------------------------------------------------------------- timed state

void UIMMI_SetTimedState(uint32_t mode) {
    const uint32_t id = TimedId();
    // The remaining time has to be read before the timer is deleted below. This makes modes 2 and
    // 1 work as pause and resume: with 45000 ms left of a 60 s delay, mode 2 keeps 45000 and the
    // next mode 1 starts with that instead of 60000.
    if (g.timedTimer != nullptr && OS_TimerIsRunning(g.timedTimer)) {
        g.timedRemaining = OS_TimerRemainingMs(g.timedTimer);
    }
    UIMMI_ClearExclusiveIndication();
    UIMMI_RequestIndication(0, 82, 0);
    // Both ids are switched off because TimedId may have given the other one when the indication
    // was switched on.
    Exclusive(0, 169, 1);
    Exclusive(0, 168, 1);
    if (g.timedTimer != nullptr) OS_TimerDelete(&g.timedTimer);

    switch (mode) {
    case 1: {
        // After an expiry this keeps the state from being started again until it is enabled.
        if (g.timedEnable == 0) return;
        Exclusive(1, id, 0);
        const uint32_t delay = ReadOption(kOptTimedDelay);
        // With a delay of 0 the state still becomes active, but it has no timer and lasts until
        // another mode is set.
        if (delay != 0) {
            g.timedTimer = OS_TimerCreateCall(TimedExpired);
            const uint32_t ms = g.timedRemaining != 0 ? g.timedRemaining : delay * 1000u;
            g.timedRemaining = 0;
            OS_TimerStart(g.timedTimer, ms);
        }
        g.timedActive = 1;
        break;
    }
    case 0:
        // Mode 0 is a real end: unlike mode 2 it forgets the saved time.
        g.timedRemaining = 0;
        g.timedActive = 0;
        break;
    case 2:
        Exclusive(1, id, 1);
        g.timedActive = 0;
        break;
    default: g.timedActive = 0; break;
    }
}

uint8_t UIMMI_IsTimedStateActive(void) { return g.timedActive; }
void UIMMI_EnableTimedState(void) { g.timedEnable = 1; }

// ---------------------------------------------------------------- alert notices

void UIMMI_HandleAlertCode(uint32_t code, uint32_t deferred) {
    bool markedSeen = false;
    for (AlertRow& row : g.rows) {
        if (row.raise == code) {
            if (deferred == 0) {
                UIMMI_RequestIndication(1, row.indication, 0);
                g.popupText = row.text;
                GUI_ShowPopupCore(kPopupNotice, 1, 0, row.text, nullptr, nullptr, nullptr, kNoticeMs, 0, nullptr,
                                  UIMMI_AlertPopupResult);
            } else if (row.raised == 0) {
                row.raised = 1;
                // A new row is marked only if no earlier row is. With row 0 marked, code 7 raises
                // row 1 unmarked; with only row 1 marked, code 10 marks row 0 as well, because the
                // loop returns before it reaches row 1.
                row.marked = markedSeen ? 0 : 1;
                if (UIMMI_GetEngineState() != kEngineStateNoRedraw) GUI_ScheduleRedraw(0);
            }
            WakeUp();
            return;
        }
        if (row.clear == code) {
            row.raised = 0;
            row.marked = 0;
            return;
        }
        if (row.marked != 0) {
            if (!markedSeen) {
                markedSeen = true;
                WakeUp();
            } else {
                // A second mark goes here. If rows 0 and 1 are both marked, code 13 keeps row 0's
                // mark, clears row 1's and raises row 2 unmarked.
                row.marked = 0;
            }
        }
    }
}

// Counterpart of UIMMI_GetMarkedAlert: the first raised row decides, and just one of the two
// returns its text. After a lone deferred code 7 this gives 0 and the other gives 676 with
// indication 189; after UIMMI_ClearAlertMarks the results swap.
uint32_t UIMMI_GetAlertNoticeText(void) {
    for (const AlertRow& row : g.rows) {
        if (row.raised != 0) return row.marked != 0 ? 0 : row.text;
    }
    return 0;
}

uint32_t UIMMI_GetMarkedAlert(uint32_t* indication) {
    for (const AlertRow& row : g.rows) {
        if (row.raised == 0) continue;
        if (row.marked != 0) {
            if (indication != nullptr) *indication = row.indication;
            return row.text;
        }
        // A raised but unmarked row ends the search, so a marked row further down stays hidden
        // behind it.
        break;
    }
    if (indication != nullptr) *indication = 0;
    return 0;
}

void UIMMI_ClearAlertMarks(void) {
    for (AlertRow& row : g.rows) row.marked = 0;
}

uint32_t UIMMI_AlertPopupResult(Pw_Window*, uint32_t event, uint8_t* out) {
    uint8_t dummy = 0;
    // Callers may pass a null out; the write then lands in a local byte.
    uint8_t* o = out != nullptr ? out : &dummy;
    switch (event) {
    case 0: *o = 1; return 1;
    case 2: *o = 1; return 6;
    case 8:
        for (const AlertRow& row : g.rows) {
            // The callback is not told which alert it belongs to, so the row is found through the
            // text saved when the popup was opened.
            if (row.text == g.popupText) UIMMI_RequestIndication(0, row.indication, 0);
        }
        return 3;
    case 9: *o = 1; return 3;
    case 10:
    case 12:
    case 13: *o = 0; return 3;
    default: return 0;
    }
}

// ---------------------------------------------------------------- feature

void UIMMI_OnFeatureState(const OS_Message* msg) {
    const uint32_t s = msgf::Word(msg, 12);
    // Everything below reacts to a change of state, so a repeated report must end here or it would
    // reload the countdown.
    if (s == g.featureState) return;
    const bool byte = UIMMI_LastC63Byte() != 0;
    const uint32_t old = g.featureState;
    if (old == 2) UIMMI_RequestIndication(0, 130, 0);
    if ((old == 2 || old == 4) && byte) GUI_ScheduleRedraw(0);
    // The countdown is loaded with 3 on entry to state 4, and UIMMI_OnFeatureValue takes one off
    // per value report. The third report shows popup 573 and makes UIMMI_IsModeConditionActive
    // answer 1 in this state.
    if (s == 4 && byte) g.countdown = 3;
    if (s == 5 && byte) GUI_ScheduleRedraw(0);
    // Indication 130 goes on only when state 2 is entered from 0 or 1, but it goes off on every
    // exit from state 2.
    if (s == 2 && (old == 0 || old == 1)) {
        UIMMI_RequestIndication(1, 130, 0);
        if (byte) Popup(kPopupFeature, 307);
    }
    g.featureState = s;
    EngineEvent(UIMMI_EV_FEATURE_STATE, 0);
}

void UIMMI_OnFeatureValue(const OS_Message* msg) {
    if (g.featureState == 4 && g.countdown != 0) {
        if (--g.countdown == 0) Popup(kPopupFeature, 573);
    }
    g.featureValue = msgf::Half(msg, 12);
    EngineEvent(UIMMI_EV_FEATURE_STATE, 0);
}

void UIMMI_OnFeatureAvailability(const OS_Message* msg) {
    // The flag may be set while the feature is not available; the slot indication additionally
    // needs FeatureAvailable.
    if (msgf::Word(msg, 12) == 1 && g.featureOn == 0) g.featureOn = 1;
    if (FeatureAvailable() && g.featureOn != 0) Slot(true);
}

void UIMMI_OnFeatureResult(const OS_Message* msg) {
    // Once some record has a C62 word from 1 to 4, results count only if their source node belongs
    // to such a record; others are dropped.
    if (UIMMI_AnyC62Word1to4()) {
        uint8_t index = 0;
        if (!UIMMI_FindRecordByNode(msgf::SourceNode(msg), &index) || !UIMMI_IsC62Word1to4(index)) return;
    }
    const uint32_t r = msgf::Word(msg, 12);
    // With word A at 0 only result 1 is taken; the switch-off and the notices are skipped.
    if (UIMMI_GetCurC63WordA() == 0) {
        if (r == 1) {
            g.featureOn = 1;
            Slot(true);
        }
        return;
    }
    switch (r) {
    case 1:
        g.featureOn = 1;
        Slot(true);
        break;
    // Results 2 and 0 announce a change, so they do nothing if the flag already has that value.
    // Result 1 sets the flag without a notice.
    case 2:
        if (g.featureOn == 0) {
            g.featureOn = 1;
            Slot(true);
            UIMMI_RequestIndication(1, 133, 0);
            GUI_PopupText(305);
        }
        break;
    case 0:
        if (g.featureOn != 0) {
            g.featureOn = 0;
            Slot(false);
            UIMMI_RequestIndication(1, 132, 0);
            GUI_PopupText(306);
        }
        break;
    case 3:
        if (UIMMI_GetSystemType() != 1) UIMMI_IndicationOn6();
        break;
    default: break;
    }
}

void UIMMI_FeatureStateMessage(const OS_Message* msg) {
    switch (msg->number) {
    case 0x1C5F: UIMMI_OnFeatureValue(msg); break;
    case 0x1C60: UIMMI_OnFeatureResult(msg); break;
    case 0x1C62: UIMMI_OnFeatureState(msg); break;
    case 0x1C63: UIMMI_OnFeatureAvailability(msg); break;
    case 0x1C9E: UIMMI_OnRemoteUiAction(msg); break;
    case 0x1D51: UIMMI_OnConfirmRequest(msg); break;
    case 0x1D53: UIMMI_OnConfirmOutcome(msg); break;
    default: break;
    }
}

void UIMMI_RequestFeatureValue(uint32_t value) {
    uint8_t* p = NewRequest(16, kMsgFeatureValue);
    if (p == nullptr) return;
    be::Put32(p + 12, value);
    SendToPers(p);
}

// Sends the wanted value, the opposite of the current flag, but leaves featureOn alone;
// UIMMI_OnFeatureResult changes it. Two calls before a result therefore ask for the same value
// twice.
void UIMMI_ToggleFeature(void) {
    GUI_RefreshStatusRow();
    (void)UIMMI_TriggerFeatureFlag(g.featureOn == 0 ? 1 : 0);
    // A pending switch-off lets the request through even when the feature is not available.
    if (!FeatureAvailable() && g.featurePending == 0) return;
    uint8_t* p = NewRequest(16, kMsgFeatureToggle);
    if (p == nullptr) return;
    p[12] = g.featureOn == 0 ? 1 : 0;
    SendToPers(p);
}

void UIMMI_FeatureOnIfOff(void) {
    if (FeatureAvailable() && g.featureOn == 0) UIMMI_ToggleFeature();
}
void UIMMI_FeatureOnAndClearPending(void) {
    UIMMI_FeatureOnIfOff();
    g.featurePending = 0;
}
void UIMMI_FeatureOffIfOn(void) {
    if (FeatureAvailable() && g.featureOn != 0) UIMMI_ToggleFeature();
}
void UIMMI_FeatureOffPending(void) {
    g.featurePending = 1;
    UIMMI_FeatureOffIfOn();
}

uint8_t UIMMI_IsFeatureOn(void) { return g.featureOn; }
uint8_t UIMMI_IsFeaturePending(void) { return g.featurePending; }
uint32_t UIMMI_GetFeatureState(void) { return g.featureState; }
uint16_t UIMMI_GetFeatureValue(void) { return g.featureValue; }
uint8_t UIMMI_IsFeatureWordTwo(void) { return FeatureAvailable() ? 1 : 0; }

uint8_t UIMMI_IsModeConditionActive(void) {
    const uint8_t b = UIMMI_LastC63Byte();
    if (g.featureOn == 0 || b == 0) return 0;
    switch (g.featureState) {
    case 1:
    // Returns the C63 byte itself, so callers should test for nonzero and not for 1.
    case 2: return b;
    case 4: return g.countdown == 0 ? 1 : 0;
    default: return 0;
    }
}

// ---------------------------------------------------------------- requests acting on the user interface

void UIMMI_OnRemoteUiAction(const OS_Message* msg) {
    const uint32_t sub = msgf::Word(msg, 12);
    const uint8_t arg = msgf::Byte(msg, 16);
    switch (sub) {
    case 9:
    case 10:
    case 11:
    // Maps 9 to 12 onto 17 to 20; action 11, for example, becomes 19.
    case 12: UIMMI_KeyTimingStep(17 + (sub - 9), arg != 0 ? 1 : 0, OS_GetLocalNodeId()); break;
    case 44:
    // Accepted without effect, so that these two do not end in the error report.
    case 45: break;
    case 13:
    case 16:
        if (UIMMI_IsFromCurrentRecord(msg)) UIMMI_RequestIndication(arg != 0 ? 1 : 0, sub == 13 ? 113 : 116, 1);
        break;
    case 38:
        if (arg != 0) UIMMI_AccessCodeLockAction();
        break;
    case 46: UIMMI_Recheck54(arg); break;
    case 47: UIMMI_Set54IfAllowed(arg); break;
    default: SYSERR_Report(kErrRemoteUiAction, SYSERR_HERE(), sub, arg); break;
    }
}

void UIMMI_OnConfirmRequest(const OS_Message* msg) {
    const uint32_t phase = UIMMI_GetPhase();
    // In these phases the request is turned down before the copy, so a request held earlier stays
    // as it was.
    if (phase == 0 || phase == 1 || phase == 3) {
        UIMMI_IndicationOn6();
        return;
    }
    // The copy starts at offset 0 and includes the header, so offsets in heldRequest equal those
    // in the message.
    msgf::Copy(msg, 0, g.heldRequest, kHeldBytes);
    g.held = 1;
    if (msgf::Word(msg, 16) == kConfirmKind) {
        Popup(396, 0);
        UIMMI_IndicationOn5();
    } else {
        Popup(206, 0);
        UIMMI_IndicationOn195();
        // Any other kind is refused at once and must not stay held, or UIMMI_SendConfirmation
        // would answer it.
        UIMMI_ClearHeldRequest();
    }
}

void UIMMI_OnConfirmOutcome(const OS_Message* msg) {
    // The kind is at offset 12 here, while the request carries it at 16; offset 16 holds the
    // outcome, with 0 as the good case.
    if (msgf::Word(msg, 16) == 0 && msgf::Word(msg, 12) == kConfirmKind) {
        Popup(397, 0);
    } else {
        Popup(206, 0);
        UIMMI_IndicationOn195();
    }
    UIMMI_ClearHeldRequest();
}

// Echoes the held fields at their original offsets. The request stays held afterwards, so another
// call sends again until an outcome arrives or UIMMI_ClearHeldRequest runs.
void UIMMI_SendConfirmation(void) {
    if (g.held == 0) return;
    const uint8_t own = OS_GetLocalNodeId();
    // Uses fixed sub-addresses 4 and 0, which is why NewRequest with its local sub-address does
    // not fit.
    uint8_t* p = PERS_NewHeapRequest(kHeldBytes, kMsgConfirmation, PERS_NodeAddress{own, 4, own, 0});
    if (p == nullptr) return;
    const uint8_t* h = g.heldRequest;
    be::Put16(p + 12, be::Get16(h + 12));
    be::Put32(p + 16, be::Get32(h + 16));
    p[20] = h[20];
    be::Put32(p + 24, be::Get32(h + 24));
    be::Put32(p + 28, be::Get32(h + 28));
    SendToPers(p);
}

void UIMMI_ClearHeldRequest(void) {
    g.held = 0;
    std::memset(g.heldRequest, 0, sizeof g.heldRequest);
}

void UIMMI_AlertsResetForTest(void) {
    // Timers are deleted first, because overwriting g would lose their handles while they could
    // still expire.
    if (g.phaseTimer != nullptr) OS_TimerDelete(&g.phaseTimer);
    if (g.timedTimer != nullptr) OS_TimerDelete(&g.timedTimer);
    g = State{};
}

}  // extern "C"
