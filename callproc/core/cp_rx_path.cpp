// Receive-path control. All state belongs to the "CP task": the receiver's
// reports arrive from other contexts as call-messages, the close delay's
// expiry as event 0x1015.
#include "callproc/core/cp_rx_path.h"

#include "callproc/audio/cp_audio_routes.h"
#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/core/cp_channel_activation.h"
#include "callproc/core/cp_radio_mode.h"
#include "callproc/scan/cp_scan_machine.h"
#include "callproc/scan/cp_scan_support.h"
#include "callproc/scan/cp_vote_hold.h"
#include "callproc/scan/cp_vote_mode.h"
#include "dmr/dmr_services.h"
#include "drivers/audio_paths.h"
#include "pers/pers_host.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/rx_status.h"
#include "signalling/codeword/sig_owner.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/tones/sig_sibt.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"

namespace {

// Runs two linked but separate states of the receive path. The decision (g.mode) comes from RF
// state, audio path A, DMR state or the transmit key under the scan block's rule, and each change
// is posted as an open or close message. The audio state (g.open) follows the receiver's reports
// in g.cond and closes after a delay. CP_RxPathSetScanBlock stores the rule and disables the path;
// CP_RxPathStart then enables it, adds the listeners and takes the first decision. Reports and
// most listener callbacks are carried into the "CP task" by call-messages.
constexpr uint32_t kRadioModeDmr = 3;

struct State {
    uint8_t open;
    // Indexed by the CP_RX_COND_ values; any non-zero entry keeps the path open. D is set only by
    // the close delay, not by a report.
    uint8_t cond[4];
    uint8_t enabled;
    // The last decision requested, not the audio state: it can say open while g.open is still 0.
    uint32_t mode;
    uint8_t first_decision;
    CP_ScanRxSetup setup;
    CP_RxPathHook* hook;
    // The switchboard's unmute rule as the running path has it: taken at the
    // start and pushed by the switchboard while the path runs.
    uint32_t unmute_rule;
};
State g{};
OS_Timer* g_close_timer = nullptr;

// Call this in the "CP task" only, since the record's getter reports callers from elsewhere.
uint32_t RadioMode() { return CP_GetRadioModeRecord()->mode; }
uint32_t RadioMode2() { return CP_GetRadioModeRecord()->mode2; }

bool AnyCondition() { return (g.cond[0] | g.cond[1] | g.cond[2] | g.cond[3]) != 0; }

// ---- reports, carried into the "CP task"

struct Report {
    uint32_t condition;  // 0..2 as the condition to set, 3 = slot 2
    uint32_t value;
};

void ReportCall(void* payload) {
    const auto* r = static_cast<const Report*>(payload);
    const uint8_t byte = static_cast<uint8_t>(r->value);
    // Slot 2 reports act on the decision and are not stored, which leaves cond[D] free for the
    // close delay.
    if (r->condition == CP_RX_COND_D) {
        CP_RxPathOnSlot2(byte);
        return;
    }
    g.cond[r->condition] = byte;
    CP_RxPathEvaluate();
}

void PostReport(uint32_t condition, uint32_t value) {
    auto* p = static_cast<Report*>(OS_AllocCallMsg(OS_TASK_CP, ReportCall, sizeof(Report)));
    *p = Report{condition, value & 0xFF};
    OS_SendCallMsg(OS_TASK_CP);
}

void DecideOnEvent() { CP_RxPathDecide(1); }
void DecideCall(void* /*payload*/) { CP_RxPathDecide(1); }
void VoteHoldCall(void* /*payload*/) { CP_VoteHoldOnActivity(); }

// Decides within the notification itself, whereas OnPathA defers the decision through a posted
// call.
void OnRfState(uint32_t /*state*/) { DecideOnEvent(); }
void OnPathA(uint32_t /*value*/) { OS_PostCall(OS_TASK_CP, DecideCall); }

// The DMR layer's entries: each hands its work to the "CP task".
// The DMR carrier watch: the carrier report, the call-activity hook (its
// value passes through) and the channel-free hook.
void DmrEvent(int16_t, uint32_t, uint8_t report) { PostReport(CP_RX_COND_D, report); }
uint32_t DmrDecide(uint32_t value) {
    OS_PostCall(OS_TASK_CP, DecideCall);
    return value;
}
void DmrActivity(uint32_t) { OS_PostCall(OS_TASK_CP, VoteHoldCall); }

void CloseDelayExpired() {
    // Drops the placeholder that CP_RxPathEvaluate set. The close is left to the event, which
    // tests the conditions again in the "CP task".
    g.cond[CP_RX_COND_D] = 0;
    OS_PostEvent(OS_TASK_CP, CP_EVT_RX_CLOSE_IF_IDLE, 0);
}

void ClosePath() {
    g.open = 0;
    PERS_StopAudioPathA();
    SIG_ResetAudio();
    SIG_CheckType();
    SIG_CallOwnerHookB();
}

void ClearConditions() {
    for (uint8_t& c : g.cond) c = 0;
}

// 0x1013 (open) or 0x1014 (close) to the scan's event router, then the hook.
void PostDecision(uint32_t mode, bool with_hook = true) {
    struct {
        OS_Message header;
        uint8_t body[12];
    } m{};
    // The length covers header and body; the body carries three big-endian words: RF state, path A
    // value and second mode word.
    m.header = OS_Message{sizeof m, mode == CP_RX_MODE_OPEN ? CP_MSG_RX_OPEN : CP_MSG_RX_CLOSE, OS_MSG_KIND_QUEUED};
    be::Put32(m.body, CP_GetRfState());
    be::Put32(m.body + 4, PERS_GetAudioPathAValue());
    be::Put32(m.body + 8, RadioMode2());
    OS_PostMessage(OS_TASK_CP, &m.header);
    if (with_hook && g.hook != nullptr) g.hook(mode == CP_RX_MODE_OPEN ? 1 : 0);
}

uint32_t Request(uint32_t mode) {
    // A repeated request posts nothing, so the scan sees changes only. The answer is 0 in every
    // case, and so is that of every decision built on it.
    if (g.mode == mode) return 0;
    if (g.first_decision == 0) {
        // The scan block's first decision: the start's decision sources are
        // dropped; later decisions come from the scan's re-checks.
        g.first_decision = 1;
        CP_RemoveRfStateListener(OnRfState);
        PERS_RemoveAudioPathAListener(OnPathA);
    }
    g.mode = mode;
    PostDecision(mode);
    return 0;
}

// Here a is 1 when an event caused the decision and 0 at a start or re-check; it matters only for
// the DMR close on application state 2.
uint32_t DecideRule2(uint32_t a) {
    const uint32_t rf = CP_GetRfState();
    const CP_ScanRxSetup& s = g.setup;
    switch (RadioMode()) {
        case 1:
            if (rf == CP_RF_STATE_BUSY) {
                const uint32_t unmute = g.unmute_rule;
                // A busy channel opens at once if path A need not be checked, is not active, or
                // the unmute rule is neither 0 nor 1. Otherwise path A's value decides: 1 opens, 2
                // closes, and anything else keeps the present decision.
                if (s.path_a_check == 0 || !PERS_IsAudioPathAActive() || (unmute != 0 && unmute != 1)) {
                    return CP_RxPathRequestOpen();
                }
                const uint32_t v = PERS_GetAudioPathAValue();
                if (v == 1) return CP_RxPathRequestOpen();
                if (v == 2) return CP_RxPathRequestClose();
                return 0;
            }
            return rf == CP_RF_STATE_FREE ? CP_RxPathRequestClose() : 0;
        case kRadioModeDmr:
            if (s.open_on_busy != 0 && CP_GetRfApplicationState() == 1 && DMR_IsCountBelowLimit()) {
                // During a scan, state one opens and state two closes; without a scan, state three
                // blocks the opening. When none of these returns, the close checks below still
                // apply.
                if (CP_ScanAnyActive()) {
                    if (DMR_IsBusyStateOne() != 0) return CP_RxPathRequestOpen();
                    if (DMR_IsBusyStateTwo() != 0) return CP_RxPathRequestClose();
                } else if (DMR_IsBusyStateThree() == 0) {
                    return CP_RxPathRequestOpen();
                }
            }
            if (s.close_on_free == 0) return 0;
            if (rf == CP_RF_STATE_FREE) return CP_RxPathRequestClose();
            // A start or re-check closes only on a free RF state; the application state counts for
            // events alone.
            if (a == 0) return 0;
            return CP_GetRfApplicationState() == 2 ? CP_RxPathRequestClose() : 0;
        default:
            if (s.open_on_busy != 0 && rf == CP_RF_STATE_BUSY) return CP_RxPathRequestOpen();
            if (s.close_on_free != 0 && rf == CP_RF_STATE_FREE) return CP_RxPathRequestClose();
            // With second mode word 3 a free channel closes even when close_on_free is 0.
            if (rf == CP_RF_STATE_FREE && RadioMode2() == 3) return CP_RxPathRequestClose();
            return 0;
    }
}

}  // namespace

extern "C" {

const CP_TxUserOps CP_RxPathOps{{CP_RxPathClear, CP_RxPathRestart, nullptr, CP_RxPathClose, CP_RxPathTxKeyed,
                                 CP_RxPathPrepare, CP_RxPathLeave}};

void CP_RxPathOnEventSlot0(int16_t, uint32_t, uint32_t report) { PostReport(CP_RX_COND_B, report); }
// Shares condition A with the sample listener, so the later of the two reports overwrites the
// earlier.
void CP_RxPathOnEventSlot1(int16_t, uint32_t, uint32_t report) { PostReport(CP_RX_COND_A, report); }
void CP_RxPathOnEventSlot2(int16_t, uint32_t, uint32_t report) { PostReport(CP_RX_COND_D, report); }
// A null report counts as 0 and so clears condition A.
void CP_RxPathOnSample(const uint8_t* report) { PostReport(CP_RX_COND_A, report != nullptr ? *report : 0); }

void CP_SetUnmuteRule(uint32_t rule) { g.unmute_rule = rule; }
uint32_t CP_GetRxPathUnmuteRule(void) { return g.unmute_rule; }

// The order matters. Decisions are ignored until enabled is set, and the first one removes the RF
// and path A listeners, so it must come last: taken earlier, it would leave listeners added after
// it in place.
void CP_RxPathStart(void) {
    g.enabled = 1;
    g.unmute_rule = SIG_GetUnmuteRule();
    SIG_SetApplyRule(1);
    CP_AddRfStateListener(OnRfState, 2);
    PERS_AddAudioPathAListener(OnPathA, 1);
    if (RadioMode() == kRadioModeDmr) {
        if (CP_ScanAnyActive()) {
            // Installed only while a scan is active; the activity entry, which feeds the vote
            // hold, is given only when a vote scan exists.
            const DMR_RxListener l{DmrEvent, DmrDecide, CP_VoteScanExists() ? DmrActivity : nullptr};
            DMR_SetRxListener(&l);
        }
    } else {
        IOTXRX_AddEventListener(0, CP_RxPathOnEventSlot0);
        IOTXRX_AddEventListener(1, CP_RxPathOnEventSlot1);
        IOTXRX_AddEventListener(2, CP_RxPathOnEventSlot2);
    }
    IOTXRX_AddSampleListener(CP_RxPathOnSample);
    CP_RxPathDecide(0);
}

void CP_RxPathStop(void) {
    // With no decision remembered, the first request after a new start is posted even if it equals
    // the last one.
    g.mode = CP_RX_MODE_NONE;
    g.enabled = 0;
    SIG_SetApplyRule(0);
    CP_RemoveRfStateListener(OnRfState);
    PERS_RemoveAudioPathAListener(OnPathA);
    // Both kinds of listeners are removed whatever the radio mode is now, as it may differ from
    // the mode at the start. The audio state and its conditions are left alone.
    IOTXRX_RemoveEventListener(0, CP_RxPathOnEventSlot0);
    IOTXRX_RemoveEventListener(1, CP_RxPathOnEventSlot1);
    IOTXRX_RemoveEventListener(2, CP_RxPathOnEventSlot2);
    DMR_ClearRxListener();
    IOTXRX_RemoveSampleListener(CP_RxPathOnSample);
}

void CP_RxPathSetScanBlock(const CP_ScanRxSetup* setup) {
    g.mode = CP_RX_MODE_NONE;
    g.enabled = 0;
    g.first_decision = 0;
    // A null setup becomes all zero; rule 0 then decides nothing, even once the path is started.
    g.setup = setup != nullptr ? *setup : CP_ScanRxSetup{};
}

void CP_RxPathClearHook(void) { g.hook = nullptr; }
void CP_RxPathSetHook(CP_RxPathHook* hook) { g.hook = hook; }

void CP_RxPathOnSlot2(uint8_t report) {
    if (g.enabled == 0 || g.setup.slot2_reports == 0) return;
    // A zero report closes without consulting the rule, in every radio mode; a non-zero one only
    // prompts a new decision, and only in DMR.
    if (report == 0) {
        CP_RxPathRequestClose();
        CP_ScanNoteUsedChannel();
    } else if (RadioMode() == kRadioModeDmr) {
        CP_RxPathDecide(0);
    }
}

void CP_RxPathEvaluate(void) {
    if (AnyCondition()) {
        // If the receiver is not ready the condition stays stored, and the next report tries the
        // opening again.
        if (g.open == 0 && RF_RxStatusIsTwo() && RF_NoPrepareInputs()) {
            g.open = 1;
            if (PERS_IsAudioPathAActive()) PERS_StartAudioPathA();
            SIG_NotifyRxArmed();
            if (SIG_SibtGetEnable() != 0) SIG_SibtOpenRx();
            SIG_ResetAudio();
        }
        return;
    }
    if (g.open == 0) return;
    // Created on first use and then reused for later delays.
    if (g_close_timer == nullptr) g_close_timer = OS_TimerCreateCall(CloseDelayExpired);
    OS_TimerStart(g_close_timer, CP_RX_CLOSE_DELAY_MS);
    // Stands in as a condition during the delay, so further zero reports return above and do not
    // restart the timer. If A drops to 0 and returns to 1 before the expiry, D is cleared then, A
    // still holds and the path stays open.
    g.cond[CP_RX_COND_D] = 1;
}

void CP_RxPathCloseIfIdle(void) {
    // Tests again because a report may have arrived between the timer's expiry and this event.
    if (!AnyCondition() && g.open != 0) ClosePath();
}

// Closes at once, without the delay and even if conditions are still set; clearing them keeps an
// old report from reopening the path.
void CP_RxPathClose(void) {
    ClosePath();
    ClearConditions();
}

// Only resets the marks; the audio and signalling steps of ClosePath are not run.
void CP_RxPathClear(void) {
    g.open = 0;
    ClearConditions();
}

uint32_t CP_RxPathDecide(uint32_t a) {
    if (g.enabled == 0) return 0;
    // Done before the rule is looked at, so the used channel is noted whichever decision follows.
    if (g.setup.key_check != 0 && CP_CheckTxKeyNow() == 2) CP_ScanNoteUsedChannel();
    const uint32_t rf = CP_GetRfState();
    switch (g.setup.rule) {
        case 1:
            if (rf == CP_RF_STATE_BUSY) return CP_RxPathRequestOpen();
            if (rf == CP_RF_STATE_FREE) return CP_RxPathRequestClose();
            // An RF state that is neither busy nor free keeps the present decision.
            return 0;
        case 2: return DecideRule2(a);
        case 3:
            // Under rule 3 the transmit key check alone decides, and the RF state is not used.
            switch (CP_CheckTxKeyNow()) {
                case 2: return CP_RxPathRequestOpen();
                case 1: return CP_RxPathRequestClose();
                default: return 0;
            }
        default: return 0;
    }
}

uint32_t CP_RxPathRequestOpen(void) { return Request(CP_RX_MODE_OPEN); }
uint32_t CP_RxPathRequestClose(void) { return Request(CP_RX_MODE_CLOSE); }

void CP_RxPathRecheck(void) {
    if (g.enabled == 0) {
        // A disabled path still answers the re-check, as closed, but the hook is not called.
        PostDecision(CP_RX_MODE_CLOSE, false);
        return;
    }
    const uint32_t before = g.mode;
    CP_RxPathDecide(0);
    // A changed decision has already been posted by Request; an unchanged one is repeated here so
    // that the re-check gets its answer. No decision yet counts as close.
    if (g.mode == before) PostDecision(g.mode == CP_RX_MODE_OPEN ? CP_RX_MODE_OPEN : CP_RX_MODE_CLOSE);
}

uint8_t CP_RxPathGetOpenOnBusy(void) { return g.setup.open_on_busy; }
uint32_t CP_RxPathDecideNow(void) { return CP_RxPathDecide(0); }

void CP_RxPathRestart(void) {
    // A running path is left alone, as a second start would add its listeners again.
    if (g.enabled != 0) return;
    CP_RxPathClear();
    CP_RxPathStart();
}

void CP_RxPathTxKeyed(void) {
    // The timers start only if they are not already running, the hold is enabled and no key check
    // is pending.
    if (!IOTXRX_IsHoldTimerRunning() && IOTXRX_IsHoldEnabled() != 0 && CP_TxKeyCheckPending() == 0) {
        IOTXRX_StartHoldTimers();
    }
}

void CP_RxPathPrepare(void) {
    SIG_PrepareDecoder();
    if (IOTXRX_IsHoldTimerRunning()) IOTXRX_StopHoldTimers();
}

void CP_RxPathLeave(void) {
    CP_PostLeaveAudioRouteB();
    CP_RxPathClear();
}

CP_RxPathInfo CP_RxPathGetInfo(void) {
    return CP_RxPathInfo{g.open, {g.cond[0], g.cond[1], g.cond[2], g.cond[3]}, g.enabled, g.mode};
}

void CP_RxPathResetForTest(void) {
    g = State{};
    g_close_timer = nullptr;
}
}
