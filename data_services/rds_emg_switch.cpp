// The emergency channel switch (see the header).
#include "data_services/rds_emg_switch.h"

#include <cstring>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_channel_ops.h"
#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_tx.h"
#include "callproc/context/cp_list_change.h"
#include "data_services/rds_emergency.h"
#include "data_services/rds_dispatch.h"
#include "maintenance/standin_sci_transactions.h"
#include "pers/pers_dispatch.h"
#include "pers/pers_models.h"
#include "pers/pers_slots.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/evt_actions.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Moves the radio to the emergency channel and sets up the emergency's options there.
// RDS_RevertStart waits for call processing to be ready, then a posted check and Decide either
// request the data transaction at once or first switch away from a busy channel. The transaction's
// callbacks post messages back to the "PERS task", where a start leads to Configure and an end to
// End. Progress is kept in g.state and the results in the shared emergency record. A completed
// switch returns to idle through RDS_RevertStop, which also calls the controller's stop step 2.
constexpr uint32_t kEndReasonContext = 19;
constexpr uint32_t kStatusCodeEmergency = 11;
constexpr uint32_t kNoStatusValue = 100;
constexpr uint32_t kCpCodeMode = 15;

// Profile fields by kind: {kind 0, kind 1}.
constexpr uint32_t kFlag15[2] = {0x013513, 0x013518};
// The number in the name is the record's flag bit that Configure sets from the field: for kind 1,
// field 0x01351A decides bit 14.
constexpr uint32_t kFlag14[2] = {0x013515, 0x01351A};
constexpr uint32_t kFlag12[2] = {0x013512, 0x013517};
constexpr uint32_t kStartValue[2] = {0x013514, 0x013519};
constexpr uint32_t kFlag9 = 0x01351C;
constexpr uint32_t kProfileOption = 0x013520;
constexpr uint32_t kAlarmLimitOption = 0x013522;

struct Switch {
    uint32_t state = RDS_REVERT_IDLE;
    // Limits the start indication to one per RDS_RevertStart, and tells End that the requester has
    // already heard of a start.
    uint8_t indication_sent = 0;
    uint8_t indication_blocked = 0;
    OS_Timer* timer = nullptr;
};
Switch g;

uint32_t Read(uint32_t id, uint32_t entry) {
    return DB_ParamExists(nullptr, id, entry) ? DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0) : 0;
}

RDS_EmergencyRecord& Rec() { return *RDS_GetEmergencyRecord(); }
// Kind 2, none, also maps to index 0.
unsigned KindIndex() { return Rec().kind == 1 ? 1 : 0; }

[[noreturn]] void Broken(uint32_t event) {
    // Packs event and state into one word: event 2 gives 0x200 plus the state.
    SYSERR_Fatal(RDS_FATAL_REVERT_STATE, (event << 8) | g.state, SYSERR_HERE());
}

void StopTimer() {
    if (g.timer != nullptr) OS_TimerStop(g.timer);
}

// The emergency profile of a channel (field 0x11523 of its personality).
bool LinkedProfile(uint16_t channel, uint16_t* profile) {
    // The output is 0xFFFF on each failing path, so a caller that ignores the return value, as
    // Configure does, still gets a defined profile.
    uint16_t personality = 0xFFFF;
    *profile = 0xFFFF;
    if (!DB_LookupEntry0105(channel, &personality) || personality == 0xFFFF) return false;
    if (!DB_ParamExists(nullptr, RDS_PARAM_EMG_PROFILE, personality)) return false;
    *profile = static_cast<uint16_t>(Read(RDS_PARAM_EMG_PROFILE, personality));
    return *profile != 0xFFFF;
}

void SetFlag(uint16_t bit, bool on) {
    RDS_EmergencyRecord& r = Rec();
    r.flags = static_cast<uint16_t>(on ? (r.flags | bit) : (r.flags & ~bit));
}

void SendStartIndication() {
    // Called both at the start, when the requester asked to be notified, and when the transaction
    // has started; the second call then does nothing.
    if (g.indication_sent != 0 || g.indication_blocked != 0) return;
    const uint16_t profile = Rec().profile;
    const uint32_t value = profile != 0xFFFF ? Read(kStartValue[KindIndex()], profile) : 0;
    RDS_PostEmergencyIndication(Rec().kind == 1 ? 1 : 0, static_cast<uint8_t>(value), 4);
    g.indication_sent = 1;
}

void PostStarted() {
    uint8_t m[RDS_EMG_STARTED_BYTES] = {};
    *reinterpret_cast<OS_Message*>(m) =
        OS_Message{static_cast<uint16_t>(sizeof m), RDS_MSG_EMG_STARTED, OS_MSG_KIND_QUEUED};
    m[8] = static_cast<uint8_t>(Rec().requester_node);
    m[9] = static_cast<uint8_t>(Rec().requester_sub);
    m[10] = OS_GetLocalNodeId();
    be::Put32(m + 12, Rec().kind == 1 ? 1 : 0);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<OS_Message*>(m));
}

void End() {
    g.state = RDS_REVERT_ENDED;
    // The reason is set for any failed switch after an indication, including one where no channel
    // could be chosen, not just for a timeout.
    if (g.indication_sent != 0) Rec().end_reason = RDS_EMG_END_SWITCH_TIMEOUT;
    RDS_EmergencyOnRevertDone();
}

void TimerStep(void*) { RDS_RevertOnTimer(); }
// The timer callback just posts, so the state is changed in the "PERS task" like the other steps.
void TimerExpired(void) { OS_PostCall(OS_TASK_PERS, TimerStep); }

const CP_DataTransactionCallbacks kCallbacks{RDS_RevertOnStarted, RDS_RevertOnEnded, RDS_RevertFilter,
                                             RDS_RevertQuery,     nullptr,           nullptr,
                                             nullptr,             nullptr};

void RequestTransaction() {
    g.state = RDS_REVERT_REQUESTED;
    StopTimer();
    RDS_EmergencyRecord& r = Rec();
    uint16_t channel = r.channel;
    // Both a permitted channel and a profile linked to it are needed. The profile is written
    // straight into the record, as 0xFFFF when there is none.
    if (!RDS_EmergencyChooseChannel(&channel) || !LinkedProfile(channel, &r.profile)) {
        End();
        return;
    }
    r.channel = channel;
    // Cleared after the choice above, because RDS_EmergencyChooseChannel may pick the switched
    // channel from this field.
    r.switched_channel = 0xFFFF;
    auto* job = static_cast<uint8_t*>(OS_Malloc(RDS_REVERT_JOB_BYTES));
    std::memset(job, 0, RDS_REVERT_JOB_BYTES);
    // Job layout: channel in bytes 0 and 1, requester node at 8, sub at 12. RDS_RevertOnStarted
    // reads the same offsets, so change both together.
    be::Put16(job, channel);
    be::Put32(job + 8, r.requester_node);
    be::Put32(job + 12, r.requester_sub);
    // On false the state stays requested and the timer runs: a started callback stops it,
    // otherwise its expiry ends the switch.
    if (!CP_StartDataTransaction(channel, RDS_REVERT_KIND, r.requester_node, r.requester_sub, job, &kCallbacks)) {
        if (g.timer == nullptr) g.timer = OS_TimerCreateCall(TimerExpired);
        OS_TimerStart(g.timer, RDS_REVERT_START_MS);
    }
}

void RequestAgain(void*) {
    // Runs as a posted call, so the state may have moved on. Idle is accepted because a completed
    // switch has already returned there.
    if (g.state == RDS_REVERT_REQUESTED || g.state == RDS_REVERT_IDLE) RequestTransaction();
}

void Decide(void*) {
    // A stop between the post and this call leaves another state, and the decision is dropped.
    if (g.state != RDS_REVERT_CHECKING) return;
    StopTimer();
    RDS_EmergencyRecord& r = Rec();
    if (!CP_IsChannelBusyOrPending()) {
        r.switched_channel = 0xFFFF;
        RequestTransaction();
        return;
    }
    // Set before the switch begins, since RDS_RevertAfterSwitch acts in this state alone. The
    // channel and word are saved first because the switch may change them.
    g.state = RDS_REVERT_WAIT_SWITCH;
    r.switched_channel = CP_GetSwitchChannel();
    SetFlag(RDS_EMG_FLAG_SWITCHED, true);
    r.restore_word = CP_GetSwitchWord();
    CP_StartSwitchTransaction(r.requester_node, r.requester_sub);
}

void CheckStep(void*) { RDS_RevertCheck(); }

void Configure() {
    g.state = RDS_REVERT_CONFIGURING;
    RDS_EmergencyRecord& r = Rec();
    // Looked up again because the started message may have put a different channel in the record
    // than the one requested.
    LinkedProfile(r.channel, &r.profile);
    RDS_PostEmergencyMode(1, r.kind == 0 ? 1 : 0);
    const unsigned k = KindIndex();
    const uint16_t p = r.profile;
    // Without a profile each option is off, and SetFlag clears bits left from an earlier
    // emergency.
    const auto opt = [p](uint32_t id) { return p != 0xFFFF && Read(id, p) != 0; };
    SetFlag(RDS_EMG_FLAG_TELL_CP, opt(kFlag15[k]));
    SetFlag(RDS_EMG_FLAG_VOICE_FOLLOWS, opt(kFlag14[k]));
    SetFlag(RDS_EMG_FLAG_ALARM_DATA, opt(kFlag12[k]));
    SetFlag(RDS_EMG_FLAG_NO_CLOSING_WAIT, opt(kFlag9));
    r.profile_option = opt(kProfileOption) ? 1 : 0;
    r.alarm_limit_option = opt(kAlarmLimitOption) ? 1 : 0;
    // The status code is set just for a channel with a nonzero linked kind whose lookup gives
    // something other than 100.
    if (DB_GetLinkedKind(r.channel) != 0 && STAT_LookupCode(r.channel, kStatusCodeEmergency) != kNoStatusValue) {
        STAT_SetCode(kStatusCodeEmergency);
    }
    if ((r.flags & RDS_EMG_FLAG_TELL_CP) != 0) PERS_PostCpRequest182E(kCpCodeMode, 1);
    RDS_SlotsEnterEmergency(r.kind);
    SCI_NoteEmergency(r.alarm_limit_option);
    // Posted, not called, so the controller handles it after the stop below has made the switch
    // idle.
    OS_PostEvent(OS_TASK_PERS, RDS_MSG_EMG_CHANNEL_READY, 0);
    RDS_RevertStop();
}

}  // namespace

extern "C" {

void RDS_RevertStart(void) {
    switch (g.state) {
        case RDS_REVERT_IDLE: break;
        case RDS_REVERT_STARTING:
        case RDS_REVERT_WAIT_SWITCH: return;
        // A start is valid from idle. A repeat while starting or waiting for the switch is
        // ignored, and any other state is fatal, so an ended switch must be stopped or reset
        // first.
        default: Broken(1);
    }
    g.indication_sent = 0;
    g.indication_blocked = 0;
    g.state = RDS_REVERT_STARTING;
    if ((Rec().flags & RDS_EMG_FLAG_NOTIFY) != 0) {
        PostStarted();
        SendStartIndication();
    }
    // Set before the slots are reset, because RDS_RevertOnCpReady ignores a ready report in any
    // other state.
    g.state = RDS_REVERT_WAIT_CP;
    PERS_SlotsReset();
}

void RDS_RevertStop(void) {
    switch (g.state) {
        case RDS_REVERT_STARTING: End(); return;
        // A switch under way is not broken off: the state is kept and RDS_RevertAfterSwitch still
        // goes on to the request.
        case RDS_REVERT_WAIT_SWITCH: return;
        default: break;
    }
    g.state = RDS_REVERT_IDLE;
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    g.timer = nullptr;
    Rec().switched_channel = 0xFFFF;
    // Called with the state idle and the timer gone, as the next stop step expects an idle switch.
    RDS_EmergencyStopStep2();
}

void RDS_RevertOnCpReady(void) {
    if (g.state != RDS_REVERT_WAIT_CP) return;
    g.state = RDS_REVERT_READY;
    OS_PostCall(OS_TASK_PERS, CheckStep);
}

void RDS_RevertCheck(void) {
    // The ready report and the timer can both post this check; the first moves the state on and a
    // second one is dropped.
    if (g.state != RDS_REVERT_READY) return;
    g.state = RDS_REVERT_CHECKING;
    OS_PostCall(OS_TASK_PERS, Decide);
}

void RDS_RevertAfterSwitch(void) {
    if (g.state == RDS_REVERT_WAIT_SWITCH) RequestTransaction();
}

void RDS_RevertOnEndedMessage(void) {
    // The transaction's end matters just while its start is awaited; after a completed switch the
    // state is idle and the message is ignored.
    if (g.state == RDS_REVERT_REQUESTED) End();
}

void RDS_RevertOnStartedMessage(const OS_Message* msg) {
    // A short message, or one that arrives after a stop or timeout, is dropped before the record
    // is touched.
    if (msg == nullptr || msg->length < RDS_REVERT_STARTED_BYTES || g.state != RDS_REVERT_REQUESTED) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    Rec().channel = static_cast<uint16_t>(be::Get32(m + 8));
    g.state = RDS_REVERT_STARTED;
    PERS_ClearPendingNotice();
    SendStartIndication();
    Configure();
}

void RDS_RevertOnTimer(void) {
    switch (g.state) {
        case RDS_REVERT_CHECKING: Broken(2);
        // The transaction did not start in time, so the switch ends as failed.
        case RDS_REVERT_REQUESTED: End(); break;
        case RDS_REVERT_READY: OS_PostCall(OS_TASK_PERS, CheckStep); break;
        default: SYSERR_Report(RDS_ERR_REVERT_TIMER, SYSERR_HERE(), g.state, 0); break;
    }
}

// Picks the emergency channel from the current one, its profile's revert channel, the fallback or
// the channel left by the switch. On false the output must not be used: it may be untouched or
// hold the current channel.
bool RDS_EmergencyChooseChannel(uint16_t* channel) {
    const uint16_t current = CP_GetCurrentChannel();
    uint16_t personality = 0xFFFF;
    // A current channel without a personality has no profile to follow, so the fallback channel's
    // profile decides. In revert mode 1 the channel it names must have a personality as well.
    if (!DB_LookupEntry0105(current, &personality) || personality == 0xFFFF) {
        const uint16_t fallback = CP_GetFallbackChannel();
        uint16_t chosen = fallback;
        uint16_t fb_personality = 0xFFFF;
        if (!DB_LookupEntry0105(fallback, &fb_personality) || fb_personality == 0xFFFF) return false;
        const uint32_t profile = Read(RDS_PARAM_EMG_PROFILE, fb_personality);
        if (Read(RDS_PARAM_REVERT_MODE, profile) == 1) {
            chosen = static_cast<uint16_t>(Read(RDS_PARAM_REVERT_CHANNEL, profile));
            uint16_t p2 = 0xFFFF;
            if (!DB_LookupEntry0105(chosen, &p2) || p2 == 0xFFFF) return false;
        }
        *channel = chosen;
        return true;
    }
    const uint32_t profile = Read(RDS_PARAM_EMG_PROFILE, personality);
    const bool permitted = Read(RDS_PARAM_EMG_PERMITTED, personality) != 0;
    if (Read(RDS_PARAM_REVERT_MODE, profile) == 1) {
        if (!permitted) return false;
        *channel = static_cast<uint16_t>(Read(RDS_PARAM_REVERT_CHANNEL, profile));
        return true;
    }
    *channel = current;
    const uint16_t switched = Rec().switched_channel;
    // The channel left by the switch is preferred once nothing is busy, provided its own
    // personality permits an emergency; otherwise the current channel's permission decides.
    if (!CP_IsChannelBusyOrPending() && switched != 0xFFFF) {
        uint16_t sp = 0xFFFF;
        if (DB_LookupEntry0105(switched, &sp) && sp != 0xFFFF && Read(RDS_PARAM_EMG_PERMITTED, sp) != 0) {
            *channel = switched;
            return true;
        }
    }
    return permitted;
}

void RDS_RevertReset(void) {
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    g = Switch{};
}

void RDS_RevertOnStarted(void* job, uint32_t) {
    StopTimer();
    // The start came too late, for example after a timeout, so the context is ended instead of
    // being left open.
    if (g.state != RDS_REVERT_REQUESTED) {
        CP_EndContext(kEndReasonContext);
        return;
    }
    const auto* j = static_cast<const uint8_t*>(job);
    uint8_t m[RDS_REVERT_STARTED_BYTES] = {};
    *reinterpret_cast<OS_Message*>(m) =
        OS_Message{static_cast<uint16_t>(sizeof m), RDS_MSG_REVERT_STARTED, OS_MSG_KIND_QUEUED};
    // The channel travels as 32 bits and is narrowed to 16 by the receiver. Without a job the
    // record's channel is used and the requester bytes stay 0.
    be::Put32(m + 8, j != nullptr ? be::Get16(j) : Rec().channel);
    if (j != nullptr) {
        std::memcpy(m + 12, j + 8, 4);
        std::memcpy(m + 16, j + 12, 4);
    }
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<OS_Message*>(m));
}

void RDS_RevertOnEnded(uint32_t, uint32_t, void*, uint32_t) {
    StopTimer();
    OS_PostEvent(OS_TASK_PERS, RDS_MSG_REVERT_ENDED, 0);
}

uint32_t RDS_RevertFilter(uint32_t reason, void*) {
    if (reason == 8 || reason == 9) {
        // Clears the gate bit that RDS_RevertQuery sets for the same two reasons, so the two
        // functions must stay paired.
        RDS_PostEmergencyGate(1, 0);
        return 0;
    }
    return reason == kEndReasonContext ? 1 : 0;
}

uint32_t RDS_RevertQuery(uint32_t, uint32_t reason, void*) {
    switch (reason) {
        case 8:
        case 9: RDS_PostEmergencyGate(1, 1); return 2;
        case 7:
        case 30:
        case 31: return 2;
        case 43:
            // With an alarm still pending, this context is ended and a new request is posted, so
            // that it starts after this callback has returned.
            if (RDS_EmergencyAlarmPending()) {
                CP_EndContext(kEndReasonContext);
                OS_PostCall(OS_TASK_PERS, RequestAgain);
                return 0;
            }
            return 3;
        default: return 3;
    }
}

uint32_t RDS_GetRevertState(void) { return g.state; }
uint8_t RDS_RevertIndicationSent(void) { return g.indication_sent; }

}  // extern "C"
