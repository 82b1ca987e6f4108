// The emergency voice stage (see the header).
#include "data_services/rds_emg_voice.h"

#include "Bluetooth/bt_devmgr.h"
#include "callproc/audio/cp_audio_mode.h"
#include "callproc/audio/cp_audio_requests.h"
#include "callproc/context/cp_current_channel.h"
#include "data_services/rds_channel_steps.h"
#include "data_services/rds_emergency.h"
#include "data_services/rds_requests.h"
#include "data_services/rds_services25.h"
#include "data_services/rds_stun.h"
#include "location/gps/gps_driver.h"
#include "location/reporting/loc_engine.h"
#include "pers/pers_clock.h"
#include "pers/pers_host.h"
#include "pers/pers_requests.h"
#include "pers/pers_revert_reports.h"
#include "pers/pers_slots.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Runs the emergency voice stage as one state machine on the global g. RDS_VoiceStart loads the
// settings, and Cycle then requests a call; its acceptance leads through the optional steps in
// GoOn to the running call. The call timer ends the call by way of CallTimerNow and AfterCall, and
// Pause arms the timer that starts the next Cycle. Asynchronous replies are matched by slot or
// step id and then judged by g.state, so the state must be set before an operation is started.
// Stop, Finish and an idle RDS_VoiceStop all end in ReportStopped, which tells the controller.
constexpr uint32_t kModeNone = 0;
constexpr uint32_t kModeUnlimitedDeferred = 1;
constexpr uint32_t kModeLimited = 2;
constexpr uint32_t kAudioBluetooth = 6;
constexpr uint32_t kAudioPlain = 5;
constexpr uint32_t kPositionKind = 3;
constexpr uint32_t kCcbStopped = 3;
// The mask is 0x8004: a result word of 0x0004 or 0x8000 counts the cycle, 0x0001 does not.
constexpr uint32_t kResultCountBits = (1u << 2) | (1u << 15);
constexpr uint8_t kLinkedKindData = 6;

struct Voice {
    uint32_t state = RDS_VOICE_IDLE;
    uint32_t cycles = 0;
    uint32_t calls = 0;
    // Set when the call timer expires while the preliminary steps still run; GoOn consumes it on
    // reaching CALL_RUNNING.
    uint8_t timeout_seen = 0;
    uint32_t mode = 0;
    uint32_t limit = 0;
    uint32_t pause_ms = 0;
    uint32_t call_ms = 0;
    // Keeps its value after the call is over, so that a late completion still matches;
    // call_pending tells whether the request is outstanding.
    uint8_t call_slot = RDS_VOICE_NO_SLOT;
    uint8_t step_id = RDS_VOICE_NO_STEP;
    uint8_t call_pending = 0;
    uint8_t data_step = 0;
    uint8_t channel_step = 0;
    uint8_t location = 0;
    uint8_t announce = 0;
    uint32_t audio_mode = 0;
    uint8_t deferred = 0;
    // RDS_VoiceStart leaves this alone, so a pause that came before the start still holds the
    // stage in RDS_VoiceContinue.
    uint8_t paused = 0;
    OS_Timer* call_timer = nullptr;
    OS_Timer* pause_timer = nullptr;
    RDS_VoiceCallHook* hook = nullptr;
};
Voice g;

// A parameter that does not exist reads as 0, which the callers treat as switched off.
uint32_t Read(uint32_t id, uint32_t entry) {
    return DB_ParamExists(nullptr, id, entry) ? DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0) : 0;
}
RDS_EmergencyRecord& Rec() { return *RDS_GetEmergencyRecord(); }
// Profile 0xFFFF means none: each setting then reads 0, and mode 0 makes RDS_VoiceStart stop at
// once.
uint32_t Profile(uint32_t id) { return Rec().profile != 0xFFFF ? Read(id, Rec().profile) : 0; }

void Report() { SYSERR_Report(RDS_ERR_VOICE_STATE, SYSERR_HERE(), g.state, g.mode); }

// Follows channel, record, key and reporting profile in turn; a break at any link yields 0, so no
// position is requested.
uint8_t LocationFlag(uint16_t channel) {
    // The location entry hangs off the channel's personality record.
    uint16_t record = 0xFFFF;
    if (!DB_LookupEntry0105(channel, &record) || record == 0xFFFF) return 0;
    const uint8_t key = DB_GetParam011555IfEnabled(record);
    if (key == 0) return 0;
    LOC_ReportingProfile p{};
    if (LOC_LoadReportingProfile(&p, key, 1, 0) == 0) return 0;
    return p.emergency;
}

void ReportStopped() {
    RDS_EmergencyOnVoiceStopped();
    RDS_EmergencyStopStep4();
}

// Leaves both handles null, which the other functions test before they start or stop a timer.
void DeleteTimers() {
    if (g.call_timer != nullptr) OS_TimerDelete(&g.call_timer);
    if (g.pause_timer != nullptr) OS_TimerDelete(&g.pause_timer);
    g.call_timer = g.pause_timer = nullptr;
}

// Cancels an outstanding call request: its slot (unless it is gone) and the
// audio profile announcement.
void CancelCall() {
    if (g.call_pending == 0) return;
    if (g.call_slot != RDS_VOICE_NO_SLOT) PERS_SlotPostRequest(g.call_slot);
    g.call_pending = 0;
    PERS_SendMsg1CCB(kCcbStopped, 0);
}

// STOPPING makes a repeated RDS_VoiceStop a no-op while the call is cancelled. IDLE is set before
// the report, so a start made from within the report is accepted.
void Stop() {
    g.state = RDS_VOICE_STOPPING;
    DeleteTimers();
    CancelCall();
    g.state = RDS_VOICE_IDLE;
    g.step_id = RDS_VOICE_NO_STEP;
    ReportStopped();
}

void Finish() {
    if (g.state == RDS_VOICE_IDLE) {
        ReportStopped();
        return;
    }
    g.state = RDS_VOICE_FINISHING;
    // The broadcast marks an end reached by the stage itself; a stop ordered through RDS_VoiceStop
    // goes without it.
    SIG_BroadcastRadioEvent(RDS_VOICE_EVENT_FINISHED);
    Stop();
}

void StartPause() {
    g.state = RDS_VOICE_PAUSING;
    if (g.pause_timer != nullptr) OS_TimerStart(g.pause_timer, g.pause_ms);
}
void ClockPause(uint32_t) {
    // The posted call may run after a stop or an arbiter pause; the state check then drops it.
    if (g.state == RDS_VOICE_PAUSE_STARTING) StartPause();
}

void Pause() {
    g.state = RDS_VOICE_PAUSE_STARTING;
    // A call timer left running would expire in a pause state, where RDS_VoiceOnCallTimer reports
    // an error.
    if (g.call_timer != nullptr) OS_TimerStop(g.call_timer);
    // In limited mode the last cycle is deferred and paused too: with limit 3 and cycles 3 the
    // pause still runs, and only the next Cycle sees 3 >= 3 and finishes.
    const bool deferred = (g.deferred != 0 && g.mode == kModeUnlimitedDeferred) ||
                          (g.mode == kModeLimited && g.cycles <= g.limit);
    if (deferred) {
        PERS_PostClockCall(ClockPause, 0);
    } else {
        StartPause();
    }
}

// The timers are stopped but kept, because RDS_VoiceResume uses them again. In PAUSED, late
// acceptances and completions no longer move the stage.
void PauseByArbiter() {
    g.state = RDS_VOICE_PAUSED;
    CancelCall();
    if (g.call_timer != nullptr) OS_TimerStop(g.call_timer);
    if (g.pause_timer != nullptr) OS_TimerStop(g.pause_timer);
}

const RDS_SlotReplies kCallReplies{RDS_VoiceOnAccepted, RDS_VoiceOnCallResult, RDS_VoiceOnComplete,
                                   RDS_VoiceOnCallResult, nullptr};

void RequestCall() {
    const uint32_t request = Read(RDS_PARAM_EMG_AUDIO_MODE, 0) & 0xFFFF;
    const uint8_t link = BT_IsAnyDeviceLinkActive() ? 1 : 0;
    // The resolved mode picks the audio profile, while call processing gets the raw parameter with
    // the link flag.
    g.audio_mode = RDS_GetEmergencyAudioMode();
    CP_PostAudioMode(request, link);
    PERS_SendMsg1CCB(CP_FindAudioProfile(g.audio_mode), g.audio_mode);
    if (g.hook != nullptr) g.hook();
    ++g.calls;
    // Replies are recognised only by this slot; those carrying another number are ignored.
    g.call_slot = RDS_PostCpRequest1804(0, &kCallReplies, 0, 1, RDS_VOICE_CALL_VALUE);
    g.call_pending = 1;
    // The timer runs from the request, not from the acceptance, so the preliminary steps use up
    // call time: with a 10 s call, 4 s of steps leave 6 s.
    if (g.call_timer != nullptr) OS_TimerStart(g.call_timer, g.call_ms);
}

void Cycle() {
    g.state = RDS_VOICE_CALL_REQUESTED;
    g.timeout_seen = 0;
    // Checked before the call is requested, so a limit of 0 in limited mode finishes without any
    // call.
    if (g.mode == kModeLimited && g.cycles >= g.limit) {
        Finish();
        return;
    }
    RDS_PostEmergencyIndication(RDS_EMG_IND_VOICE_CALL, 0, 4);
    if (g.call_ms == 0) {
        // No call: the cycle goes on as a call that was not set up.
        Pause();
        return;
    }
    RequestCall();
}

// True means a step is outstanding and the caller must return; StepDone carries on when the step's
// id comes back.
bool Step(uint8_t code) {
    uint8_t slot = 0;
    if (RDS_RequestChannelStep(1, code, &slot) == 0) return false;
    g.step_id = slot;
    return true;
}

void CallTimerNow();

// The preliminary steps after the call was accepted, from `state` on.
void GoOn(uint32_t state) {
    switch (state) {
        case RDS_VOICE_ANNOUNCE_1:
            g.state = RDS_VOICE_ANNOUNCE_1;
            if (g.announce != 0 && RDS_IsChannelStepMode(1) && Step(1)) return;
            [[fallthrough]];
        case RDS_VOICE_DATA_STEP: {
            g.state = RDS_VOICE_DATA_STEP;
            uint8_t id = 0;
            if (g.data_step != 0 && RDS_StartDataServiceRequest(3, 0, &id, Rec().channel) != 0) {
                g.step_id = id;
                return;
            }
            [[fallthrough]];
        }
        case RDS_VOICE_ANNOUNCE_2:
            g.state = RDS_VOICE_ANNOUNCE_2;
            if (g.announce != 0 && RDS_IsChannelStepMode(2) && Step(1)) return;
            [[fallthrough]];
        case RDS_VOICE_STEP_BEFORE:
            g.state = RDS_VOICE_STEP_BEFORE;
            if (g.channel_step != 0 && Step(3)) return;
            [[fallthrough]];
        case RDS_VOICE_CALL_RUNNING:
            g.state = RDS_VOICE_CALL_RUNNING;
            // The call time ran out during the steps, so the call is ended as soon as it counts as
            // running.
            if (g.timeout_seen != 0) {
                g.timeout_seen = 0;
                CallTimerNow();
            }
            return;
        default: return;
    }
}

// After the call: position, channel step, then the cycle's end.
void AfterCall(uint32_t state) {
    switch (state) {
        case RDS_VOICE_STEP_AFTER:
            g.state = RDS_VOICE_STEP_AFTER;
            if (g.channel_step != 0 && Step(4)) return;
            [[fallthrough]];
        case RDS_VOICE_CALL_ENDED:
            g.state = RDS_VOICE_CALL_ENDED;
            // Counted before the cancel, so the pause started by the completion already sees the
            // new number.
            ++g.cycles;
            if (g.call_pending != 0) {
                CancelCall();  // its completion starts the pause
                return;
            }
            Pause();
            return;
        default: return;
    }
}

void AfterPosition(uint8_t) {
    // A position answer that arrives after a stop or an arbiter pause is dropped here.
    if (g.state == RDS_VOICE_POSITION) AfterCall(RDS_VOICE_STEP_AFTER);
}

void CallTimerNow() {
    // Set before the request, since AfterPosition acts only in this state.
    g.state = RDS_VOICE_POSITION;
    if (g.location != 0 && GPS_IsAvailable() && PERS_ReadFlag1450F()) {
        PERS_StartRequest(AfterPosition, kPositionKind, 0, 0, nullptr);
        return;
    }
    AfterCall(RDS_VOICE_STEP_AFTER);
}

void StepDone() {
    // Cleared first, because the continuation may start another step and store its id here.
    g.step_id = RDS_VOICE_NO_STEP;
    switch (g.state) {
        case RDS_VOICE_ANNOUNCE_1: GoOn(RDS_VOICE_DATA_STEP); break;
        case RDS_VOICE_DATA_STEP: GoOn(RDS_VOICE_ANNOUNCE_2); break;
        case RDS_VOICE_ANNOUNCE_2: GoOn(RDS_VOICE_STEP_BEFORE); break;
        case RDS_VOICE_STEP_BEFORE: GoOn(RDS_VOICE_CALL_RUNNING); break;
        case RDS_VOICE_STEP_AFTER: AfterCall(RDS_VOICE_CALL_ENDED); break;
        default: break;
    }
}

}  // namespace

extern "C" {

// Value 6 becomes 5 when no Bluetooth device link is active; other values pass unchanged.
uint32_t RDS_GetEmergencyAudioMode(void) {
    const uint32_t mode = Read(RDS_PARAM_EMG_AUDIO_MODE, 0) & 0xFFFF;
    if (mode != kAudioBluetooth) return mode;
    return BT_IsAnyDeviceLinkActive() ? kAudioBluetooth : kAudioPlain;
}

void RDS_VoiceStart(void) {
    if (g.state != RDS_VOICE_IDLE) {
        Report();
        return;
    }
    g.state = RDS_VOICE_CONFIGURED;
    g.cycles = 0;
    g.call_pending = 0;
    g.step_id = RDS_VOICE_NO_STEP;
    g.mode = Profile(RDS_PARAM_VOICE_MODE) & 0xFFFF;
    g.audio_mode = RDS_GetEmergencyAudioMode();
    // Even with the stage switched off, Stop reports to the controller, so the emergency sequence
    // can go on.
    if (g.mode == kModeNone) {
        Stop();
        return;
    }
    g.data_step = Profile(RDS_PARAM_VOICE_DATA_STEP) != 0 ? 1 : 0;
    g.channel_step = Profile(RDS_PARAM_VOICE_CHANNEL_STEP) != 0 ? 1 : 0;
    g.announce = Profile(RDS_PARAM_VOICE_ANNOUNCE) != 0 ? 1 : 0;
    CP_ChannelInfo info{};
    // Without a channel, or on one of linked kind 6, the data step and the position are dropped;
    // the channel steps and announcements stay as configured.
    if (!CP_GetChannelInfo(&info)) {
        SYSERR_Report(RDS_ERR_VOICE_NO_CHANNEL, SYSERR_HERE(), g.state, g.mode);
        g.location = 0;
        g.data_step = 0;
    } else if (DB_GetLinkedKind(info.channel) == kLinkedKindData) {
        g.data_step = 0;
        g.location = 0;
    } else {
        g.location = LocationFlag(info.channel);
    }
    g.limit = Profile(RDS_PARAM_VOICE_LIMIT) & 0xFFFF;
    // The setting is scaled by 1000, so 30 gives 30000 ms; the 16-bit mask keeps the product
    // within 32 bits (at most 65535000).
    g.pause_ms = (Profile(RDS_PARAM_VOICE_PAUSE) & 0xFFFF) * 1000u;
    g.call_ms = (Profile(RDS_PARAM_VOICE_CALL) & 0xFFFF) * 1000u;
    g.deferred = Profile(RDS_PARAM_VOICE_DEFERRED) != 0 ? 1 : 0;
    DeleteTimers();
    g.call_timer = OS_TimerCreateEventForTask(RDS_MSG_VOICE_CALL_TIMER, OS_TASK_PERS);
    g.pause_timer = OS_TimerCreateEventForTask(RDS_MSG_VOICE_PAUSE_TIMER, OS_TASK_PERS);
    RDS_EmergencyRecord& r = Rec();
    // The flag set at the end makes the next start with the same record post the marked indication
    // instead of the plain one.
    if ((r.flags & RDS_EMG_FLAG_WANTS_MARKER) != 0) {
        const bool marked = (r.flags & RDS_EMG_FLAG_ALARM_CANCELLED) != 0;
        RDS_PostEmergencyIndication(marked ? RDS_EMG_IND_VOICE_MARKED : RDS_EMG_IND_VOICE_PLAIN, 0, 4);
        r.flags = static_cast<uint16_t>(r.flags | RDS_EMG_FLAG_ALARM_CANCELLED);
    }
    // When the service takes a step first, the stage waits in CONFIGURED until RDS_VoiceContinue
    // is called.
    if (!RDS_Service4Step()) RDS_VoiceContinue();
}

void RDS_VoiceContinue(void) {
    if (g.state != RDS_VOICE_CONFIGURED) return;
    if (g.paused != 0) {
        PauseByArbiter();
    } else {
        Cycle();
    }
}

void RDS_VoiceStop(void) {
    // An idle stage reports as well, so the controller's stop sequence does not wait for it.
    if (g.state == RDS_VOICE_IDLE) {
        ReportStopped();
    } else if (g.state != RDS_VOICE_STOPPING) {
        Stop();
    }
}

void RDS_VoiceOnCallTimer(void) {
    switch (g.state) {
        case RDS_VOICE_CALL_REQUESTED:
        case RDS_VOICE_ANNOUNCE_1:
        case RDS_VOICE_DATA_STEP:
        case RDS_VOICE_ANNOUNCE_2:
        case RDS_VOICE_STEP_BEFORE: g.timeout_seen = 1; break;
        case RDS_VOICE_CALL_RUNNING: CallTimerNow(); break;
        default: Report(); break;
    }
}

void RDS_VoiceOnPauseTimer(void) {
    // An expiry already queued when the pause was left is ignored.
    if (g.state == RDS_VOICE_PAUSING) Cycle();
}

void RDS_VoicePause(bool slot_gone) {
    // Forgetting the slot first keeps CancelCall from posting to a slot that no longer belongs to
    // this call.
    if (slot_gone) g.call_slot = RDS_VOICE_NO_SLOT;
    g.paused = 1;
    // Relies on the enum order: states 2 to 12 are halted now. CONFIGURED only keeps the flag,
    // which RDS_VoiceContinue checks.
    if (g.state >= RDS_VOICE_CALL_REQUESTED && g.state <= RDS_VOICE_PAUSING) PauseByArbiter();
}

void RDS_VoiceResume(void) {
    g.paused = 0;
    // With this flag set the stage is finished instead of resumed, unless it is already idle or
    // ending.
    if ((Rec().flags & RDS_EMG_FLAG_NO_CLOSING_WAIT) != 0) {
        if (g.state != RDS_VOICE_IDLE && g.state != RDS_VOICE_FINISHING && g.state != RDS_VOICE_STOPPING) Finish();
        return;
    }
    if (g.state != RDS_VOICE_PAUSED) return;
    g.state = RDS_VOICE_RESUMING;
    CancelCall();
    // Resuming begins with a full pause, not with a call.
    Pause();
}

bool RDS_VoiceOnStepDone(uint8_t id) {
    // The empty marker is tested first, since an id of 0xFF would otherwise match it. False tells
    // the caller that the id is not this stage's.
    if (g.step_id == RDS_VOICE_NO_STEP || id != g.step_id) return false;
    StepDone();
    return true;
}

bool RDS_VoiceOnDataStepDone(uint8_t id) { return RDS_VoiceOnStepDone(id); }

uint8_t RDS_VoiceDataStepId(void) { return g.step_id; }
void RDS_VoiceAfterDataStep(void) {
    if (g.step_id != RDS_VOICE_NO_STEP) RDS_VoiceOnDataStepDone(g.step_id);
}
void RDS_VoiceNextStep(void) {
    if (g.step_id != RDS_VOICE_NO_STEP) RDS_VoiceOnStepDone(g.step_id);
}

void RDS_SetVoiceCallHook(RDS_VoiceCallHook* hook) { g.hook = hook; }

void RDS_VoiceReset(void) {
    RDS_VoiceCallHook* hook = g.hook;
    // The timers must go before g is overwritten, or their handles would be lost; the hook alone
    // survives the reset.
    DeleteTimers();
    g = Voice{};
    g.hook = hook;
}

void RDS_VoiceOnAccepted(uint8_t slot, uint32_t) {
    if (g.state != RDS_VOICE_CALL_REQUESTED || slot != g.call_slot) return;
    GoOn(RDS_VOICE_ANNOUNCE_1);
}

void RDS_VoiceOnCallResult(uint8_t slot, uint32_t, uint32_t word) {
    if (slot != g.call_slot) return;
    g.call_pending = 0;
    switch (g.state) {
        case RDS_VOICE_CALL_REQUESTED:
            // The call never reached CALL_RUNNING, so only certain results use up one of the
            // limited cycles.
            if ((word & kResultCountBits) != 0) ++g.cycles;
            Pause();
            break;
        case RDS_VOICE_CALL_RUNNING:
            ++g.cycles;
            Pause();
            break;
        case RDS_VOICE_IDLE:
        case RDS_VOICE_CONFIGURED:
        case RDS_VOICE_PAUSING:
        case RDS_VOICE_FINISHING: break;
        default: Report(); break;
    }
}

// A completion during POSITION only clears call_pending; AfterCall then finds nothing to cancel
// and pauses directly.
void RDS_VoiceOnComplete(uint8_t slot, uint32_t) {
    if (slot != g.call_slot) return;
    g.call_pending = 0;
    switch (g.state) {
        case RDS_VOICE_CALL_REQUESTED:
        case RDS_VOICE_ANNOUNCE_1:
        case RDS_VOICE_DATA_STEP:
        case RDS_VOICE_ANNOUNCE_2:
        case RDS_VOICE_STEP_BEFORE:
        case RDS_VOICE_CALL_RUNNING:
        case RDS_VOICE_STEP_AFTER:
        case RDS_VOICE_CALL_ENDED:
        case RDS_VOICE_PAUSING:
        case RDS_VOICE_FINISHING:
        case RDS_VOICE_RESUMING: Pause(); break;
        case RDS_VOICE_STOPPING: Stop(); break;
        default: break;
    }
}

void RDS_GetVoiceView(RDS_VoiceView* out) {
    out->state = g.state;
    out->cycles = g.cycles;
    out->calls = g.calls;
    out->mode = g.mode;
    out->limit = g.limit;
    out->pause_ms = g.pause_ms;
    out->call_ms = g.call_ms;
    out->call_slot = g.call_slot;
    out->step_id = g.step_id;
    out->call_pending = g.call_pending;
    out->timeout_seen = g.timeout_seen;
    out->paused = g.paused;
}

}  // extern "C"
