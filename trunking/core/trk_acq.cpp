// The control-channel acquisition machine (see the header). All state
// belongs to the "CP task": posted forms, the registration callbacks, the
// channel-check callback and the BusySyncTO timer only post.
#include "trunking/core/trk_acq.h"

#include <cstring>

#include "mpt1327/stack/mpt_common.h"
#include "signalling/stun/sig_stun.h"
#include "system/os_defer.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_error_check.h"
#include "trunking/core/trk_level.h"
#include "trunking/core/trk_network.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_system_check.h"
#include "trunking/core/trk_trace.h"
#include "trunking/hunting/trk_background.h"
#include "trunking/hunting/trk_candidates.h"
#include "trunking/hunting/trk_hunt.h"

namespace {

// Hunt request types and procedures the machine names.
constexpr uint32_t kHuntInCall = 1;
constexpr uint32_t kHuntResume = 2;
constexpr uint32_t kHuntSingle = 3;
constexpr uint32_t kHuntAdjacent = 4;
constexpr uint32_t kHuntPreferred = 5;
// Types 8 and 9 are taken by HuntRequest only in the two service states and dropped elsewhere;
// they are not kept as pending.
constexpr uint32_t kHuntBackground = 8;
constexpr uint32_t kHuntVoteNow = 9;
constexpr uint32_t kHuntSiteLock = 10;
constexpr uint32_t kHuntContinue = 12;

// Findings of the channel check (first word of its record).
constexpr uint32_t kCheckContinuation = 1;
constexpr uint32_t kCheckBusy = 2;
constexpr uint32_t kCheckNotBusy = 3;
constexpr uint32_t kCheckNG = 4;
constexpr uint32_t kCheckSyncOK = 5;
constexpr uint32_t kCheckSyncNG = 6;
constexpr uint32_t kCheckNG2 = 10;

// Registration kinds of slot 17.
constexpr uint32_t kRegister = 1;
constexpr uint32_t kDeregister = 3;

// Bit 0 of the MPT1327 control-channel filter flag: set while hunting
// (level reporting suppressed), cleared when a channel is selected.
constexpr uint8_t kStatusBit0 = 1;

// The error check in service: kind 2, restarting after every result.
constexpr uint8_t kErrorCheckFlag = 0;

// Option byte D bits 1 and 3, cleared at the end of a call.
constexpr uint8_t kCallEndOptionBits = 10;

// Indexed by the state value, so the order must follow the state numbering, the empty entry
// included; a shifted entry would put a wrong state name into the trace.
const char* const kStateNames[TRK_ACQ_STATE_COUNT] = {
    "Stopping_St",     "Stopped_St", "Init_St", "Huntg_St", "ChSelected_St", "ChReselected_St", "VSys_St",
    "Reg_St",          "",           "Svc_St",  "Svc_Possible_St", "BH_St", "VN_St",
};

// A hunt request that waits for the running step to end. There is one slot: a later KeepPending
// overwrites an earlier one, and TRK_AcqRunPendingHunt empties it when the request is handed over.
struct Pending {
    uint8_t valid;
    uint32_t type;
    uint16_t channel;
    uint16_t second;
};

// The machine's whole state apart from the timer, the test hook and the text buffer. TRK_AcqInit
// resets only part of it at a start: the run state, the restart record, the continuation and the
// in-call callback are not touched there.
struct Acq {
    uint32_t state = Stopped_St;
    uint32_t run_state = TRK_RUN_NEVER;
    // 1: a channel that passed the system check must be registered on before Svc_St. 0: the system
    // check leads directly to Svc_Possible_St.
    uint8_t registration_required = 1;
    // Set on entering Svc_St, cleared on entering Svc_Possible_St and at a start. It remembers,
    // while the radio measures other channels, which kind of service it left.
    uint8_t registration_mark = 0;
    uint32_t call_phase = TRK_CALL_NONE;
    // The control channel at the last service entry; 0 from a start until then.
    uint16_t recorded_channel = 0;
    TRK_StopDone* stop_done = nullptr;
    uint8_t stop_argument = 0;
    Pending pending{};
    TRK_InCallHuntDone* in_call_done = nullptr;
    TRK_Continuation* continuation = nullptr;
    TRK_RestartRecord restart{};
    // Kept apart from the timer object: at an expiry the timer no longer runs, but this flag still
    // tells TRK_AcqEventBusySyncTO that the time-out is wanted.
    uint32_t busy_running = 0;
    // Requests handed to hunting, for tests.
    uint32_t hunt_requests = 0;
    Pending last_request{};
    bool keep_requests = false;
};

Acq g;
OS_Timer* g_busy_timer;  // created on first use, deleted by every stop
TRK_AcqStateHook* g_state_hook;  // tests: told of every state set
char g_text[TRK_CHANNEL_TEXT_BYTES];

const char* Name(uint32_t state) { return TRK_GetAcqStateName(state); }

// An event's line: its text and the current state's name (HuntOK and
// PayloadCall add their channel text).
void TraceEvent(const char* label, const char* extra = nullptr) { TRK_TraceFsmLine(label, Name(g.state), extra, 0, 0); }
// The "SA" line of a state entry.
void TraceEntry(uint32_t state, const char* extra = nullptr, uint32_t a = 0, uint32_t b = 0) {
    TRK_TraceFsmLine("SA", Name(state), extra, a, b);
}

void SetStatusBit() { MPT_CcFilterFlag = static_cast<uint8_t>(MPT_CcFilterFlag | kStatusBit0); }
void ClearStatusBit() { MPT_CcFilterFlag = static_cast<uint8_t>(MPT_CcFilterFlag & ~kStatusBit0); }

// The machine's own requests to hunting pass through here, so the count and the last request cover
// them. With keep_requests set the request is only recorded. The state does not change here:
// Huntg_St is entered through TRK_AcqEnterHunting.
void Hunt(uint32_t type, uint16_t channel, uint16_t second) {
    ++g.hunt_requests;
    g.last_request = Pending{1, type, channel, second};
    if (!g.keep_requests) TRK_RequestHunt(type, channel, second);
}

void KeepPending(uint32_t type, uint16_t channel, uint16_t second) { g.pending = Pending{1, type, channel, second}; }

bool IsService(uint32_t state) { return state == Svc_St || state == Svc_Possible_St; }
bool IsSelected(uint32_t state) { return state == ChSelected_St || state == ChReselected_St; }

uint16_t CurrentChannel() { return TRK_GetCurrentChannelPair().channel; }

// ChSelected_St (from a found channel) and ChReselected_St (back on the
// serving channel after measuring): the channel check under the BusySyncTO
// timer. enter_service: the protocol enters service on the channel at once.
void EnterChannelCheck(uint32_t state, uint16_t channel, bool clear_broadcast, bool enter_service) {
    TRK_AcqSetState(state);
    ClearStatusBit();
    if (clear_broadcast) {
        TRK_ClearBroadcastFlag();
        TRK_ReloadNetField93188();
        TRK_ReloadNetField92452();
    }
    TRK_AcqStartChannelCheck(channel);
    TRK_StartBusySyncTimer();
    if (enter_service) TRK_OpEnterService();
    TraceEntry(state, TRK_FormatChannelText(channel));
}

// Hunt 4 on a failed channel, unless the site lock keeps the radio there.
void VerifyOrHuntAdjacent() {
    if (TRK_IsSiteLocked() != 0) {
        TRK_AcqEnterVerifySystem();
    } else {
        Hunt(kHuntAdjacent, 0, 0);
    }
}

// ---- the events' bodies (without their trace lines)

void HuntRequest(uint32_t type, uint16_t w1, uint16_t w2) {
    if (type == kHuntBackground || type == kHuntVoteNow) {
        // Measuring may only start from service; in other states the request is dropped, not kept
        // for later.
        if (!IsService(g.state)) return;
        const uint32_t state = type == kHuntBackground ? BH_St : VN_St;
        SetStatusBit();
        TRK_AcqSetState(state);
        // The supervision of the serving channel is stopped before hunting is asked. An ErrCheckNG
        // arriving in BH_St or VN_St would take the default branch of SystemLost and start a hunt
        // for an adjacent channel in the middle of the measurement.
        TRK_OpDisableCcProcedures();
        TRK_StopSystemCheckUnlessShort();
        TRK_StopQualityWindow();
        TRK_StopErrorCheck();
        TRK_SetInService(0, 0);
        if (type == kHuntBackground) {
            Hunt(kHuntBackground, 0, 0);
            TRK_TraceFsmLine("BHSample", Name(state), nullptr, 0, 0);
            TraceEntry(state);
        } else {
            Hunt(kHuntVoteNow, w1, w2);
            TraceEntry(state, TRK_FormatChannelText(w1), w2);
        }
        return;
    }
    switch (g.state) {
        case Reg_St:
            TRK_OpAbortRegistration();
            [[fallthrough]];
        case Init_St:
        case Huntg_St:
        case VSys_St:
        case Svc_St:
        case Svc_Possible_St:
            Hunt(type, w1, w2);
            break;
        // The channel check is not interrupted: the request waits in the pending slot until SyncOK
        // or the BusySyncTO time-out ends the check.
        case ChSelected_St:
        case ChReselected_St:
            KeepPending(type, w1, w2);
            break;
        // In the remaining states, such as Stopped_St, Stopping_St or BH_St, the request is
        // dropped without a report.
        default:
            break;
    }
}

// Ends the channel check with success. A found channel (ChSelected_St) must still pass the system
// check, while the serving channel (ChReselected_St) was verified before and goes straight back to
// service or registration.
void SyncOK() {
    switch (g.state) {
        case Stopping_St:
            TRK_AcqFinishStop();
            return;
        case ChSelected_St:
            TRK_StopBusySyncTimer();
            // A request kept during the check goes first; the channel just confirmed is then given
            // up for the new hunt.
            if (TRK_AcqRunPendingHunt() == 0) TRK_AcqEnterVerifySystem();
            return;
        case ChReselected_St:
            TRK_StopBusySyncTimer();
            if (TRK_AcqRunPendingHunt() != 0) return;
            // With registration required 1 and mark 1 the radio returns to Svc_St without
            // registering again; with 1 and 0 it registers with kind 1; with required 0 the mark
            // is not looked at and Svc_Possible_St follows.
            if (g.registration_required == 0) {
                TRK_AcqEnterServicePossible();
            } else if (g.registration_mark != 0) {
                TRK_AcqEnterService();
            } else {
                TRK_AcqEnterRegistration(TRK_GetSystemCode(), kRegister);
            }
            return;
        default:
            TRK_AcqRunPendingHunt();
            return;
    }
}

void ChBusy() {
    if (g.state == Stopping_St) {
        TRK_AcqFinishStop();
        return;
    }
    // Busy and not busy findings both come here. A 0 from the protocol makes the finding count as
    // SyncOK; with another answer the state stays and the BusySync timer keeps running, so a later
    // finding or the time-out decides.
    if (TRK_OpSpare18(0) == 0) SyncOK();
}

// While hunt procedure 1 is active, a failure is reported to the one who asked for the in-call
// hunt (result 0) and the machine starts no hunt of its own; otherwise the given step runs.
void EndInCallHuntOr(void (*otherwise)()) {
    if (TRK_GetHuntProcedure() == kHuntInCall) {
        TRK_AcqEndInCallHunt(0);
    } else {
        otherwise();
    }
}

// SysNG and ErrCheckNG.
void SystemLost() {
    switch (g.state) {
        case Stopping_St:
            TRK_AcqFinishStop();
            if (TRK_GetHuntProcedure() == kHuntInCall) TRK_AcqEndInCallHunt(0);
            return;
        case Stopped_St:
        case ChSelected_St:
        case ChReselected_St:
            // A pending request waits for the channel check's end.
            if (TRK_GetHuntProcedure() == kHuntInCall) TRK_AcqEndInCallHunt(0);
            return;
        case Reg_St:
            TRK_OpAbortRegistration();
            [[fallthrough]];
        default:
            EndInCallHuntOr([] {
                if (TRK_AcqRunPendingHunt() == 0) VerifyOrHuntAdjacent();
            });
            return;
    }
}

// ---- posted forms

struct HuntRequestMsg {
    uint32_t type;
    uint16_t channel;
    uint16_t second;
};
void RunPostedHuntRequest(void* payload) {
    HuntRequestMsg m;
    std::memcpy(&m, payload, sizeof m);
    // The posted form carries no priorities, so type 9 sets both to 0 here. Going through
    // TRK_AcqRequestHunt directly would not set them at all.
    if (m.type == kHuntVoteNow) {
        TRK_AcqRequestVoteNowPriorities(m.channel, m.second, 0, 0);
    } else {
        TRK_AcqRequestHunt(m.type, m.channel, m.second);
    }
}

void RunPostedStart(void*) { TRK_StartTrunking(); }
void RunPostedCall(void*) { TRK_AcqEventCall(); }
void RunPostedPayloadCall(void*) { TRK_AcqEventPayloadCall(); }
void RunPostedCallEnd(void* payload) {
    uint16_t channel;
    std::memcpy(&channel, payload, sizeof channel);
    TRK_AcqEventCallEnd(channel);
}
struct ForceRegMsg {
    uint32_t value;
    uint32_t kind;
};
void RunPostedForceReg(void* payload) {
    ForceRegMsg m;
    std::memcpy(&m, payload, sizeof m);
    TRK_AcqEventForceReg(m.value, m.kind);
}
void RunPostedRequireRegistration(void*) { TRK_AcqRequireRegistration(); }
void RunPostedRegistrationNotNeeded(void*) { TRK_AcqRegistrationNotNeeded(); }

void RunPostedCheckFinding(void* payload) {
    TRK_ChannelCheckRecord r;
    std::memcpy(&r, payload, sizeof r);
    switch (r.code) {
        case kCheckContinuation: {
            TRK_Continuation* continuation = g.continuation;
            // Taken out before the call, so that the continuation runs once and may itself leave a
            // new one through TRK_AcqDeferralHook.
            g.continuation = nullptr;
            if (continuation != nullptr) continuation();
            break;
        }
        case kCheckBusy: TRK_AcqEventChBusy(); break;
        case kCheckNotBusy: TRK_AcqEventChNotBusy(); break;
        case kCheckNG:
        case kCheckNG2: TRK_AcqEventChNG(); break;
        case kCheckSyncOK: TRK_AcqEventSyncOK(); break;
        case kCheckSyncNG: TRK_AcqEventSyncNG(); break;
        default: break;
    }
}

struct RegistrationMsg {
    uint32_t result;
    uint32_t detail;
};
// Results 0 and 2 are failures and 1 is success. Another value, say 3, raises no machine event and
// is reported as an error, but the radio event below is still broadcast as a failed registration.
void RunPostedRegistrationDone(void* payload) {
    RegistrationMsg m;
    std::memcpy(&m, payload, sizeof m);
    switch (m.result) {
        case 0:
        case 2: TRK_AcqEventRegNG(); break;
        case 1: TRK_AcqEventRegOK(static_cast<uint8_t>(m.detail)); break;
        default: SYSERR_Report(TRK_ERR_REG_RESULT, SYSERR_CALLER(), m.result, m.detail); break;
    }
    SIG_BroadcastRadioEvent(m.result == 1 ? TRK_RADIO_EVENT_REGISTERED : TRK_RADIO_EVENT_REG_FAILED);
}
// The stop completes whatever the result of the deregistration was, so a network that refuses
// cannot hold it up.
void RunPostedDeregistrationDone(void*) { TRK_AcqEnterStopped(); }

// Copies the record into the message, so the caller's local variable may go out of scope as soon
// as this returns. The size given to the allocation and to the copy must be the same one the
// receiving function copies out.
void PostRecord(OS_CallFunction* fn, const void* record, uint32_t size) {
    void* payload = OS_AllocCallMsg(OS_TASK_CP, fn, size);
    std::memcpy(payload, record, size);
    OS_SendCallMsg(OS_TASK_CP);
}

void RunDeferredStart(uint32_t) { TRK_RunStartTrunking(); }

// ---- BusySyncTO timer

void PostedBusySyncExpiry(void*) {
    // An expiry overtaken by a stop or a restart is stale.
    if (g_busy_timer == nullptr || OS_TimerIsRunning(g_busy_timer)) return;
    TRK_AcqEventBusySyncTO();
}
// Timer context: only posts.
void BusySyncExpired() { OS_PostCall(OS_TASK_CP, PostedBusySyncExpiry); }

}  // namespace

extern "C" {

// ---- start and stop

void TRK_StartTrunking(void) {
    // Set before the start is run or deferred: a stop arriving in between changes it to
    // TRK_RUN_STOPPED, and the late TRK_RunStartTrunking then does nothing.
    g.run_state = TRK_RUN_REQUESTED;
    OS_RunOrDefer(RunDeferredStart, 0);
}

void TRK_PostStartTrunking(void) { OS_PostCall(OS_TASK_CP, RunPostedStart); }

void TRK_RunStartTrunking(void) {
    if (g.run_state == TRK_RUN_STOPPED) return;
    g.run_state = TRK_RUN_RUNNING;
    TRK_AcqInit();
    g.in_call_done = nullptr;
    if (g.restart.valid != 0) {
        // Of the recorded procedures only the site lock (10) is repeated as such. A record with
        // procedure 5, for example, becomes a single hunt (3) on the recorded channel.
        const uint32_t type = g.restart.procedure == kHuntSiteLock ? kHuntSiteLock : kHuntSingle;
        const uint16_t channel = g.restart.channel;
        // Cleared before the hunt is asked, so the record serves one start only; the next start
        // without a new record uses the current channel.
        g.restart = TRK_RestartRecord{};
        TRK_AcqRequestHunt(type, channel, 0);
    } else {
        TRK_AcqRequestHunt(kHuntSingle, CurrentChannel(), 0);
    }
}

void TRK_AcqInit(void) {
    // Assigned directly, not through TRK_AcqSetState: no exit or entry actions run, and the test
    // hook is not told.
    g.state = Init_St;
    g.stop_done = nullptr;
    g.stop_argument = 0;
    g.recorded_channel = 0;
    g.registration_required = 1;
    g.registration_mark = 0;
    g.call_phase = TRK_CALL_NONE;
    g.pending = Pending{};
    TraceEntry(Init_St);
}

void TRK_StopTrunking(TRK_StopDone* done, uint8_t argument) {
    TRK_DestroyExcludedList();
    if (g.run_state == TRK_RUN_RUNNING) {
        TRK_AcqRequestStop(done, argument);
    } else if (done != nullptr) {
        done();
    }
    g.run_state = TRK_RUN_STOPPED;
}

// Stops at once where no answer is outstanding, otherwise goes to Stopping_St, where the next
// check, hunt or call event calls TRK_AcqFinishStop. The callback and the argument are stored
// first because TRK_AcqFinishStop can use them within this same call.
void TRK_AcqRequestStop(TRK_StopDone* done, uint8_t argument) {
    g.stop_done = done;
    g.stop_argument = argument;
    TRK_OpOnStopRequested();
    TRK_OpSuspendBackgroundHunt();
    TRK_DisarmVoteNow();
    switch (g.state) {
        case Stopping_St:
            break;
        case Stopped_St:
        case Init_St:
        case VSys_St:
            TRK_AcqFinishStop();
            break;
        case Huntg_St:
            // 1 means hunting has stopped already; otherwise its result is still to come, and
            // HuntOK or HuntNG finishes the stop.
            if (TRK_HuntRequestStop() == 1) {
                TRK_AcqFinishStop();
            } else {
                TRK_AcqEnterStopping();
            }
            break;
        case ChSelected_St:
        case ChReselected_St:
        case BH_St:
        case VN_St:
            TRK_AcqEnterStopping();
            break;
        case Reg_St:
            TRK_OpAbortRegistration();
            TRK_AcqFinishStop();
            break;
        case Dereg_St:
            SYSERR_Report(TRK_ERR_STOP_DEREGISTERING, SYSERR_CALLER(), g.state, 0);
            break;
        case Svc_St:
        case Svc_Possible_St:
            // A call is not cut off: the stop waits in Stopping_St, and the end of the call, among
            // other events, completes it.
            if (TRK_IsInCall()) {
                TRK_AcqEnterStopping();
            } else {
                TRK_AcqFinishStop();
            }
            break;
        default:
            break;
    }
}

void TRK_AcqFinishStop(void) {
    TRK_ClearSystemCheck();
    TRK_ResetErrorCheck();
    TRK_StopBusySyncTimer();
    // Under DMR Tier III, a nonzero stop argument or the network field makes the radio deregister
    // first. The stop callback stays stored meanwhile and is called from TRK_AcqEnterStopped once
    // the deregistration has ended.
    if (TRK_GetActiveProtocol() == TRK_PROTOCOL_DMR_TIER3 &&
        (g.stop_argument != 0 || TRK_IsNetField93194Set() != 0)) {
        TRK_AcqSetState(Dereg_St);
        TraceEntry(Dereg_St);
        TRK_OpStartRegistration(kDeregister, TRK_GetSystemCode(), TRK_OnDeregistrationDone);
        return;
    }
    TRK_AcqEnterStopped();
}

uint32_t TRK_GetTrunkingRunState(void) { return g.run_state; }

// ---- state change and state entries

void TRK_AcqSetState(uint32_t state) {
    // The exit actions belong to the old state and the entry actions to the new one. g.state is
    // written last, so a function called from here still reads the old state.
    const uint32_t old = g.state;
    // Exit actions.
    if (old == Huntg_St) TRK_StopHuntRestartTimer();
    // Leaving a channel check, whatever its outcome, undoes its settings; the entry function of
    // the next state enables again what it needs.
    if (IsSelected(old)) {
        TRK_SetOnControlChannel(1);
        TRK_OpDisableCcProcedures();
        TRK_ResetLevelLocked();
    }
    // Entry actions.
    if (state == Huntg_St) {
        SetStatusBit();
        TRK_StopQualityWindow();
        TRK_StopBusySyncTimer();
        // An in-call hunt runs with the payload phase set and leaves the background hunt and the
        // vote arming as they are; they are switched off here only for hunts outside a payload
        // call.
        if (g.call_phase != TRK_CALL_PAYLOAD) {
            TRK_OpSuspendBackgroundHunt();
            TRK_DisarmVoteNow();
        }
    }
    if (IsService(state)) {
        const uint16_t control = TRK_GetControlChannel();
        // Back from measuring on the same channel, only the two checks stopped by HuntRequest need
        // restarting. On the other ways into service the protocol enters service, and the
        // background hunt and vote-now are switched on.
        if (old == ChReselected_St) {
            TRK_AcqStartErrorCheck();
            TRK_AcqStartSystemVerify();
        } else {
            if (TRK_IsChannelAllowed(control)) {
                TRK_ClearNetOverride();
            } else {
                TRK_SetNetOverride();
            }
            TRK_OpEnterService();
            TRK_ClearChannelList8();
            TRK_OpResumeBackgroundHunt();
            TRK_ArmVoteNow();
        }
        // Coming from Reg_St, the control channel is stored as a candidate. This also happens on
        // the way to Svc_Possible_St, when registration turns out not to be needed.
        if (old == Reg_St) TRK_AddStoredCandidate(control, TRK_GetCandidateFlag(control));
    }
    g.state = state;
    if (g_state_hook != nullptr) g_state_hook(state);
}

void TRK_AcqEnterStopping(void) {
    // The entry line below names the state left, not Stopping_St, so the trace shows what the stop
    // interrupted.
    const uint32_t left = g.state;
    TRK_AcqSetState(Stopping_St);
    TraceEntry(left);
}

void TRK_AcqEnterStopped(void) {
    TRK_AcqSetState(Stopped_St);
    TraceEntry(Stopped_St);
    // Taken out before the call, so it is called once and the callback can ask for a new start or
    // stop. It is null when no stop was asked for, as when a found channel needs another protocol.
    TRK_StopDone* done = g.stop_done;
    g.stop_done = nullptr;
    if (done != nullptr) done();
}

void TRK_AcqEnterHunting(uint32_t type, TRK_ChannelWord channel) {
    TRK_AcqSetState(Huntg_St);
    TRK_StopQualityWindow();
    TRK_StopSystemCheckUnlessShort();
    TRK_StopErrorCheck();
    TRK_OpDisableCcProcedures();
    TRK_ResetLevelLocked();
    TRK_SetOnControlChannel(1);
    // Types 1 and 2, the in-call hunt and the resume, pass 0 as second argument, the other types
    // 1.
    TRK_SetInService(0, type == kHuntInCall || type == kHuntResume ? 0 : 1);
    TRK_OpAbortRegistration();
    // The same range, 3 to 7, is used in TRK_AcqEnterService: a hunt journalled here as started
    // gets its service change entry there. Keep both ranges alike.
    if (type >= 3 && type <= 7) TRK_JournalQosEvent(TRK_QOS_HUNT_STARTED);
    TraceEntry(Huntg_St, TRK_FormatChannelText(channel));
}

void TRK_AcqEnterVerifySystem(void) {
    TRK_AcqSetState(VSys_St);
    TRK_SetInServiceRaw(0);
    TRK_StopBusySyncTimer();
    TRK_OpDisableCcProcedures();
    TRK_ResetLevelLocked();
    TRK_AcqStartErrorCheck();
    const uint32_t procedure = TRK_GetHuntProcedure();
    // After an in-call or resume hunt the radio expects the system it already knows, so the check
    // runs against the stored system code. After other hunts the code is still open and is
    // learned; TRK_AcqEventSysOK then stores it.
    if (procedure == kHuntInCall || procedure == kHuntResume) {
        TRK_AcqStartSystemVerify();
    } else {
        TRK_AcqStartSystemLearn();
    }
    TRK_StopQualityWindow();
    TraceEntry(VSys_St);
}

// TRK_OnRegistrationDone only posts, so even a result given within TRK_OpStartRegistration is
// handled after this entry is complete and Reg_St is set, which RegOK and RegNG require.
void TRK_AcqEnterRegistration(uint32_t value, uint32_t kind) {
    TRK_AcqSetState(Reg_St);
    if (!TRK_IsChannelAllowed(TRK_GetControlChannel())) TRK_SetSystemUnknown();
    TRK_AcqStartSystemVerify();
    TRK_OpEnableCcProcedures();
    TRK_OpStartRegistration(kind, value, TRK_OnRegistrationDone);
    TraceEntry(Reg_St, nullptr, value, kind);
}

void TRK_AcqEnterService(void) {
    // Read before TRK_AcqServiceEntry, which ends the hunt procedure.
    const uint32_t p = TRK_GetLastHuntProcedure();
    TRK_AcqSetState(Svc_St);
    TRK_SetInService(1, 1);
    TRK_AcqServiceEntry();
    g.registration_mark = 1;
    if (p >= 3 && p <= 7) TRK_JournalQosEvent(TRK_QOS_SERVICE_CHANGE);
    // The in-call hunt has succeeded. Its callback is called only now, when the service flags and
    // the registration mark are already set.
    if (p == kHuntInCall) TRK_AcqEndInCallHunt(1);
    TraceEntry(Svc_St);
}

void TRK_AcqEnterServicePossible(void) {
    TRK_AcqSetState(Svc_Possible_St);
    TRK_AcqServiceEntry();
    TRK_SetSystemUnknown();
    g.registration_mark = 0;
    TRK_SetInService(0, 1);
    TraceEntry(Svc_Possible_St);
}

// The part common to both service states. It ends the hunt, records the control channel and, when
// that differs from the current channel, makes it the current one.
void TRK_AcqServiceEntry(void) {
    const uint32_t e = TRK_GetLastHuntProcedure();
    ClearStatusBit();
    TRK_SetHuntRestartExpired(0);
    TRK_EndHuntProcedure();
    TRK_OpEnableCcProcedures();
    TRK_StartQualityWindow();
    const uint16_t control = TRK_GetControlChannel();
    g.recorded_channel = control;
    const uint8_t attr = TRK_GetChannelAttr();
    if (CurrentChannel() != control) {
        TRK_OpOnStopRequested();
        TRK_SetCurrentChannelPair(control, attr);
        TRK_SetAllowedFlag(TRK_IsChannelAllowed(control) ? 1 : 0);
    }
    TRK_GetStoredAdjacentChannels(TRK_GetSystemCode(), control, attr);
    // Service on a channel that is not allowed is only a stopgap: after hunts 1 to 3 a preferred
    // hunt (5) is asked for at once. If that hunt ends on such a channel too, the last procedure
    // is 5 and the request is not repeated, which avoids a loop.
    if (!TRK_IsChannelAllowed(control) && e >= 1 && e <= 3) TRK_AcqEventNoActConn(0);
}

// ---- requests

void TRK_AcqRequestHunt(uint32_t type, TRK_ChannelWord channel, uint16_t second) {
    TRK_RestoreOwnAddress();
    HuntRequest(type, channel, second);
}

void TRK_PostAcqHuntRequest(uint32_t type, TRK_ChannelWord channel, uint16_t second) {
    const HuntRequestMsg m{type, channel, second};
    PostRecord(RunPostedHuntRequest, &m, sizeof m);
}

// Both vote-now forms store their parameters first and then make the same type 9 request; they
// differ only in setting priorities or thresholds.
void TRK_AcqRequestVoteNowPriorities(TRK_ChannelWord channel, uint16_t second, uint8_t current, uint8_t advised) {
    TRK_SetVotePriorities(current, advised);
    TRK_AcqRequestHunt(kHuntVoteNow, channel, second);
}

void TRK_AcqRequestVoteNowThresholds(TRK_ChannelWord channel, uint16_t second, uint8_t threshold_index,
                                     uint8_t margin_index) {
    TRK_SetVoteThresholds(threshold_index, margin_index);
    TRK_AcqRequestHunt(kHuntVoteNow, channel, second);
}

void TRK_AcqStartInCallHunt(TRK_InCallHuntDone* done) {
    // Only one callback is held. One still waiting is reported as an error and replaced by the new
    // one, without being told a result.
    if (g.in_call_done != nullptr) SYSERR_Report(TRK_ERR_INCALL_HUNT_KEPT, SYSERR_CALLER(), g.state, 0);
    g.in_call_done = done;
    // Must come before the request: the payload phase set here is what TRK_AcqSetState looks at
    // when Huntg_St is entered.
    TRK_AcqPrepareInCallHunt();
    HuntRequest(kHuntInCall, 0, 0);
}

void TRK_ReturnToControlChannel(TRK_InCallHuntDone* done) { TRK_AcqStartInCallHunt(done); }

void TRK_AcqPrepareInCallHunt(void) {
    TRK_StartSystemCheck();
    g.call_phase = TRK_CALL_PAYLOAD;
}

void TRK_AcqEndInCallHunt(uint32_t result) {
    TRK_InCallHuntDone* done = g.in_call_done;
    // Cleared before the call, so the callback can start another in-call hunt, and a second end of
    // the same hunt finds null and does nothing.
    g.in_call_done = nullptr;
    if (done != nullptr) done(result);
}

void TRK_AcqHuntResult(uint32_t result, TRK_ChannelWord channel, uint8_t protocol, uint32_t procedure) {
    TRK_SetHuntStatus(0);
    if (result == TRK_HUNT_FOUND) {
        TRK_AcqEventHuntOK(channel, protocol, procedure);
    } else {
        TRK_AcqEventHuntNG(result);
    }
}

// The continuation is kept only when the protocol answers nonzero, and runs once when the channel
// check reports finding 1. On 0 nothing is kept and an earlier continuation stays.
uint8_t TRK_AcqDeferralHook(TRK_Continuation* continuation) {
    const uint8_t answer = TRK_OpProtocolQuery();
    if (answer != 0) g.continuation = continuation;
    return answer;
}

// Returns 1 when a kept request was handed to hunting; callers then skip their own next step. The
// slot is emptied first, so that a request kept during the hand-over is not lost.
uint8_t TRK_AcqRunPendingHunt(void) {
    if (g.pending.valid == 0) return 0;
    const Pending p = g.pending;
    g.pending = Pending{};
    Hunt(p.type, p.channel, p.second);
    return 1;
}

// ---- protocol events

void TRK_PostCall(void) { OS_PostCall(OS_TASK_CP, RunPostedCall); }
void TRK_PostPayloadCall(void) { OS_PostCall(OS_TASK_CP, RunPostedPayloadCall); }
void TRK_PostCallEnd(uint16_t channel) { PostRecord(RunPostedCallEnd, &channel, sizeof channel); }
void TRK_PostForceReg(uint32_t value, uint32_t kind) {
    const ForceRegMsg m{value, kind};
    PostRecord(RunPostedForceReg, &m, sizeof m);
}
void TRK_PostRequireRegistration(void) { OS_PostCall(OS_TASK_CP, RunPostedRequireRegistration); }
void TRK_PostRegistrationNotNeeded(void) { OS_PostCall(OS_TASK_CP, RunPostedRegistrationNotNeeded); }

void TRK_AcqEventCall(void) {
    TraceEvent("Call");
    if (g.state == Stopping_St) {
        TRK_AcqFinishStop();
        return;
    }
    g.call_phase = TRK_CALL_SETUP;
    // During call set-up only the error check and the background hunt stop; the system check goes
    // on until the payload channel is taken.
    TRK_StopErrorCheck();
    TRK_OpSuspendBackgroundHunt();
}

void TRK_AcqEventPayloadCall(void) {
    const char* text = TRK_FormatChannelText(TRK_GetControlChannel());
    TraceEvent("PayloadCall", text);
    if (TRK_IsInService() == 0) TRK_SetInService(1, 1);
    TRK_SetOnControlChannel(0);
    if (g.state == Stopping_St) {
        TRK_AcqFinishStop();
        return;
    }
    TRK_StopBusySyncTimer();
    g.call_phase = TRK_CALL_PAYLOAD;
    TRK_StopQualityWindow();
    TRK_OpSuspendBackgroundHunt();
    TRK_StopSystemCheckUnlessShort();
    TRK_StopErrorCheck();
    TRK_ResetLevelLocked();
}

void TRK_AcqEventCallEnd(uint16_t channel) {
    TraceEvent("CallEnd");
    TRK_ClearOptionBitsD(kCallEndOptionBits);
    TRK_NotifyModeRequest(1);
    if (g.state == Stopping_St) {
        // The stop ends the call too; nothing is hunted for.
        TRK_AcqFinishStop();
        g.call_phase = TRK_CALL_NONE;
        return;
    }
    // After a payload call the radio must find a control channel again. Without a channel, with
    // the current one or under the site lock it resumes (type 2); the return flag makes that a
    // single hunt (3) on the current channel. Another channel, say 120 while 100 is current, gives
    // a single hunt on 120 and overwrites a request already pending.
    if (g.call_phase == TRK_CALL_PAYLOAD) {
        const uint16_t current = CurrentChannel();
        if (channel == 0 || channel == current || TRK_IsSiteLocked() != 0) {
            if (TRK_IsReturnToChannel()) {
                KeepPending(kHuntSingle, current, 0);
                TRK_SetReturnToChannel(0);
            } else if (g.pending.valid == 0) {
                KeepPending(kHuntResume, 0, 0);
            }
        } else {
            KeepPending(kHuntSingle, channel, 0);
        }
    } else if (IsService(g.state)) {
        TRK_StartQualityWindow();
        TRK_StartErrorCheck();
        TRK_StartSystemCheck();
        TRK_OpResumeBackgroundHunt();
    }
    TRK_AcqRunPendingHunt();
    // Cleared after the pending hunt is asked for, so that a hunt entered within that request
    // still sees the payload phase.
    g.call_phase = TRK_CALL_NONE;
}

void TRK_AcqEventForceReg(uint32_t value, uint32_t kind) {
    TraceEvent("ForceReg");
    if (g.state == Stopping_St) {
        TRK_AcqFinishStop();
        return;
    }
    if (g.state != Svc_St) return;
    // MPT1327 allows a forced registration during call set-up and refuses it only in the payload
    // phase; the other protocols refuse it during the whole call. A refused request is dropped,
    // not kept.
    const bool blocked = TRK_GetActiveProtocol() == TRK_PROTOCOL_MPT1327 ? g.call_phase == TRK_CALL_PAYLOAD
                                                                        : g.call_phase != TRK_CALL_NONE;
    if (!blocked) TRK_AcqEnterRegistration(value, kind);
}

void TRK_AcqRequireRegistration(void) {
    g.registration_required = 1;
    // Only Svc_Possible_St reacts at once. Elsewhere the flag is read at the next accepted system
    // check or return from measuring.
    if (g.state == Svc_Possible_St) TRK_AcqEnterRegistration(TRK_GetSystemCode(), kRegister);
}

void TRK_AcqRegistrationNotNeeded(void) {
    g.registration_required = 0;
    // The running registration is aborted while the state is still Reg_St, before the radio
    // settles in Svc_Possible_St.
    if (g.state == Reg_St) TRK_OpAbortRegistration();
    if (g.state == Reg_St || g.state == Svc_St) TRK_AcqEnterServicePossible();
}

void TRK_AcqRehuntCurrentSite(void) {
    const uint16_t control = TRK_GetControlChannel();
    if (TRK_IsInCall()) {
        // A call is not disturbed: the hunt is kept and TRK_AcqEventCallEnd starts it.
        KeepPending(kHuntSingle, control, TRK_GetSystemCode());
    } else {
        Hunt(kHuntSingle, control, TRK_GetSystemCode());
    }
    TRKAPP_PostStatusReportReset();
}

void TRK_AcqEventNoActConn(uint8_t flag) {
    TraceEvent("NoActConn");
    // The flag changes only this trace text; the preferred hunt is asked for either way.
    TraceEvent(flag != 0 ? "ActConn" : "NoActConn");
    TRKAPP_PostStatusReportReset();
    Hunt(kHuntPreferred, 0, 0);
}

// ---- the other events

void TRK_AcqEventHuntOK(TRK_ChannelWord channel, uint8_t protocol, uint32_t procedure) {
    TraceEvent("HuntOK", TRK_FormatChannelText(channel));
    switch (g.state) {
        case Stopping_St:
            TRK_AcqFinishStop();
            return;
        case Huntg_St:
        case BH_St:
        case VN_St:
            break;
        // A hunt result arriving after registration has begun is late and ignored.
        case Reg_St:
            return;
        default:
            SYSERR_Report(TRK_ERR_HUNT_OK_STATE, SYSERR_CALLER(), g.state, channel);
            return;
    }
    // With channel table kind 3 the found channel may belong to another protocol. The machine
    // stops and the record is written before the switch, so that the next start finds the channel
    // in it and hunts there directly.
    if (TRK_GetChannelTableKind() == 3 && protocol != TRK_GetActiveProtocol()) {
        TRK_AcqEnterStopped();
        TRK_SetRestartRecord(1, protocol, channel, procedure);
        TRKAPP_SwitchProtocol(protocol);
        return;
    }
    TRK_SendMeasurementSummary();
    // For procedures 4 to 7 and 13 the protocol enters service while the channel check is still
    // running; for the others this waits until a service state is entered. Broadcast data is
    // cleared only when the channel really changes.
    const bool enter_service = procedure == 4 || procedure == 5 || procedure == 6 || procedure == 7 ||
                               procedure == 13;
    EnterChannelCheck(ChSelected_St, channel, channel != CurrentChannel(), enter_service);
}

void TRK_AcqEventHuntNG(uint32_t code) {
    TraceEvent("HuntNG");
    switch (g.state) {
        case Stopping_St:
            TRK_AcqFinishStop();
            return;
        case Huntg_St:
            // Codes 4 and 5 end nothing in Huntg_St. Another code is unexpected there: it is
            // reported, and a preferred hunt keeps the radio from staying without a channel.
            if (code == 4 || code == 5) return;
            SYSERR_Report(TRK_ERR_HUNT_END_CODE, SYSERR_CALLER(), code, 0);
            Hunt(kHuntPreferred, 0, 0);
            return;
        case BH_St:
        case VN_St:
            // The measurement found nothing better: the radio returns to its current channel
            // through ChReselected_St, keeping broadcast data. Other codes are ignored here.
            if (code == TRK_HUNT_STAY) EnterChannelCheck(ChReselected_St, CurrentChannel(), false, false);
            return;
        default:
            return;
    }
}

void TRK_AcqEventChBusy(void) {
    TraceEvent("ChBusy");
    ChBusy();
}

void TRK_AcqEventChNotBusy(void) {
    TraceEvent("ChNotBusy");
    // Unlike ChBusy, this finding is ignored here, where ChBusy could start a pending hunt through
    // SyncOK.
    if (g.state == Stopped_St || g.state == Init_St) return;
    ChBusy();
}

void TRK_AcqEventSyncOK(void) {
    TraceEvent("SyncOK");
    SyncOK();
}

void TRK_AcqEventSyncNG(void) {
    TraceEvent("SyncNG");
    if (g.state == Stopping_St) {
        TRK_AcqFinishStop();
        return;
    }
    if (g.state == Stopped_St) return;
    // Missing sync is not yet a failure: the timer starts again with its full time, and only its
    // expiry gives the channel up.
    TRK_StartBusySyncTimer();
}

void TRK_AcqEventChNG(void) {
    TraceEvent("ChNG");
    switch (g.state) {
        case Stopping_St: TRK_AcqFinishStop(); return;
        case Stopped_St:
        case Reg_St: return;
        // A bad channel is given up at once, without waiting for the BusySync timer.
        default: Hunt(kHuntPreferred, 0, 0); return;
    }
}

void TRK_AcqEventBusySyncTO(void) {
    // The timer was stopped after the expiry was posted; the event no longer counts.
    if (g.busy_running == 0) return;
    TraceEvent("BusySyncTO");
    switch (g.state) {
        case Stopping_St:
            TRK_AcqFinishStop();
            break;
        case ChSelected_St:
        case ChReselected_St:
            EndInCallHuntOr([] {
                if (TRK_AcqRunPendingHunt() == 0) VerifyOrHuntAdjacent();
            });
            break;
        default:
            // Outside a channel check only a pending request is started; without one, the system
            // is verified again only under the site lock.
            if (TRK_AcqRunPendingHunt() == 0 && TRK_IsSiteLocked() != 0) TRK_AcqEnterVerifySystem();
            break;
    }
    // A timer started again meanwhile keeps its flag.
    if (g_busy_timer == nullptr || !OS_TimerIsRunning(g_busy_timer)) g.busy_running = 0;
}

void TRK_AcqEventSysOK(uint16_t code) {
    TraceEvent("SysOK");
    if (g.state == Stopping_St) {
        TRK_AcqFinishStop();
        return;
    }
    // The system check also runs in monitor mode during registration and service, where a further
    // acceptance changes nothing.
    if (g.state != VSys_St) return;
    const uint16_t control = TRK_GetControlChannel();
    TRK_SetCurrentChannelPair(control, TRK_GetChannelAttr());
    TRK_SetAllowedFlag(TRK_IsChannelAllowed(control) ? 1 : 0);
    // The code must be stored before the next state is entered: the registration entry starts a
    // system check against the stored code.
    TRK_SetSystemCode(code);
    if (g.registration_required != 0) {
        TRK_AcqEnterRegistration(code, kRegister);
    } else {
        TRK_AcqEnterServicePossible();
    }
}

void TRK_AcqEventSysNG(uint16_t /* code: the check's, not used */) {
    TraceEvent("SysNG");
    SystemLost();
}

void TRK_AcqEventErrCheckNG(void) {
    TraceEvent("ErrCheckNG");
    SystemLost();
}

void TRK_AcqEventRegOK(uint8_t detail) {
    TraceEvent("RegOK");
    if (g.state == Stopping_St) {
        TRK_AcqFinishStop();
        return;
    }
    // A pending hunt goes before the result, so the registration is then not used. A result
    // arriving after Reg_St was left is ignored.
    if (TRK_AcqRunPendingHunt() != 0 || g.state != Reg_St) return;
    TRK_NotifyRegistered(detail);
    TRK_AcqEnterService();
}

void TRK_AcqEventRegNG(void) {
    TraceEvent("RegNG");
    if (g.state == Stopping_St) {
        TRK_AcqFinishStop();
        return;
    }
    if (TRK_AcqRunPendingHunt() != 0 || g.state != Reg_St) return;
    Hunt(kHuntContinue, 0, 0);
}

// ---- result callbacks

void TRK_AcqHandleMessage(const TRK_ChannelCheckRecord* record) {
    PostRecord(RunPostedCheckFinding, record, sizeof *record);
}

void TRK_AcqSystemCheckResult(const TRK_ChannelClass* record) {
    const uint32_t result = record->system_class;
    if (result == TRK_SYSCHK_ACCEPTED) {
        TRK_AcqEventSysOK(record->code);
    } else if (result >= TRK_SYSCHK_TIMEOUT && result <= TRK_SYSCHK_MOVED) {
        TRK_AcqEventSysNG(record->code);
    }
}

void TRK_OnRegistrationDone(uint32_t result, uint32_t detail) {
    const RegistrationMsg m{result, detail};
    PostRecord(RunPostedRegistrationDone, &m, sizeof m);
}

void TRK_OnDeregistrationDone(uint32_t, uint32_t) { OS_PostCall(OS_TASK_CP, RunPostedDeregistrationDone); }

void TRK_OnErrorCheckResult(uint32_t result) {
    // Good results need no action, as the check repeats by itself. Only a bad result or a time-out
    // counts as a lost channel.
    if (result != TRK_ERRCHK_BAD && result != TRK_ERRCHK_TIMEOUT) return;
    TRK_AcqEventErrCheckNG();
    TRK_JournalQosEvent(TRK_QOS_CONTROL_QUALITY);
}

// ---- set-up of the checks

void TRK_AcqStartChannelCheck(TRK_ChannelWord channel) { TRK_OpSpare15(channel, 1, 0, TRK_AcqHandleMessage); }

void TRK_AcqStartErrorCheck(void) {
    const TRK_ErrorCheckParams params{TRK_ERRCHK_KIND_SERVICE, TRK_ERRCHK_MODE_REPEAT,
                                      TRK_GetSystemCheckTimeoutSecs() * 1000u};
    TRK_SetupErrorCheck(&params, kErrorCheckFlag, TRK_OnErrorCheckResult);
    TRK_StartErrorCheck();
}

void TRK_AcqStartSystemLearn(void) {
    const uint16_t control = TRK_GetControlChannel();
    // Code 0 is passed because no system is known yet; the accepted code comes back in the result
    // record.
    TRK_SetupSystemCheck(TRK_SYSCHK_MODE_CONFIRM, 0, control, TRK_GetCandidateFlag(control), TRK_GetChannelAttr(),
                         TRK_AcqSystemCheckResult);
    TRK_StartSystemCheck();
}

void TRK_AcqStartSystemVerify(void) {
    const uint16_t control = TRK_GetControlChannel();
    TRK_SetupSystemCheck(TRK_SYSCHK_MODE_MONITOR, TRK_GetSystemCode(), control, TRK_GetCandidateFlag(control),
                         TRK_GetChannelAttr(), TRK_AcqSystemCheckResult);
    TRK_StartSystemCheck();
}

// ---- BusySyncTO timer

void TRK_StartBusySyncTimer(void) {
    g.busy_running = 1;
    if (g_busy_timer == nullptr) g_busy_timer = OS_TimerCreateCall(BusySyncExpired);
    OS_TimerStart(g_busy_timer, TRK_GetSystemCheckTimeoutSecs() * 1000u);
}

void TRK_StopBusySyncTimer(void) {
    if (g_busy_timer != nullptr) OS_TimerDelete(&g_busy_timer);
    g.busy_running = 0;
}

bool TRK_IsBusySyncTimerRunning(void) { return g.busy_running != 0; }

// ---- restart record

void TRK_SetRestartRecord(uint8_t valid, uint8_t protocol, TRK_ChannelWord channel, uint32_t procedure) {
    g.restart = TRK_RestartRecord{valid, protocol, channel, procedure};
}

TRK_RestartRecord TRK_GetRestartRecord(void) { return g.restart; }

// ---- channel text

const char* TRK_FormatChannelText(TRK_ChannelWord channel) {
    // The text lives in one shared buffer and is overwritten by the next call. The top two bits of
    // the word become a leading digit unless they are 0: 0x04D2 gives CH=1234, 0x44D2 gives
    // CH=11234 and 0x84D2 gives CH=21234.
    char* p = g_text;
    *p++ = 'C';
    *p++ = 'H';
    *p++ = '=';
    if (channel < 0x4000) {
        p = TRK_FormatDec4(p, channel);
    } else {
        *p++ = channel < 0x8000 ? '1' : channel < 0xC000 ? '2' : '3';
        p = TRK_FormatDec4(p, channel & 0x3FFFu);
    }
    *p = '\0';
    return g_text;
}

// ---- call phase

void TRK_SetCallPhase(uint32_t phase) { g.call_phase = phase; }
uint32_t TRK_GetCallPhase(void) { return g.call_phase; }
bool TRK_IsInCall(void) { return g.call_phase != TRK_CALL_NONE; }
bool TRK_IsInPayload(void) { return g.call_phase == TRK_CALL_PAYLOAD; }

// ---- queries

uint32_t TRK_GetAcqState(void) { return g.state; }

// A value beyond the table gives an empty name, so an unexpected state can still be traced.
const char* TRK_GetAcqStateName(uint32_t state) { return state < TRK_ACQ_STATE_COUNT ? kStateNames[state] : ""; }

bool TRK_IsAcqNotStopped(void) { return g.state != Stopped_St; }

bool TRK_AcqIsServicePossible(void) {
    switch (g.state) {
        case Svc_Possible_St: return true;
        case ChReselected_St:
        case BH_St:
        // While measuring or returning from it, the state no longer tells the kind of service
        // left; a cleared registration mark means it was Svc_Possible_St.
        case VN_St: return g.registration_mark == 0;
        default: return false;
    }
}

// The channel recorded at the last service entry, not the current channel pair; the two can
// differ.
uint16_t TRK_GetAcqCurrentChannel(void) { return g.recorded_channel; }
uint8_t TRK_GetAcquisitionFlag(void) { return g.registration_required; }
uint8_t TRK_GetRegistrationMark(void) { return g.registration_mark; }

// ---- tests

void TRK_SetAcqStateForTest(uint32_t state) { g.state = state; }

void TRK_AcqResetForTest(void) {
    g = Acq{};
    // The timer is forgotten, not deleted, and the state hook stays installed.
    g_busy_timer = nullptr;
    std::memset(g_text, 0, sizeof g_text);
}

uint32_t TRK_AcqHuntRequestsForTest(uint32_t* type, uint16_t* channel, uint16_t* second) {
    if (type != nullptr) *type = g.last_request.type;
    if (channel != nullptr) *channel = g.last_request.channel;
    if (second != nullptr) *second = g.last_request.second;
    return g.hunt_requests;
}

void TRK_AcqKeepHuntRequestsForTest(bool keep) { g.keep_requests = keep; }

void TRK_SetAcqStateHookForTest(TRK_AcqStateHook* hook) { g_state_hook = hook; }

bool TRK_AcqPendingForTest(uint32_t* type, uint16_t* channel, uint16_t* second) {
    if (type != nullptr) *type = g.pending.type;
    if (channel != nullptr) *channel = g.pending.channel;
    if (second != nullptr) *second = g.pending.second;
    return g.pending.valid != 0;
}

}  // extern "C"

void TRK_PostAcqEvent(uint32_t event, TRK_ChannelWord channel, uint16_t value) {
    // The event number is used as a hunt request type, so only the types known to HuntRequest make
    // sense here.
    TRK_PostAcqHuntRequest(event, channel, value);
}

// No registration is started directly: the current site is hunted again, and the registration
// follows from the channel and system checks if it is required.
void TRK_RequestRegistration(void) { TRK_AcqRehuntCurrentSite(); }

uint32_t TRK_GetStopResult(void) { return TRK_GetTrunkingRunState(); }

const char* TRK_GetChannelLevelText(void) {
    TRK_RefreshChannelLevel();
    return TRK_FormatChannelText(TRK_GetControlChannel());
}

void TRK_AddAdjacentSite(TRK_ChannelWord channel, uint16_t system_code, uint8_t level, uint8_t quality) {
    // Nothing is added to a list: this becomes a vote-now request (type 9), with the level used as
    // threshold index and the quality as margin index. It is dropped outside service.
    TRK_AcqRequestVoteNowThresholds(channel, system_code, level, quality);
}

void TRK_AddAdjacentSiteNoQuality(TRK_ChannelWord channel, uint16_t system_code, uint8_t level) {
    TRK_AcqRequestVoteNowThresholds(channel, system_code, level, 0);
}
