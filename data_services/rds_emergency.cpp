// The conventional emergency's controller (see the header).
#include "data_services/rds_emergency.h"

#include <cstring>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_channel_ops.h"
#include "callproc/context/cp_context.h"
#include "data_services/rds_emg_alarm.h"
#include "data_services/rds_dispatch.h"
#include "data_services/rds_emg_switch.h"
#include "data_services/rds_emg_voice.h"
#include "data_services/rds_services25.h"
#include "location/gps/gps_driver.h"
#include "location/reporting/loc_engine.h"
#include "pers/pers_dispatch.h"
#include "pers/pers_host.h"
#include "pers/pers_requests.h"
#include "pers/pers_revert_reports.h"
#include "pers/pers_slots.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/evt_actions.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Top states.
enum : uint32_t {
    // Normal course: kStarting while the stop sequence clears old activity, kSwitching until the
    // channel is ready, kConfigured for location and gate, then kAlarm and kVoice. Kind 1 then
    // rests in kHold; other kinds go through kCancelling and kExiting back to kIdle. The numeric
    // order matters, because RDS_EmergencyCancel tests the range kStarting to kResuming.
    kIdle = 0,
    kConfigured = 1,
    kStarting = 2,
    kSwitching = 3,
    kSwitchEnded = 4,
    kAlarm = 5,
    kStoppingAlarm = 6,
    kAlarmDone = 7,
    kVoice = 9,
    kStoppingVoice = 10,
    kVoiceDone = 11,
    kHold = 12,
    kResuming = 13,
    kCancelling = 14,
    kExiting = 15,
};

// Exit states.
enum : uint32_t { kExitIdle = 0, kExitStarted = 1, kExitWaiting = 2, kExitEnding = 4, kExitTimed = 5, kExitFinishing = 6 };

constexpr uint32_t kStatusCodeEmergency = 11;
constexpr uint32_t kCpCodeMode = 15;
constexpr uint32_t kCpCodeStatus = 11;
constexpr uint32_t kEndReasonContext = 19;
constexpr uint32_t kLocationRequestKind = 4;
constexpr uint32_t kExitModeFlagOn = 2;
constexpr uint8_t kLinkedKindData = 6;

// Progress of the three nested sequences: the top state, the stop sequence and the exit sequence.
// Each event handler checks its own state field first, so an event that does not fit the current
// step is dropped.
struct Controller {
    uint32_t state = kIdle;
    // A bit set here holds back the alarm; RDS_EmergencyProceed goes on only when the whole word
    // is 0.
    uint32_t gate = 0;
    // 0 means no stop sequence; 1, 2 and 3 mean the revert, the alarm and the voice part is being
    // stopped, in that order.
    uint32_t stop_state = 0;
    uint32_t exit_state = kExitIdle;
    // Created at the first exit, then reused until RDS_EmergencyInit deletes it.
    OS_Timer* exit_timer = nullptr;
};

// Handed out by pointer through RDS_GetEmergencyRecord, so its fields can also change outside this
// controller.
RDS_EmergencyRecord g_rec{};
Controller g;

// A parameter that does not exist reads as 0, so callers cannot tell it from a stored 0.
uint32_t Read(uint32_t id, uint32_t entry) {
    return DB_ParamExists(nullptr, id, entry) ? DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0) : 0;
}

bool Stunned() { return SIG_IsStunned(); }

// Cancel requests are stored here too, so later indications and the channel restore in
// RDS_EmergencyEnd use the latest accepted requester, not the one that started the emergency.
void Store(uint32_t node, uint32_t sub, uint32_t word) {
    g_rec.requester_node = node;
    g_rec.requester_sub = sub;
    g_rec.request_word = word;
}

void SetFlag(uint16_t bit, bool on) {
    g_rec.flags = static_cast<uint16_t>(on ? (g_rec.flags | bit) : (g_rec.flags & ~bit));
}

void PostEvent(uint16_t number) { OS_PostEvent(OS_TASK_PERS, number, 0); }

// ---- the stop sequence

void StopSequence() {
    // One sequence serves every waiter. If a cancel comes while a start is still stopping things,
    // the state is already kCancelling when the sequence ends, and RDS_EmergencyOnStopped takes
    // the exit branch.
    if (g.stop_state != 0) return;
    g.stop_state = 1;
    RDS_RevertStop();
}

// ---- composite steps

void Cancel() {
    g.state = kCancelling;
    StopSequence();
}

void Hold() {
    // Entering the hold from another state is a fatal error; the detail word is the state found.
    if (g.state != kAlarmDone && g.state != kVoiceDone) SYSERR_Fatal(RDS_FATAL_EMG_HOLD, g.state, SYSERR_HERE());
    g.state = kHold;
    RDS_Service4Step();
}

// Reached after a stopped alarm and also when voice ends by itself. Kind 1 stays active in kHold
// until a further request or stop; another kind is finished and leaves.
void AlarmDone() {
    g.state = kAlarmDone;
    if (g_rec.kind == 1) {
        Hold();
    } else {
        Cancel();
    }
}

// Leaves the hold. kResuming lasts only within this call: the state becomes kVoice when voice is
// to follow, otherwise kCancelling.
void Resume() {
    g.state = kResuming;
    if ((g_rec.flags & RDS_EMG_FLAG_VOICE_FOLLOWS) != 0) {
        g.state = kVoice;
        RDS_VoiceStart();
    } else {
        Cancel();
    }
}

// The location flag of the channel's linked location entry (0 when none).
uint8_t LocationFlag(uint16_t channel) {
    const uint8_t key = DB_GetParam011555IfEnabled(channel);
    // Key 0 means the channel has no linked entry; a profile that cannot be loaded counts as flag
    // 0 as well.
    if (key == 0) return 0;
    LOC_ReportingProfile p{};
    if (LOC_LoadReportingProfile(&p, key, 1, 0) == 0) return 0;
    return p.emergency;
}

// The result is ignored: the alarm must go out whether or not the location request succeeded.
void LocationDone(uint8_t) { RDS_EmergencyProceed(); }

void LocationStep() {
    // Set before the location request, since RDS_EmergencyProceed does nothing in any other state.
    g.state = kConfigured;
    const uint16_t channel = g_rec.channel;
    if (DB_GetLinkedKind(channel) == kLinkedKindData && LocationFlag(channel) != 0) {
        SIG_BroadcastRadioEvent(RDS_EMG_EVENT_LOCATION);
    }
    if (GPS_IsAvailable() && PERS_ReadFlag1450F()) {
        // With a request running, LocationDone goes on later. If a gate message gets there first,
        // the alarm starts at once and the late LocationDone finds kAlarm and is ignored.
        PERS_StartRequest(LocationDone, kLocationRequestKind, 0, 0, nullptr);
    } else {
        RDS_EmergencyProceed();
    }
}

// ---- the exit sequence

void ExitStart() {
    g.exit_state = kExitStarted;
    PERS_PostCpRequest182E(kCpCodeMode, 0);
    PERS_PostCpRequest182E(kCpCodeStatus, 0);
    STAT_ClearCode(kStatusCodeEmergency);
    // When the step returns true, the exit waits until RDS_EmergencyContinue is called in
    // kExiting; false means nothing to wait for.
    if (!RDS_Service4Step()) RDS_EmergencyExitWait();
}

}  // namespace

// The two payload bytes follow the 8-byte message header; the message goes to the call processing
// task, not to the controller's own.
extern "C" void RDS_PostEmergencyMode(uint8_t on, uint8_t kind0) {
    uint8_t m[RDS_EMG_MODE_BYTES] = {};
    *reinterpret_cast<OS_Message*>(m) =
        OS_Message{static_cast<uint16_t>(sizeof m), RDS_MSG_EMG_MODE, OS_MSG_KIND_QUEUED};
    m[8] = on;
    m[9] = kind0;
    OS_PostMessage(OS_TASK_CP, reinterpret_cast<OS_Message*>(m));
}

namespace {

// Ends the timed exit by posting request 2 to the own task, as if the local node had cancelled.
// The handler finds kExiting, where the cancel changes no state, and then calls
// RDS_EmergencyExitFinish.
void ExitTimeoutStep(void*) {
    uint8_t m[RDS_EMG_REQUEST_BYTES] = {};
    *reinterpret_cast<OS_Message*>(m) =
        OS_Message{static_cast<uint16_t>(sizeof m), RDS_MSG_EMG_REQUEST, OS_MSG_KIND_QUEUED};
    const uint8_t local = OS_GetLocalNodeId();
    m[8] = local;
    m[9] = 0;
    m[10] = local;
    m[11] = 0;
    be::Put32(m + 12, 2);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<OS_Message*>(m));
    RDS_PostEmergencyMode(0, 0);
    // Profile 0xFFFF means none, so no parameter is read for it.
    if (g_rec.profile != 0xFFFF && Read(RDS_PARAM_EMG_EXIT_MODE, g_rec.profile) == kExitModeFlagOn) {
        PERS_SetModeFlag(1);
    }
}
// Only hands the work over, so that the controller's state is touched in the PERS task.
void ExitTimerExpired(void) { OS_PostCall(OS_TASK_PERS, ExitTimeoutStep); }

// An exit without a recorded reason reports 2, unless the alarm was cancelled; in that case the
// "none" reason itself is reported.
uint32_t ExitQualifier() {
    const uint32_t reason = g_rec.end_reason;
    if (reason == RDS_EMG_END_NONE && (g_rec.flags & RDS_EMG_FLAG_ALARM_CANCELLED) == 0) return 2;
    return reason;
}

}  // namespace

extern "C" {

RDS_EmergencyRecord* RDS_GetEmergencyRecord(void) { return &g_rec; }

// Channel, profile, request word and restore word are left alone, and of the flags only those in
// RDS_EMG_FLAGS_KEPT survive.
void RDS_EmergencyResetRecord(void) {
    g_rec.requester_node = 0;
    g_rec.requester_sub = 0;
    g_rec.kind = RDS_EMG_KIND_NONE;
    g_rec.flags = static_cast<uint16_t>(g_rec.flags & RDS_EMG_FLAGS_KEPT);
    g_rec.switched_channel = 0xFFFF;
    g_rec.profile_option = 0;
    g_rec.end_reason = RDS_EMG_END_NONE;
    g_rec.alarm_limit_option = 0;
}

// Returns true when the request was accepted. Kinds 0 and 2 end a running emergency; a start only
// fills the record and posts the start event, so the state is still kIdle until that event is
// handled. Kind 2 while idle returns false.
bool RDS_EmergencyRequest(uint32_t kind, uint32_t node, uint32_t sub, uint32_t word, bool notify) {
    const bool running = g.state != kIdle;
    if (kind == 2 && running) {
        Store(node, sub, word);
        g_rec.end_reason = RDS_EMG_END_CANCEL;
        RDS_EmergencyCancel();
        return true;
    }
    if (kind == 0 && running) {
        Store(node, sub, word);
        g_rec.end_reason = RDS_EMG_END_KIND0;
        RDS_EmergencyCancel();
        return true;
    }
    // Two requests before the start event is handled both pass here: the second overwrites the
    // record, and its extra event is ignored in kStarting.
    if (kind != 2 && !running) {
        if (Stunned()) return false;
        Store(node, sub, word);
        g_rec.kind = kind;
        SetFlag(RDS_EMG_FLAG_RERUN, false);
        SetFlag(RDS_EMG_FLAG_NOTIFY, notify);
        PostEvent(RDS_MSG_EMG_START);
        return true;
    }
    // From the hold a new request runs the whole course again. The rerun flag makes a failed
    // channel switch leave through the full exit instead of ending directly.
    if (kind >= 1 && kind != 2 && g.state == kHold) {
        if (Stunned()) return false;
        Store(node, sub, word);
        g_rec.kind = kind;
        SetFlag(RDS_EMG_FLAG_RERUN, true);
        SetFlag(RDS_EMG_FLAG_NOTIFY, notify);
        PostEvent(RDS_MSG_EMG_START);
        return true;
    }
    // A running kind 0 can be raised to kind 1 in place; the reverse is not possible, as kind 0
    // was taken above as an end.
    if (running && g_rec.kind == 0 && kind == 1 && !Stunned()) {
        Store(node, sub, word);
        g_rec.kind = 1;
        SetFlag(RDS_EMG_FLAG_RERUN, true);
        SetFlag(RDS_EMG_FLAG_NOTIFY, notify);
        PostEvent(RDS_MSG_EMG_START);
        return true;
    }
    return false;
}

void RDS_HandleEmergencyRequest1C88(const OS_Message* msg) {
    if (msg == nullptr || msg->length < RDS_EMG_REQUEST_BYTES) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    const uint32_t request = be::Get32(m + 12);
    uint32_t kind = 0;
    // Codes 3 and unknown ones both become kind 0 but differ while an emergency runs: 3 is
    // ignored, whereas 7, for example, ends it. Likewise 1 may rerun or raise a running emergency,
    // while 4 starts one only from idle.
    switch (request) {
        case 1: kind = 1; break;
        case 2: kind = 2; break;
        case 3: kind = 0; break;
        case 4: kind = 1; break;
        default: kind = 0; break;
    }
    const bool only_idle = request == 3 || request == 4;
    if (!(only_idle && g.state != kIdle)) RDS_EmergencyRequest(kind, m[8], m[9], RDS_EMG_REQUEST_WORD, true);
    // Has an effect only in the timed part of the exit, where a request 2 finishes it, whether
    // from the timer or from a requester that comes earlier.
    if (request == 2) RDS_EmergencyExitFinish();
}

// Starts from here carry no indications (notify false). The personality's trigger flag selects
// which types count: with it set only type 12 starts an emergency, without it only types 1 and 0.
// Other combinations are reported as an error.
void RDS_EmergencyTrigger(uint32_t type, uint8_t node, uint8_t sub) {
    if (g.state == kIdle) {
        uint16_t personality = 0xFFFF;
        const bool has = DB_LookupEntry0105(CP_GetCurrentChannel(), &personality) && personality != 0xFFFF;
        const bool flag = has && Read(RDS_PARAM_TRIGGER_FLAG, personality) != 0;
        if (type == 12 && flag) {
            RDS_EmergencyRequest(0, node, sub, RDS_EMG_REQUEST_WORD, false);
        } else if (type == 1 && !flag) {
            RDS_EmergencyRequest(1, node, sub, RDS_EMG_REQUEST_WORD, false);
        } else if (type == 0 && !flag) {
            RDS_EmergencyRequest(0, node, sub, RDS_EMG_REQUEST_WORD, false);
        } else {
            SYSERR_Report(RDS_ERR_EMG_TRIGGER, SYSERR_HERE(), type, flag ? 1 : 0);
        }
        return;
    }
    // A running emergency is ended only by types 2 and 4 from the node that is stored as
    // requester, and only when the stored sub-address is 4.
    if ((type == 2 || type == 4) && g_rec.requester_sub == 4 && g_rec.requester_node == node) {
        RDS_EmergencyRequest(2, node, sub, RDS_EMG_REQUEST_WORD, false);
    }
}

void RDS_EmergencyOnCpReady(void) {
    if (g.state != kIdle) RDS_RevertOnCpReady();
}

bool RDS_IsEmergencyActive(void) { return g.state != kIdle; }
uint32_t RDS_GetEmergencyKind(void) { return g_rec.kind; }

bool RDS_EmergencyAlarmPending(void) {
    return g_rec.alarm_limit_option != 0 && g.state == kAlarm && RDS_AlarmAttemptsLeft();
}

// ---- events

void RDS_EmergencyOnStart(void) {
    switch (g.state) {
        case kIdle:
        case kSwitching:
        case kSwitchEnded:
        case kAlarm:
        case kStoppingAlarm:
        case kAlarmDone:
        case kVoice:
        case kStoppingVoice:
        case kVoiceDone:
        case kHold:
        case kResuming:
            g.state = kStarting;
            StopSequence();
            break;
        default: break;
    }
}

void RDS_EmergencyCancel(void) {
    if (g.state >= kStarting && g.state <= kResuming) Cancel();
}

// The state chosen before the stop sequence decides what follows it: a channel switch for a start,
// the exit for a cancel.
void RDS_EmergencyOnStopped(void) {
    if (g.state == kStarting) {
        g.state = kSwitching;
        RDS_RevertStart();
    } else if (g.state == kCancelling) {
        g.state = kExiting;
        ExitStart();
    }
}

void RDS_EmergencyOnChannelReady(void) {
    if (g.state == kSwitching) LocationStep();
}

void RDS_EmergencyProceed(void) {
    // Called from several places, so the first call with an open gate wins. Once the state is
    // kAlarm, further calls do nothing.
    if (g.gate != 0 || g.state != kConfigured) return;
    g.state = kAlarm;
    SIG_BroadcastRadioEvent(RDS_EMG_EVENT_ALARM);
    RDS_AlarmStart();
}

void RDS_EmergencyOnRevertDone(void) {
    if (g.state != kSwitching) return;
    g.state = kSwitchEnded;
    if (g_rec.kind != 1) RDS_PostEmergencyIndication(RDS_EMG_IND_SWITCH_ENDED, 0, 4);
    // A rerun or a switch timeout needs the full exit sequence. Otherwise the emergency ends
    // directly, which RDS_EmergencyEnd allows from kSwitchEnded.
    if ((g_rec.flags & RDS_EMG_FLAG_RERUN) != 0 || g_rec.end_reason == RDS_EMG_END_SWITCH_TIMEOUT) {
        Cancel();
    } else {
        RDS_EmergencyEnd();
    }
}

void RDS_EmergencyOnAlarmStopped(void) {
    // An alarm that ends by itself leads on to voice; one stopped on request skips voice. During
    // the stop sequence the state is neither of these, so the event changes nothing.
    if (g.state == kAlarm) {
        g.state = kVoice;
        RDS_VoiceStart();
    } else if (g.state == kStoppingAlarm) {
        AlarmDone();
    }
}

void RDS_EmergencyOnVoiceStopped(void) {
    // Voice that ran out by itself is treated like a finished alarm, where the kind decides; voice
    // stopped on request goes to the hold only when the voice-follows flag is set.
    if (g.state == kVoice) {
        AlarmDone();
    } else if (g.state == kStoppingVoice) {
        g.state = kVoiceDone;
        if ((g_rec.flags & RDS_EMG_FLAG_VOICE_FOLLOWS) != 0) {
            Hold();
        } else {
            Cancel();
        }
    }
}

// In the hold there is nothing to stop, so the same call takes the emergency out of it.
void RDS_EmergencyStopAlarmOrVoice(uint8_t marker) {
    if (g.state == kAlarm) {
        g.state = kStoppingAlarm;
        RDS_AlarmStop(marker);
    } else if (g.state == kVoice) {
        g.state = kStoppingVoice;
        RDS_VoiceStop();
    } else if (g.state == kHold) {
        Resume();
    }
}

void RDS_EmergencyStopVoice(void) {
    if (g.state == kVoice) {
        g.state = kStoppingVoice;
        RDS_VoiceStop();
    } else if (g.state == kHold) {
        Resume();
    }
}

void RDS_EmergencyContinue(void) {
    if (g.state == kVoice) {
        RDS_VoiceContinue();
    } else if (g.state == kExiting) {
        RDS_EmergencyExitWait();
    }
}

void RDS_EmergencyGate(const OS_Message* msg) {
    if (msg == nullptr || msg->length < RDS_EMG_GATE_BYTES) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    const uint32_t bits = be::Get32(m + 8);
    if (m[12] != 0) {
        g.gate |= bits;
        return;
    }
    // Tested before clearing, so that clearing bits that were not set triggers nothing. Example:
    // with gate 3, clearing 1 leaves 2 and RDS_EmergencyProceed returns at once; clearing 2 leaves
    // 0 and the alarm can start.
    const bool any = (g.gate & bits) != 0;
    g.gate &= ~bits;
    if (any) RDS_EmergencyProceed();
}

void RDS_PostEmergencyGate(uint32_t bits, uint8_t set) {
    uint8_t m[RDS_EMG_GATE_BYTES] = {};
    *reinterpret_cast<OS_Message*>(m) =
        OS_Message{static_cast<uint16_t>(sizeof m), RDS_MSG_EMG_GATE, OS_MSG_KIND_QUEUED};
    be::Put32(m + 8, bits);
    m[12] = set;
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<OS_Message*>(m));
}

void RDS_PostEmergencyIndication(uint32_t code, uint8_t value, uint32_t qualifier) {
    // The flag comes from the request that started or reran the emergency; a cancel does not
    // change it.
    if ((g_rec.flags & RDS_EMG_FLAG_NOTIFY) == 0) return;
    uint8_t m[RDS_EMG_INDICATION_BYTES] = {};
    *reinterpret_cast<OS_Message*>(m) =
        OS_Message{static_cast<uint16_t>(sizeof m), RDS_MSG_EMG_INDICATION, OS_MSG_KIND_QUEUED};
    m[8] = static_cast<uint8_t>(g_rec.requester_node);
    m[9] = static_cast<uint8_t>(g_rec.requester_sub);
    m[10] = OS_GetLocalNodeId();
    m[11] = 0;
    be::Put32(m + 12, code);
    be::Put16(m + 16, RDS_EMG_REQUEST_WORD);
    m[18] = value;
    be::Put32(m + 20, qualifier);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<OS_Message*>(m));
}

// ---- the stop sequence

void RDS_EmergencyStopStep2(void) {
    switch (g.stop_state) {
        case 1:
            // Advanced before the stop call, so that a step 3 coming from within RDS_AlarmStop
            // already finds state 2.
            g.stop_state = 2;
            RDS_AlarmStop(1);
            break;
        case 2:
        case 3: SYSERR_Fatal(RDS_FATAL_EMG_STOP_SEQUENCE, (2u << 8) | g.stop_state, SYSERR_HERE());
        default: break;
    }
}

void RDS_EmergencyStopStep3(void) {
    switch (g.stop_state) {
        case 2:
            g.stop_state = 3;
            RDS_VoiceStop();
            break;
        case 1:
        case 3: SYSERR_Fatal(RDS_FATAL_EMG_STOP_SEQUENCE, (3u << 8) | g.stop_state, SYSERR_HERE());
        default: break;
    }
}

void RDS_EmergencyStopStep4(void) {
    switch (g.stop_state) {
        case 3:
            // Back to 0 before the event is posted, otherwise the next StopSequence would return
            // without stopping anything.
            g.stop_state = 0;
            PostEvent(RDS_MSG_EMG_STOPPED);
            break;
        case 1:
        case 2: SYSERR_Fatal(RDS_FATAL_EMG_STOP_SEQUENCE, (4u << 8) | g.stop_state, SYSERR_HERE());
        default: break;
    }
}

// ---- the exit sequence

void RDS_EmergencyExitWait(void) {
    if (g.exit_state != kExitStarted) return;
    g.exit_state = kExitWaiting;
    RDS_SlotsLeaveEmergency();
    // With a slot still in use, the exit stays in kExitWaiting until RDS_EmergencyExitStep is
    // called again from outside.
    if (!PERS_HasUsedSlot()) RDS_EmergencyExitStep();
}

void RDS_EmergencyExitStep(void) {
    if (g.exit_state != kExitWaiting) return;
    // A nested call during CP_EndContext finds kExitEnding and returns, so the context is ended
    // once per exit.
    g.exit_state = kExitEnding;
    if (CP_EndContext(kEndReasonContext)) g_rec.channel = 0xFFFF;
    g.exit_state = kExitTimed;
    // The qualifier is derived from the end reason and must be taken before the next statement
    // clears it.
    RDS_PostEmergencyIndication(RDS_EMG_IND_EXIT, 0, ExitQualifier());
    g_rec.end_reason = RDS_EMG_END_NONE;
    if (g.exit_timer == nullptr) g.exit_timer = OS_TimerCreateCall(ExitTimerExpired);
    OS_TimerStart(g.exit_timer, RDS_EMG_EXIT_MS);
}

void RDS_EmergencyExitFinish(void) {
    if (g.exit_state != kExitTimed) return;
    g.exit_state = kExitFinishing;
    PERS_SendRadioEventOwn(1, 5, 0);
    g.exit_state = kExitIdle;
    RDS_EmergencyEnd();
}

void RDS_EmergencyEnd(void) {
    // Only a failed switch or a completed exit may end the emergency; from other states the call
    // is ignored.
    if (g.state != kSwitchEnded && g.state != kExiting) return;
    // Idle is set before the broadcast, so whoever asks RDS_IsEmergencyActive on that event gets
    // false.
    g.state = kIdle;
    g.gate = 0;
    g_rec.kind = RDS_EMG_KIND_NONE;
    SIG_BroadcastRadioEvent(RDS_EMG_EVENT_END);
    if ((g_rec.flags & RDS_EMG_FLAG_SWITCHED) != 0) {
        // Must come before the record reset, which zeroes the requester's node and sub-address
        // used here.
        CP_StartChannelOperation44(g_rec.requester_node, g_rec.requester_sub, g_rec.restore_word, nullptr, 0);
        SetFlag(RDS_EMG_FLAG_SWITCHED, false);
    }
    RDS_EmergencyResetRecord();
}

void RDS_EmergencyInit(void) {
    g_rec = RDS_EmergencyRecord{};
    // The record reset does not touch channel and profile, so their "none" value has to be set
    // here.
    g_rec.channel = 0xFFFF;
    g_rec.profile = 0xFFFF;
    RDS_EmergencyResetRecord();
    // The timer goes first, because overwriting the controller would lose its handle.
    if (g.exit_timer != nullptr) OS_TimerDelete(&g.exit_timer);
    g = Controller{};
    RDS_AlarmReset();
    RDS_VoiceReset();
    RDS_RevertReset();
}

void RDS_GetEmergencyView(RDS_EmergencyView* out) {
    out->state = g.state;
    out->gate = g.gate;
    out->stop_state = g.stop_state;
    out->exit_state = g.exit_state;
}

// Sets the top state alone: no alarm, timer or stop sequence is started or ended.
void RDS_SetEmergencyActiveForTest(bool active) { g.state = active ? kAlarm : kIdle; }

}  // extern "C"
