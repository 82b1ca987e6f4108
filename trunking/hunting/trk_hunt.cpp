// Hunt control: starting, the requests of the acquisition machine, storing
// and stepping a request, the dispatch to the procedures, their step results
// and continuations, the pending request, the end of a procedure, the
// restart, supervision and step timers, the site lock, the report intake and
// the trace-switch test command.
#include "trunking/hunting/trk_hunt.h"

#include <cstring>

#include "system/os_defer.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/sidata.h"
#include "system/syserr.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"
#include "trunking/hunting/trk_background.h"
#include "trunking/hunting/trk_candidates.h"
#include "trunking/hunting/trk_hunt_procs.h"
#include "trunking/hunting/trk_hunt_simple.h"

namespace {

// Trace events of the site lock.
constexpr uint32_t kEventSiteLockOn = 9;
constexpr uint32_t kEventSiteLockOff = 10;

// The one request slot that TRK_HuntStep reads. A newer request overwrites the older one, so a
// step that was held back runs whatever was stored last.
struct StoredRequest {
    uint32_t type;
    TRK_ChannelWord channel;
    uint16_t second;
};

// A request that waits until the running procedure reaches a step boundary, where
// TRK_HuntTakePending picks it up. For a stop, type holds the procedure being stopped.
struct PendingRequest {
    uint8_t valid;
    uint8_t code;  // TRK_PENDING_*
    uint32_t type;
    TRK_ChannelWord channel;
    uint16_t second;
};

// The state shared by the whole module. procedure selects who receives reports and step-timer
// expiries, while status tells whether new requests are accepted; the two are set separately and
// can differ, for example after a failed site lock, which leaves procedure set and status 0.
struct HuntControl {
    uint8_t started;
    uint32_t procedure;
    // Keeps the last nonzero procedure, so it can still be asked for after procedure went back to
    // 0.
    uint32_t last_procedure;
    uint32_t status;
    // 1 from the moment the protocol holds a step back until DeferredStepRun starts it.
    uint8_t step_deferred;
    uint8_t restart_expired;
    uint8_t site_locked;
    OS_Timer* restart_timer;
    OS_Timer* supervision_timer;
    OS_Timer* step_timer;
    uint32_t step_period_ms;
    uint32_t mpt_word;
    StoredRequest request;
    PendingRequest pending;
    TRK_ChannelReport report;  // the last report taken in, for its handler
};

// The step period is the only field that does not start at zero or null: 40 ms, the unsupervised
// pace.
constexpr HuntControl kPowerUp{0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, TRK_STEP_PERIOD_MS, 0, {}, {}, {}};

HuntControl g = kPowerUp;

// The last channel sample that came back: its level, the channel it was
// taken on (the control-channel word the protocol tuned for it) and when.
struct LastSample {
    bool valid;
    int16_t level;
    uint16_t channel;
    uint64_t at_ms;
};
LastSample g_last{};

// ---- timers

// Expiry context: the restart timer only marks its expiry.
void RestartExpired() { g.restart_expired = 1; }

// Ends the slower stepping that follows a start. The shorter period counts from the next
// TRK_StartStepTimer on; a step timer already running keeps the period it was started with.
void EndSupervision() {
    if (g.supervision_timer != nullptr) OS_TimerDelete(&g.supervision_timer);
    g.step_period_ms = TRK_STEP_PERIOD_MS;
}

void SupervisionExpiredRun(void*) {
    // Stale when a start ran it again, or it was ended, since the expiry.
    if (g.supervision_timer == nullptr || OS_TimerIsRunning(g.supervision_timer)) return;
    EndSupervision();
}
// The expiry only posts, so the period and the timer pointer change in the "CP task". The timer
// may be restarted or deleted before the posted call runs, hence the stale check there.
void SupervisionExpired() { OS_PostCall(OS_TASK_CP, SupervisionExpiredRun); }

// "CP task": the shared step timer ran out; its procedure decides.
void StepExpiredRun(void*) {
    // Stale when the timer was deleted or started again since.
    if (g.step_timer == nullptr || OS_TimerIsRunning(g.step_timer)) return;
    // The procedure current now gets the expiry, which need not be the one that started the timer.
    // Procedures without a timer handler ignore it.
    switch (g.procedure) {
        case TRK_HUNT_ADJACENT:
            TRK_AdjacentHuntTimer();
            break;
        case TRK_HUNT_PREFERRED:
        case TRK_HUNT_PREFERRED_SLICE:
            TRK_PreferredHuntTimer();
            break;
        case TRK_HUNT_COMPREHENSIVE:
            TRK_ComprehensiveHuntTimer();
            break;
        default:
            break;
    }
}
void StepExpired() { OS_PostCall(OS_TASK_CP, StepExpiredRun); }

// The network field is scaled by 1000 to milliseconds: a value of 30 gives 30000.
uint32_t RestartTimeMs() { return static_cast<uint32_t>(TRK_GetNetField92453()) * 1000u; }

// ---- reports to the acquisition machine

void ReportToAcq(uint32_t result, TRK_ChannelWord channel, uint8_t protocol, uint32_t procedure) {
    // The status goes idle before the call, so a request made from inside TRK_AcqHuntResult would
    // be queued rather than refused as busy.
    g.status = 0;
    TRK_AcqHuntResult(result, channel, protocol, procedure);
}

// ---- pending request

// Kept only while a procedure hunts or measures, and only one: a request
// already waiting is not replaced.
bool RecordPending(uint8_t code, uint32_t type, TRK_ChannelWord channel, uint16_t second) {
    if (g.status == 0 || g.pending.valid != 0) return false;
    g.pending = PendingRequest{1, code, type, channel, second};
    return true;
}

// Maps a request type to its pending code, for example 10 (site lock) to 1 and 11 (re-hunt) to 2.
uint8_t PendingCodeOfType(uint32_t type) {
    switch (type) {
        case TRK_HUNT_SITE_LOCK:
            return TRK_PENDING_SITE_LOCK;
        case TRK_HUNT_REHUNT:
            return TRK_PENDING_REHUNT;
        case TRK_HUNT_ADJACENT:
            return TRK_PENDING_ADJACENT;
        case TRK_HUNT_PREFERRED:
            return TRK_PENDING_PREFERRED;
        default:
            // 0 lies outside the range TRK_HuntTakePending accepts, so it stands for a type that
            // has no pending code.
            return 0;
    }
}

// ---- stepping

TRK_ChannelPair RequestedPair(TRK_ChannelWord channel) {
    // Channel 0 means no channel and keeps protocol 0. Otherwise either variant bit marks a DMR
    // Tier III channel, and a word with neither is MPT1327.
    uint8_t protocol = 0;
    if (channel != 0) {
        protocol = (channel & (TRK_CHANNEL_VARIANT_A | TRK_CHANNEL_VARIANT_B)) != 0 ? TRK_PROTOCOL_DMR_TIER3
                                                                                  : TRK_PROTOCOL_MPT1327;
    }
    return TRK_ChannelPair{channel, TRK_GetCandidateFlag(channel), protocol};
}

// "CP task": the step the protocol held back may run now.
void DeferredStepRun(void*) {
    // Cleared before the step: if the step queues another request, that one must be able to ask
    // the protocol again. With the flag still set, TRK_QueueHuntStep would return and wait for a
    // callback that nobody had asked for.
    g.step_deferred = 0;
    TRK_HuntStep();
}
void DeferredStepAllowed() { OS_PostCall(OS_TASK_CP, DeferredStepRun); }

// The radio starts over on no known system: the system pair and its
// halfword both read as unknown.
void Rehunt() {
    TRK_SetSystemUnknown();
    TRK_SetCurrentSystemByte(0xFFFF);
    TRK_SetCurrentSystemHalf2(1);
    TRK_SetCurrentChannelPair(0, 0);
    TRK_SetAllowedFlag(1);
    TRK_RebuildCandidateList(0);
    // The lock has to go as well, or TRK_RequestHunt would keep turning later requests into
    // site-lock requests.
    TRK_SetSiteLocked(0, 0);
    TRK_SetSystemCode(0);
    TRK_ClearModeOverride();
    TRK_ClearChannelList8();
}

// Resumes from the procedure still recorded in g.procedure. The three multi-step hunts carry on
// where they were; the others have no continuation of their own.
void ContinueProcedure() {
    switch (g.procedure) {
        case TRK_HUNT_ADJACENT:
            TRK_AdjacentHuntContinue();
            return;
        case TRK_HUNT_PREFERRED:
        case TRK_HUNT_PREFERRED_SLICE:
            TRK_PreferredHuntContinue();
            return;
        case TRK_HUNT_COMPREHENSIVE:
            TRK_ComprehensiveHuntContinue();
            return;
        case TRK_HUNT_BACKGROUND:
        case TRK_HUNT_VOTE_NOW: {
            // An in-service measurement still has a channel to go back to, so that channel is
            // tried first. Without one the code falls through to the preferred hunt.
            const TRK_ChannelWord kept = TRK_GetAcqCurrentChannel();
            if (kept != 0) {
                TRK_SingleChannelHunt(RequestedPair(kept));
                return;
            }
            break;
        }
        default:
            break;
    }
    // Also reached when no procedure was running or when the current one cannot be continued, such
    // as a single-channel hunt.
    TRK_PreferredHuntStart(TRK_HUNT_PREFERRED);
}

// ---- report intake

void RunReport(uint32_t) {
    const TRK_ChannelReport* r = &g.report;
    // The procedure is read when the handler runs, not when the report arrived, so a deferred
    // report goes to whichever procedure is current by then.
    switch (g.procedure) {
        case TRK_HUNT_IN_CALL:
        case TRK_HUNT_RESUME:
        case TRK_HUNT_SINGLE_CHANNEL:
            TRK_SingleChannelHuntReport(r);
            return;
        case TRK_HUNT_ADJACENT:
            TRK_AdjacentHuntReport(r);
            return;
        case TRK_HUNT_PREFERRED:
        case TRK_HUNT_PREFERRED_SLICE:
            TRK_PreferredHuntReport(r);
            return;
        case TRK_HUNT_COMPREHENSIVE:
            TRK_ComprehensiveHuntReport(r);
            return;
        case TRK_HUNT_BACKGROUND:
            TRK_BackgroundReport(r);
            return;
        case TRK_HUNT_VOTE_NOW:
            TRK_VoteNowReport(r);
            return;
        // These two have no report handler; their reports are dropped without an error, unlike
        // those that reach the default case.
        case TRK_HUNT_SITE_LOCK:
        case TRK_HUNT_REHUNT:
            return;
        case TRK_HUNT_MOVE:
            TRK_MoveHuntReport(r);
            return;
        default:
            SYSERR_Report(TRK_ERR_REPORT_WITHOUT_HANDLER, SYSERR_HERE(), g.procedure, 0);
            return;
    }
}

void ReportArrived(void* payload) {
    // Copied out of the message because RunReport may run later and reads the report from here.
    std::memcpy(&g.report, payload, sizeof g.report);
    // Recorded on arrival, before a possible deferral, so the sample's age and channel do not
    // depend on when the handler runs.
    g_last = LastSample{true, g.report.level, TRK_GetControlChannel(), OS_GetTimeMs()};
    OS_RunOrDefer(RunReport, 0);
}

}  // namespace

// ---- control

void TRK_StartHunt(uint8_t reset) {
    // Both timers are created only when missing, so a repeated start reuses them.
    if (g.restart_timer == nullptr) g.restart_timer = OS_TimerCreateCall(RestartExpired);
    if (g.supervision_timer == nullptr) g.supervision_timer = OS_TimerCreateCall(SupervisionExpired);
    // For the first 5 seconds after a start the step timer runs at 70 ms instead of 40.
    // SupervisionExpiredRun or the end of a procedure brings the shorter period back.
    g.step_period_ms = TRK_STEP_PERIOD_SUPERVISED_MS;
    OS_TimerStart(g.supervision_timer, TRK_HUNT_SUPERVISION_MS);

    TRK_SetHuntProcedure(0);
    g.status = 0;
    TRK_CreateExcludedList();
    g.step_deferred = 0;
    g.pending = PendingRequest{};

    // A reset start also forgets the current channel pair and lifts the site lock; a plain start
    // keeps both.
    if (reset != 0) {
        TRK_SetCurrentChannelPair(0, 0);
        TRK_SetAllowedFlag(1);
        TRK_SetSiteLocked(0, 0);
    }

    TRK_RebuildCandidateList(0);
    TRK_FreeMeasurementList();
    TRK_ClearVoteNowHistory();
    TRK_ClearChannelList8();
    TRK_ResetBackgroundHunt();
    // Set last; until then TRK_QueueHuntStep refuses requests with error 158.
    g.started = 1;
}

// Decides whether a request runs now, waits or is refused. The first request starts hunting by
// itself, without a reset.
void TRK_RequestHunt(uint32_t type, TRK_ChannelWord channel, uint16_t second) {
    if (g.started == 0) TRK_StartHunt(0);
    // An in-call hunt is queued whatever the status and the site lock are.
    if (type == TRK_HUNT_IN_CALL) {
        TRK_QueueHuntStep(type, channel, second);
        return;
    }
    // These two are not answered with busy. They run at once when hunting is idle or the site is
    // locked, and otherwise wait in the single pending slot; if that is taken, the request is
    // reported and dropped.
    if (type == TRK_HUNT_SITE_LOCK || type == TRK_HUNT_REHUNT) {
        if (g.status == 0 || g.site_locked != 0) {
            TRK_QueueHuntStep(type, channel, second);
        } else if (!RecordPending(PendingCodeOfType(type), type, channel, second)) {
            SYSERR_Report(TRK_ERR_REQUEST_NOT_RECORDED, SYSERR_CALLER(), type, g.status);
        }
        return;
    }
    // While the site is locked, the remaining types are replaced: a preferred hunt request (5),
    // for example, becomes a site-lock request (10) on the acquisition machine's current channel,
    // and the caller's channel and second value are not used.
    if (g.site_locked != 0) {
        TRK_QueueHuntStep(TRK_HUNT_SITE_LOCK, TRK_GetAcqCurrentChannel(), 0);
    } else if (g.status == 0) {
        TRK_QueueHuntStep(type, channel, second);
    } else {
        // The busy answer carries the type that was asked for, not the procedure that is running.
        ReportToAcq(TRK_HUNT_END_BUSY, 0, 0, type);
    }
}

void TRK_QueueHuntStep(uint32_t type, TRK_ChannelWord channel, uint16_t second) {
    if (g.started == 0) {
        SYSERR_Report(TRK_ERR_HUNT_NOT_STARTED, SYSERR_CALLER(), type, channel);
        return;
    }
    if (type == 0) return;
    // Background and vote-now measure while in service, so they neither move the acquisition
    // machine to hunting nor ask the protocol for leave to step.
    const bool in_service = type == TRK_HUNT_BACKGROUND || type == TRK_HUNT_VOTE_NOW;
    if (!in_service) TRK_AcqEnterHunting(type, channel);
    g.request = StoredRequest{type, channel, second};
    if (in_service) {
        TRK_HuntStep();
        return;
    }
    if (g.step_deferred != 0) return;  // the held-back step runs the request stored last
    // A nonzero answer means the protocol holds the step back and calls DeferredStepAllowed later.
    // That callback only posts, so step_deferred is set below before DeferredStepRun can clear it.
    if (TRK_AcqDeferralHook(DeferredStepAllowed) != 0) {
        g.step_deferred = 1;
        return;
    }
    TRK_HuntStep();
}

void TRK_HuntStep(void) {
    if (g.restart_timer == nullptr) g.restart_timer = OS_TimerCreateCall(RestartExpired);
    // A timer already running is left alone, so successive steps share one restart period. The
    // expiry mark is cleared only when a new period begins.
    if (!OS_TimerIsRunning(g.restart_timer)) {
        OS_TimerStart(g.restart_timer, RestartTimeMs());
        g.restart_expired = 0;
    }
    // Copied because a procedure started below may queue its next request, which overwrites the
    // stored one.
    const StoredRequest r = g.request;
    const TRK_ChannelPair pair = RequestedPair(r.channel);
    switch (r.type) {
        case TRK_HUNT_IN_CALL:
            TRK_InCallHunt();
            break;
        case TRK_HUNT_RESUME:
            TRK_ResumeHunt();
            break;
        case TRK_HUNT_SINGLE_CHANNEL:
            TRK_SingleChannelHunt(pair);
            break;
        case TRK_HUNT_ADJACENT:
            TRK_ResetBackgroundHunt();
            TRK_AdjacentHuntStart();
            break;
        case TRK_HUNT_PREFERRED:
            TRK_ResetBackgroundHunt();
            TRK_PreferredHuntStart(TRK_HUNT_PREFERRED);
            break;
        // A slice belongs to a comprehensive hunt in progress, so unlike the full preferred hunt
        // it leaves the background hunt's state alone.
        case TRK_HUNT_PREFERRED_SLICE:
            TRK_PreferredHuntStart(TRK_HUNT_PREFERRED_SLICE);
            break;
        case TRK_HUNT_COMPREHENSIVE:
            TRK_ResetBackgroundHunt();
            TRK_ComprehensiveHuntStart();
            break;
        case TRK_HUNT_BACKGROUND:
            TRK_BackgroundPreHunt();
            break;
        case TRK_HUNT_VOTE_NOW:
            TRK_VoteNowPreHunt(r.channel, r.second);
            break;
        case TRK_HUNT_SITE_LOCK:
            TRK_SiteLockHunt(pair);
            break;
        case TRK_HUNT_REHUNT:
            // The known system and the site lock are dropped first, so the preferred hunt starts
            // from no known system.
            Rehunt();
            TRK_ResetBackgroundHunt();
            TRK_PreferredHuntStart(TRK_HUNT_PREFERRED);
            break;
        case TRK_HUNT_CONTINUE:
            ContinueProcedure();
            break;
        case TRK_HUNT_MOVE:
            TRK_MoveHunt(r.channel);
            break;
        default:
            SYSERR_Report(TRK_ERR_UNKNOWN_HUNT_TYPE, SYSERR_CALLER(), r.type, 0);
            break;
    }
}

// Called by a procedure when it finishes. A success goes to the acquisition machine; a failure
// moves on to the next wider hunt: single channel (3), adjacent (4), preferred (5), then
// comprehensive (7).
void TRK_HuntStepResult(uint32_t result, TRK_ChannelWord channel, uint8_t protocol, uint32_t procedure) {
    const uint32_t caller = SYSERR_CALLER();
    // A pending request beats even a found channel: the result is dropped and the pending request
    // acted on.
    if (TRK_HuntTakePending()) return;
    if (result == TRK_HUNT_FOUND) {
        ReportToAcq(TRK_HUNT_FOUND, channel, protocol, procedure);
        return;
    }
    const uint32_t current = g.procedure;
    switch (current) {
        // A failed in-call hunt starts no wider hunt and reports nothing from here.
        case TRK_HUNT_IN_CALL:
            return;
        case TRK_HUNT_RESUME:
        case TRK_HUNT_SINGLE_CHANNEL:
            TRK_AdjacentHuntStart();
            return;
        case TRK_HUNT_ADJACENT:
            TRK_PreferredHuntStart(TRK_HUNT_PREFERRED);
            return;
        case TRK_HUNT_PREFERRED:
            // With this network field clear the preferred hunt repeats instead of widening to the
            // comprehensive one.
            if (TRK_IsNetField93185Clear() != 0) {
                TRK_PreferredHuntStart(TRK_HUNT_PREFERRED);
            } else {
                TRK_ComprehensiveHuntStart();
            }
            return;
        // The slice ran inside the comprehensive hunt, so control returns there rather than
        // starting it afresh.
        case TRK_HUNT_PREFERRED_SLICE:
            TRK_ComprehensiveHuntContinue();
            return;
        // Nothing better was found while in service: the acquisition machine is told to stay, and
        // the procedure ends.
        case TRK_HUNT_BACKGROUND:
        case TRK_HUNT_VOTE_NOW:
            ReportToAcq(TRK_HUNT_STAY, 0, 0, current);
            TRK_EndHuntProcedure();
            return;
        // A failed lock is not widened into another hunt. The procedure number stays set; only the
        // status goes idle, through ReportToAcq.
        case TRK_HUNT_SITE_LOCK:
            SYSERR_Report(TRK_ERR_SITE_LOCK_FAILED, caller, result, channel);
            ReportToAcq(TRK_HUNT_SITE_LOCK_FAILED, 0, 0, current);
            return;
        case TRK_HUNT_MOVE:
            SYSERR_Report(TRK_ERR_MOVE_FAILED, caller, result, channel);
            ReportToAcq(TRK_HUNT_STAY, 0, 0, current);
            return;
        default:
            // A failed comprehensive hunt, re-hunt or continuation, or a
            // result while no procedure runs: the hunt has lost its way.
            SYSERR_Fatal(0, current, caller);
    }
}

bool TRK_HuntTakePending(void) {
    if (g.pending.valid == 0 || g.pending.code < TRK_PENDING_SITE_LOCK || g.pending.code > TRK_PENDING_STOP) {
        return false;
    }
    const PendingRequest p = g.pending;
    // The slot is emptied before acting, so that a request made further down finds it free.
    g.pending = PendingRequest{};
    if (p.code == TRK_PENDING_STOP) {
        ReportToAcq(TRK_HUNT_END_STOPPED, 0, 0, p.type);
        TRK_EndHuntProcedure();
        return true;
    }
    // Ending the procedure first sets the status to 0. Otherwise TRK_RequestHunt could see a hunt
    // still running and put the same request back into the pending slot.
    TRK_EndHuntProcedure();
    TRK_RequestHunt(p.type, p.channel, p.second);
    return true;
}

void TRK_EndHuntProcedure(void) {
    // Only these hunts have a reset of their own to call. It must come before the procedure number
    // is cleared, since that number selects it.
    switch (g.procedure) {
        case TRK_HUNT_ADJACENT:
            TRK_AdjacentHuntReset();
            break;
        case TRK_HUNT_PREFERRED:
        case TRK_HUNT_PREFERRED_SLICE:
            TRK_PreferredHuntReset();
            break;
        case TRK_HUNT_COMPREHENSIVE:
            TRK_ComprehensiveHuntReset();
            break;
        default:
            break;
    }
    TRK_SetHuntProcedure(0);
    g.status = 0;
    // Stopping the timer leaves the expiry mark as it is; the next TRK_HuntStep clears it when it
    // starts a new period.
    TRK_StopHuntRestartTimer();
    EndSupervision();
}

// Returns 1 when no procedure runs and the caller may go on at once. 0 means the stop is not
// complete: a recorded one takes effect at the next step boundary, where TRK_HuntTakePending
// reports end code 6.
uint8_t TRK_HuntRequestStop(void) {
    if (g.procedure == 0) return 1;
    EndSupervision();
    // Fails when the status is idle or another request already waits, as a stop does not replace
    // it.
    if (!RecordPending(TRK_PENDING_STOP, g.procedure, 0, 0)) {
        SYSERR_Report(TRK_ERR_STOP_NOT_RECORDED, SYSERR_CALLER(), g.procedure, g.status);
    }
    return 0;
}

// ---- restart timer

uint32_t TRK_GetHuntRestartMs(void) {
    if (g.restart_expired != 0) return 0;
    if (g.restart_timer != nullptr && OS_TimerIsRunning(g.restart_timer)) {
        // The extra 10 ms makes a wait of this length end after the timer itself: 1200 ms left
        // gives 1210.
        return OS_TimerRemainingMs(g.restart_timer) + 10;
    }
    // The timer is not running and no expiry is marked, so the full period is still ahead.
    return RestartTimeMs();
}

void TRK_SetHuntRestartExpired(uint8_t expired) { g.restart_expired = expired; }

void TRK_StopHuntRestartTimer(void) {
    if (g.restart_timer != nullptr) OS_TimerStop(g.restart_timer);
}

// ---- status, procedure, site lock

void TRK_SetHuntStatus(uint32_t status) { g.status = status; }
uint32_t TRK_GetHuntStatus(void) { return g.status; }
uint32_t TRK_GetHuntState(void) { return g.status; }

uint16_t TRK_GetLastSample(int16_t* level, uint16_t* channelWord) {
    // Either pointer may be null when the caller does not want that value. Without a sample both
    // read 0, and the return value tells this from a real level of 0.
    if (level != nullptr) *level = g_last.valid ? g_last.level : 0;
    if (channelWord != nullptr) *channelWord = g_last.valid ? g_last.channel : 0;
    if (!g_last.valid) return 0xFFFF;
    const uint64_t secs = (OS_GetTimeMs() - g_last.at_ms) / 1000;
    // Ages are capped at 0xFFFE because 0xFFFF means no sample: 70000 seconds is returned as
    // 65534.
    return secs >= 0xFFFF ? 0xFFFE : static_cast<uint16_t>(secs);
}
bool TRK_IsMeasuringInService(void) { return g.status == TRK_HUNT_MEASURING_IN_SERVICE; }

void TRK_SetHuntProcedure(uint32_t procedure) {
    // Clearing the procedure with 0 keeps last_procedure.
    g.procedure = procedure;
    if (procedure != 0) g.last_procedure = procedure;
}
uint32_t TRK_GetHuntProcedure(void) { return g.procedure; }
uint32_t TRK_GetLastHuntProcedure(void) { return g.last_procedure; }

uint8_t TRK_IsSiteLocked(void) { return g.site_locked; }

void TRK_SetSiteLocked(uint8_t on, TRK_ChannelWord channel) {
    const uint8_t value = on != 0 ? 1 : 0;
    // Setting the same state again does nothing, so the trace shows changes only. The channel goes
    // into the trace and is not stored here.
    if (value == g.site_locked) return;
    g.site_locked = value;
    if (value != 0) {
        TRK_TraceHuntEvent(kEventSiteLockOn, channel, 0);
    } else {
        TRK_TraceHuntEvent(kEventSiteLockOff, 0, 0);
    }
}

// ---- report intake

void TRK_PostChannelReport(const TRK_ChannelReport* report) {
    // The report is copied into the message, so the caller's record may be reused after this
    // returns. The payload has to be filled between the allocation and the send.
    void* payload = OS_AllocCallMsg(OS_TASK_CP, ReportArrived, sizeof *report);
    std::memcpy(payload, report, sizeof *report);
    OS_SendCallMsg(OS_TASK_CP);
}

// ---- the MPT1327 layer's word

void TRK_SetMptHuntWord(uint32_t word) { g.mpt_word = word; }
uint32_t TRK_GetMptHuntWord(void) { return g.mpt_word; }

// ---- step timer

void TRK_StartStepTimer(void) {
    if (g.step_timer == nullptr) g.step_timer = OS_TimerCreateCall(StepExpired);
    // The period is read at each start, so the change from 70 to 40 ms takes hold with the next
    // step.
    OS_TimerStart(g.step_timer, g.step_period_ms);
}

void TRK_DeleteStepTimer(void) {
    if (g.step_timer != nullptr) OS_TimerDelete(&g.step_timer);
}

bool TRK_IsStepTimerRunning(void) { return g.step_timer != nullptr && OS_TimerIsRunning(g.step_timer); }

uint32_t TRK_GetHuntStepPeriodMs(void) { return g.step_period_ms; }

// ---- test command 185

void TRK_CctmHuntTraceSwitch(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    const uint32_t caller = SYSERR_CALLER();
    // A null request or a different command number is reported, but the checks go on, so that a
    // reply is still filled in when there is one.
    if (request == nullptr) {
        SYSERR_Report(TRK_ERR_CCTM_NULL_REQUEST, caller, 0, 0);
    } else if (request->command != TRK_CCTM_HUNT_TRACE_SWITCH) {
        SYSERR_Report(TRK_ERR_CCTM_OTHER_COMMAND, caller, request->command, 0);
    }
    if (reply == nullptr) {
        SYSERR_Report(TRK_ERR_CCTM_NULL_REPLY, caller, 0, 0);
        return;
    }
    // Bad parameters is the answer unless one of the two accepted forms below replaces it.
    reply->status = SICCTM_STATUS_BAD_PARAMS;
    if (request == nullptr) return;
    const sidata_ParamList* p = &request->params;
    // No parameters means read: the current switch word is returned as one 32-bit value.
    if (sidata_IsFlavour(p, sidata_FLAVOUR_NONE)) {
        sidata_Init(&reply->results, sidata_FLAVOUR_INT_32S);
        sidata_AddInt32s(&reply->results, TRK_GetTraceSwitches());
        reply->status = SICCTM_STATUS_REPLY;
        return;
    }
    // The count is checked before the value is looked at, and the range 0 to 0xFFFF makes the cast
    // to 16 bits lossless.
    if (sidata_IsFlavour(p, sidata_FLAVOUR_INT_32S) && sidata_GetInt32sCount(p) == 1 &&
        sidata_IsInt32sInRange(p, 0, 0, 0xFFFF)) {
        TRK_SetTraceSwitches(static_cast<uint16_t>(sidata_GetInt32s(p, 0)));
        reply->status = SICCTM_STATUS_REPLY;
    }
}

// ---- tests

uint8_t TRK_GetHuntPendingCode(void) { return g.pending.valid != 0 ? g.pending.code : 0; }
bool TRK_IsHuntStarted(void) { return g.started != 0; }

void TRK_HuntResetForTest(void) {
    // Overwrites the timer pointers with null, so the next start creates new timers.
    g = kPowerUp;
    g_last = LastSample{};
    // The procedures this module dispatches to keep records of their own
    // (the adjacent hunt's channel array on the heap among them).
    TRK_HuntSimpleResetForTest();
    TRK_HuntProcsResetForTest();
}
