// The request source slots (see the header).
#include "data_services/rds_source_slots.h"

#include <cstring>

#include "Bluetooth/bt_devmgr.h"
#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_session.h"
#include "callproc/context/cp_data_tx.h"
#include "callproc/cp_radio_services.h"
#include "data_services/rds_arbiter.h"
#include "data_services/rds_data_mode.h"
#include "data_services/rds_requests.h"
#include "data_services/rds_services25.h"
#include "data_services/rds_starters.h"
#include "data_services/rds_dispatch.h"
#include "drivers/battery.h"
#include "mmi/uimmi_progkeys.h"
#include "mmi_screens/uiscr_channel_signalling.h"
#include "pers/pers_features.h"
#include "pers/pers_requests.h"
#include "pers/pers_slots.h"
#include "signalling/sig_services.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kKindPress = 0, kKindBlock = 1, kKindSwitch = 2, kKindMode = 4, kKindHold = 5;
constexpr uint32_t kReportEnded = 1;
constexpr uint32_t kDataTransactionKind = 34;
constexpr uint32_t kLinkedKindData = 6;
constexpr uint32_t kAudioHeadset = 5;
constexpr uint32_t kStunFull = 2;
constexpr uint32_t kQueryReasonData = 33;
// Set for each slot, so block bits 2 to 4 stop them all, while bits 0 and 1 depend on the slot's
// configuration. Mask 0x01 meets groups 0x1D but not 0x1C.
constexpr uint8_t kGroupsAlways = 0x1C;  // block group bits 2..4

constexpr DB_ParamId kParamDataModeRule = 0x011900, kParamEndAfterDataMode = 0x011901, kParamDataGate = 0x011902,
                     kParamDataStepRule = 0x011903, kParamGroup1 = 0x011904, kParamClass1 = 0x011905,
                     kParamGroup0 = 0x011906, kParamPressNotice = 0x011907, kParamBlockNotice = 0x011908,
                     kParamRequestMode = 0x011909, kParamPriority = 0x01190A;
constexpr DB_ParamId kParamLatchedDelay = 0x012201;
constexpr DB_ParamId kParamPersonalityClass2 = 0x011501;  // + slot
constexpr DB_ParamId kParamDataStepEnds = 0x011512;
constexpr DB_ParamId kParamKeyAfterJob = 0x01157A;

// One request source. A press leads from idle through starting, data mode, data step and access to
// submitted, and the arbiter's result leads back to idle. A latched slot moves between idle and
// latched instead. The withdraw and ending states last just while a call into the arbiter or call
// processing runs, so meeting one elsewhere means that call came back into this module.
struct Slot {
    uint32_t state = RDS_SRC_IDLE;
    uint32_t latched = 0;
    uint32_t priority = 0;
    uint8_t active = 0;
    uint8_t groups = kGroupsAlways;
    // Bit 0 comes from the slot's configuration, bit 1 from the current personality. A bit also
    // set in g.mode_bits refuses the slot outside an emergency.
    uint8_t klass = 0;
    uint32_t data_mode_rule = 0;
    uint8_t end_after_data_mode = 0;
    uint8_t data_gate_option = 0;
    uint8_t press_notice = 0;
    uint8_t block_notice = 0;
    uint32_t request_mode = 0;
    uint32_t data_step_rule = 0;
    uint8_t data_mode_started = 0;
    // Cleared at a press and set when a data step is started. It tells FinalCheck to skip the
    // channel access request, and RDS_SlotsArbiterResult to end the step's context.
    uint8_t data_step_made = 0;
    uint32_t node = 4;
    uint32_t sub = 2;
    // Taken at the press, so the later steps keep to that channel even if the current one changes.
    uint16_t channel = 0xFFFF;
    uint32_t audio_mode = 0;
};

// The latched mode: `on` is the mode itself, `elected` says that a latched source has been given
// the audio, and `pending` that leaving was asked for meanwhile and waits for the release.
struct Latched {
    uint8_t on = 0;
    uint8_t elected = 0;
    uint8_t pending = 0;
    uint32_t delay_s = 0;
    OS_Timer* delay_timer = nullptr;
    OS_Timer* audio_timer = nullptr;
    // Read when the audio timer runs out: 0 posts the latched audio event, another value ends the
    // audio route.
    uint32_t purpose = 0;
};

struct State {
    // the header
    uint8_t mode_byte = 0;
    uint8_t emergency = 0;
    uint8_t alarm_busy = 0;
    uint8_t mask = 0;        // block mask (5 bits)
    uint8_t mode_bits = 0;   // slot mode bits (values 1, 2)
    Slot slots[RDS_SOURCE_SLOTS];
    uint8_t holding = 0;
    // Presses saved while holding. Byte 16, the request's on flag, marks an entry as filled.
    uint8_t hold[RDS_SOURCE_SLOTS][RDS_MSG_SOURCE_REQUEST_BYTES] = {};
    // One bit per pressed slot. The gate message with code 2 goes out when the first bit is set,
    // the one with code 3 when a release clears the last.
    uint16_t pressed = 0;
    uint8_t sub_source[2] = {};  // slot 1: first and second sub-source
    uint8_t data_gate = 0;
    uint8_t status30 = 0;
    OS_Timer* access_timer = nullptr;
    Latched latch{};
};
State g{};

bool Valid(const OS_Timer* t) { return t != nullptr && OS_TimerIsValid(t); }
void Stop(OS_Timer* t) {
    if (Valid(t)) OS_TimerStop(t);
}

uint32_t SlotField(DB_ParamId id, uint32_t entry) {
    uint32_t v = 0;
    // A missing setting is fatal here, so callers need no default.
    if (DB_ReadArray(nullptr, id, entry, 1, 3, &v, 0) != 1) SYSERR_Fatal(RDS_FATAL_SRC_CONFIG, id, SYSERR_HERE());
    return v;
}

bool Meets(const Slot& s) { return (s.groups & g.mask) != 0; }
bool Busy(const Slot& s) { return s.state != RDS_SRC_IDLE; }
// Works by the distance from the start of the array, so the slot must be passed by reference and
// never as a copy.
uint32_t Index(const Slot& s) { return static_cast<uint32_t>(&s - g.slots); }
bool KindData(uint16_t channel) { return DB_GetEntryKindVia0518(channel) == kLinkedKindData; }
// Looks at bit 0 alone, while Submit compares both bits. A slot refused by bit 1 therefore gets as
// far as Submit.
bool Refused(const Slot& s) { return (g.mode_bits & 1) != 0 && (s.klass & 1) != 0; }

void Report(const Slot& s) { RDS_SourceStateReport(Index(s), kReportEnded); }

void RequestGate(const Slot& s, uint32_t code) {
    PERS_SendMsg1C70(static_cast<uint8_t>(s.node), static_cast<uint8_t>(s.sub), Index(s), 0, 0, code);
}

// ---- timers

void AccessCall(void*) {
    // The timer is shared, so what counts is the state when this call runs: a slot still waiting
    // for access is fatal, one that has moved on is left alone.
    for (const Slot& s : g.slots) {
        if (s.latched == 0 && s.state == RDS_SRC_ACCESS) SYSERR_Fatal(RDS_FATAL_SRC_ACCESS, Index(s), SYSERR_HERE());
    }
}
void AccessExpired() { OS_PostCall(OS_TASK_PERS, AccessCall); }
void StartAccessTimer() {
    if (!Valid(g.access_timer)) g.access_timer = OS_TimerCreateCall(AccessExpired);
    OS_TimerStart(g.access_timer, RDS_SOURCE_ACCESS_MS);
}

// The purpose is read when the call runs, so restarting the timer for another purpose replaces the
// earlier one.
void AudioCall(void*) {
    if (g.latch.purpose == 0) {
        OS_PostEvent(OS_TASK_PERS, RDS_EVT_LATCHED_AUDIO, 0);
    } else {
        CP_PostAudioRouteEnd();
    }
}
void AudioExpired() { OS_PostCall(OS_TASK_PERS, AudioCall); }
void StartAudioTimer(uint32_t purpose) {
    g.latch.purpose = purpose;
    if (!Valid(g.latch.audio_timer)) g.latch.audio_timer = OS_TimerCreateCall(AudioExpired);
    OS_TimerStart(g.latch.audio_timer, RDS_SOURCE_AUDIO_MS);
}

void StartDelayTimer() {
    // A delay of 0 means no timer, so the latched mode does not time out.
    if (g.latch.delay_s == 0) return;
    if (!Valid(g.latch.delay_timer)) {
        g.latch.delay_timer = OS_TimerCreateEventForTask(RDS_EVT_LATCHED_DELAY, OS_TASK_PERS);
    }
    OS_TimerStart(g.latch.delay_timer, g.latch.delay_s * 1000);
}

// ---- the request path

void Submit(Slot& s);
bool FinalCheck(Slot& s);
void DataStep(Slot& s);

// The context and the access timer are shared by the slots that are not latched. They are ended
// just when no other such slot is busy: with slots 0 and 2 submitted, ending slot 0 leaves both
// running for slot 2.
void End(Slot& s) {
    // Marks the slot for the time CP_EndContext runs, so that a result coming back during the call
    // does not find it submitted.
    s.state = RDS_SRC_ENDING;
    bool others = false;
    for (const Slot& o : g.slots) {
        if (&o != &s && o.latched == 0 && Busy(o)) others = true;
    }
    if (!others) {
        Stop(g.access_timer);
        CP_EndContext(1);
    }
    s.state = RDS_SRC_IDLE;
}

// A submitted slot goes through End, which may end the context. The states before it just become
// idle, and a latched slot is left as it is. Resetting an idle slot is reported as an error.
void Reset(Slot& s) {
    switch (s.state) {
        case RDS_SRC_IDLE: SYSERR_Report(RDS_ERR_SRC_RESET_IDLE, SYSERR_HERE(), Index(s), 0); break;
        case RDS_SRC_SUBMITTED: End(s); break;
        case RDS_SRC_LATCHED: break;
        default: s.state = RDS_SRC_IDLE; break;
    }
}

void ReportAndReset(Slot& s) {
    Report(s);
    Reset(s);
}

// Takes a press as far as it goes at once. A blocked or refused slot is reported as ended and
// reset before anything is started for it.
void Start(Slot& s) {
    s.state = RDS_SRC_STARTING;
    if (Meets(s) || Refused(s)) {
        ReportAndReset(s);
        return;
    }
    s.state = RDS_SRC_DATA_MODE;
    if (g.emergency == 0 && !KindData(s.channel)) {
        // Rule 1 starts the data mode regardless of RF, rule 2 just while RF is active, other
        // values not at all. An emergency and channels of linked kind 6 skip it.
        if (s.data_mode_rule == 1 || (s.data_mode_rule == 2 && RDS_IsRfActive() != 0)) {
            if (RDS_DataModeStartIfIdle()) s.data_mode_started = 1;
        }
    }
    DataStep(s);
}

// The short data request's and the signalling sequence's result, handed on
// in the "PERS task".
void StepResultCall(void* payload) {
    // The result names no slot, so the address is taken from the first slot waiting in its data
    // step, or 4 and 2 if there is none.
    const auto* p = static_cast<const uint8_t*>(payload);
    uint8_t node = 4, sub = 2;
    for (const Slot& s : g.slots) {
        if (s.latched == 0 && s.state == RDS_SRC_DATA_STEP) {
            node = static_cast<uint8_t>(s.node);
            sub = static_cast<uint8_t>(s.sub);
            break;
        }
    }
    RDS_SourceDataStepResult(be::Get32(p), be::Get32(p + 4), node, sub);
}
// Passing the result on by call message means the slots change state in the "PERS task" and not
// inside the starter's callback.
void PostStepResult(uint32_t result, uint32_t code) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_PERS, StepResultCall, 8));
    be::Put32(p, result);
    be::Put32(p + 4, code);
    OS_SendCallMsg(OS_TASK_PERS);
}
void StarterDone(const RDS_StarterResult* result, uint32_t) { PostStepResult(result->result, result->code); }
void SignallingDone(const uint8_t* result20) { PostStepResult(be::Get32(result20), be::Get32(result20 + 4)); }

// Call processing's data transaction of kind 34: the job names the slot.
struct StepJob {
    uint32_t slot;
};
// Null for a missing job or a slot number out of range; callers test for it.
Slot* JobSlot(void* extra) {
    const auto* job = static_cast<const StepJob*>(extra);
    return job != nullptr && job->slot < RDS_SOURCE_SLOTS ? &g.slots[job->slot] : nullptr;
}
// The start of the transaction counts as the data step's success, so the slot goes on to its final
// check from here.
void TxStarted(void* extra, uint32_t) {
    if (Slot* s = JobSlot(extra)) {
        RDS_SourceDataStepResult(0, 0, static_cast<uint8_t>(s->node), static_cast<uint8_t>(s->sub));
    }
}
void TxEnded(uint32_t, uint32_t, void* extra, uint32_t) {
    Slot* s = JobSlot(extra);
    // An idle slot has already finished, perhaps through a release, and resetting it again would
    // be reported as an error.
    if (s != nullptr && s->state != RDS_SRC_IDLE && s->state != RDS_SRC_LATCHED) ReportAndReset(*s);
}
uint32_t TxQuery(uint32_t mode, uint32_t, void*) { return mode == kQueryReasonData ? 2 : CP_IsContextChannelDataType(); }
void TxCompleted(void* extra) { TxEnded(0, 0, extra, 0); }
constexpr CP_DataTransactionCallbacks kStepCallbacks = {TxStarted, TxEnded, nullptr, TxQuery,
                                                        nullptr,   nullptr, TxCompleted, nullptr};

// Decides whether the channel needs a data step before the request, and which kind. Results come
// back through RDS_SourceDataStepResult, which moves each slot in the data step state on.
void DataStep(Slot& s) {
    s.state = RDS_SRC_DATA_STEP;
    // For a slot with this option the press has done its work by starting the data mode. It
    // becomes idle without a report.
    if (s.data_mode_started != 0 && s.end_after_data_mode != 0) {
        Reset(s);
        return;
    }
    // Without a data step the slot started no context of its own: whatever
    // the final check decides, the context holding the channel is not ended.
    if (g.emergency != 0) {
        FinalCheck(s);
        return;
    }
    const bool kind6 = KindData(s.channel);
    // A data step is made on linked kind 6, or elsewhere when the slot has the gate option and the
    // gate is clear. Other cases go straight to the final check.
    if (!kind6 && !(s.data_gate_option != 0 && g.data_gate == 0)) {
        FinalCheck(s);
        return;
    }
    // A data transfer is already running, so no new step is started and the request goes directly
    // to the arbiter.
    if (CP_IsDataSessionActive() || SIG_TransferAnyPort()) {
        Submit(s);
        return;
    }
    const uint8_t klass = CP_GetChannelSignalClass(s.channel);
    if (klass == 1) {
        // Class 1 is handled as a step that failed at once: code 8 is not the cleared code 5, so
        // the slot is reset.
        RDS_SourceDataStepResult(1, 8, static_cast<uint8_t>(s.node), static_cast<uint8_t>(s.sub));
        return;
    }
    // Set before the start calls, so that a result finds it already in place.
    s.data_step_made = 1;
    if (klass == 3) {
        UI_StartChannelSignalling(s.channel, SignallingDone);
    } else if (!kind6) {
        RDS_StartDataRequest22Default(StarterDone, s.node, s.sub, s.channel, 0, 16);
    } else {
        auto* job = static_cast<StepJob*>(OS_Malloc(sizeof(StepJob)));
        job->slot = Index(s);
        if (CP_StartDataTransaction(s.channel, kDataTransactionKind, s.node, s.sub, job, &kStepCallbacks)) {
            StartAccessTimer();
        }
    }
}

// True when the slot goes on (no context end is due).
bool FinalCheck(Slot& s) {
    s.state = RDS_SRC_ACCESS;
    if (s.data_step_made != 0 && !KindData(s.channel)) {
        // Rule 0 ends the slot after its data step. Rule 1 ends it when there is no personality or
        // the personality's 0x011512 is set. With other values the slot goes on to its request.
        if (s.data_step_rule == 0) {
            Reset(s);
            return true;
        }
        if (s.data_step_rule == 1) {
            uint16_t personality = 0;
            if (RDS_GetFlagAndValue(&personality) == 0 ||
                (DB_ParamExists(nullptr, kParamDataStepEnds, personality) &&
                 DB_ReadParam(nullptr, kParamDataStepEnds, personality, 0, 0, 0, 0) != 0)) {
                Reset(s);
                return true;
            }
        }
    }
    // Without request mode 1 or 2 there is nothing to submit, so the slot becomes idle without a
    // report.
    if (s.request_mode != 1 && s.request_mode != 2) {
        s.state = RDS_SRC_IDLE;
        return false;
    }
    if (Refused(s) && g.emergency == 0) {
        ReportAndReset(s);
        return false;
    }
    // The data step has already dealt with the channel, so access is not requested again.
    if (s.data_step_made != 0) {
        Submit(s);
        return true;
    }
    // 0 grants access at once. 2 means the answer comes later through RDS_SourceOnAccess, with the
    // access timer watching the wait. Any other value is a refusal.
    switch (CP_RequestChannelAccess(RDS_SourceOnAccess)) {
        case 0: Submit(s); break;
        case 2: StartAccessTimer(); break;
        default: ReportAndReset(s); break;
    }
    return true;
}

// The last check before the arbiter, needed because the source may have been released, or the mode
// changed, while an earlier step was waiting.
void Submit(Slot& s) {
    s.state = RDS_SRC_SUBMITTED;
    // Compares both class bits: class 2 with mode bits 2 is refused here, and an emergency lifts
    // the refusal.
    const bool refused = g.emergency == 0 && (s.klass & g.mode_bits) != 0;
    const bool alarm = CP_GetContextSystemType() == 6 && g.alarm_busy != 0;
    if (s.active == 0 || refused || alarm) {
        // A source that was released meanwhile ends silently; one that is still pressed is told.
        if (s.active != 0) Report(s);
        End(s);
        return;
    }
    uint8_t request[RDS_SUBMIT_BYTES] = {};
    be::Put32(request, Index(s));
    be::Put32(request + 4, s.request_mode);
    be::Put32(request + 8, s.priority);
    be::Put32(request + 12, Index(s));
    request[16] = g.emergency;
    request[17] = s.data_step_made;
    RDS_ArbiterSubmit(request);
}

// ---- press and release

bool AllOthersIdle(const Slot& s) {
    // Latched slots count as well.
    for (const Slot& o : g.slots) {
        if (&o != &s && Busy(o)) return false;
    }
    return true;
}

// Gives a latched source the audio. The delay timer stops, since the mode must not time out while
// a source is in use, and the latched audio event follows once the audio timer has run out.
void Elect(Slot& s) {
    g.latch.elected = 1;
    Stop(g.latch.delay_timer);
    CP_PostAudioRoute(s.audio_mode);
    BT_RequestHeadsetAudio(s.audio_mode);
    PERS_SendMsg1CCB(Index(s), s.audio_mode);
    StartAudioTimer(0);
}

void SourcePress(const uint8_t* request) {
    const uint32_t index = be::Get32(request + 20);
    Slot& s = g.slots[index];
    // While holding, a press is saved for Hold to replay or drop. Latched slots are not held back.
    if (g.holding != 0 && s.latched == 0) {
        std::memcpy(g.hold[index], request, RDS_MSG_SOURCE_REQUEST_BYTES);
        // Tested before the bit is set, so the gate message goes out for the first pressed slot
        // alone.
        if (g.pressed == 0) RequestGate(s, 2);
        g.pressed |= 1u << index;
        return;
    }
    // Clears a saved press, which must not be replayed on top of this one.
    std::memset(g.hold[index], 0, RDS_MSG_SOURCE_REQUEST_BYTES);
    s.active = 1;
    s.node = request[10];
    s.sub = request[11];
    if (s.latched != 0) {
        s.state = RDS_SRC_LATCHED;
        bool wins = true;
        for (const Slot& o : g.slots) {
            // Just a higher priority keeps the new source from the audio; with equal priorities
            // the newer press wins.
            if (&o != &s && o.state == RDS_SRC_LATCHED && o.priority > s.priority) wins = false;
        }
        if (wins) Elect(s);
        return;
    }
    s.channel = CP_GetCurrentChannel();
    s.data_mode_started = 0;
    s.data_step_made = 0;
    if (g.pressed == 0) RequestGate(s, 2);
    g.pressed |= 1u << index;
    if (s.press_notice != 0) PERS_SendMsg1C9C(12, 1);
    // Checked before Start changes the states, so the event marks the first source of a series.
    if (AllOthersIdle(s)) OS_PostEvent(OS_TASK_PERS, RDS_EVT_FIRST_SOURCE, 0);
    switch (s.state) {
        case RDS_SRC_IDLE: Start(s); break;
        case RDS_SRC_DATA_STEP: DataStep(s); break;
        // A request is already on its way, and with `active` set again it simply goes on.
        case RDS_SRC_ACCESS:
        case RDS_SRC_SUBMITTED: break;
        case RDS_SRC_STARTING:
        case RDS_SRC_DATA_MODE: SYSERR_Report(RDS_ERR_SRC_PRESS_BUSY, SYSERR_HERE(), index, s.state); break;
        default: SYSERR_Report(RDS_ERR_SRC_PRESS_ENDING, SYSERR_HERE(), index, s.state); break;
    }
}

void Press(const uint8_t* request) {
    const uint32_t index = be::Get32(request + 20);
    if (index >= RDS_SOURCE_SLOTS) {
        SYSERR_Report(RDS_ERR_SRC_PRESS_INDEX, SYSERR_HERE(), index, 0);
        return;
    }
    if (g.slots[index].audio_mode == kAudioHeadset) {
        // With the headset as audio source, a result of 1 ends the press here, before anything is
        // noted for the slot.
        if (BT_PostIdleRequest() == 1) return;
    } else {
        BAT_SetFlag(0);
    }
    // Slot 1 has two sub-sources: a non-zero byte 25 marks the first, zero the second. It is noted
    // before the node check, so presses meant for another node count too.
    if (index == 1) g.sub_source[request[25] != 0 ? 0 : 1] = 1;
    const uint8_t node = request[24];
    // Node 0 addresses whichever node receives the request.
    if (node != 0 && node != OS_GetLocalNodeId()) return;
    SourcePress(request);
}

// Takes a slot back as far as its state allows; RDS_SlotsBlock uses it too when the release-all
// bit is set.
void SourceRelease(Slot& s) {
    switch (s.state) {
        case RDS_SRC_STARTING:
        case RDS_SRC_DATA_MODE:
        case RDS_SRC_DATA_STEP: s.state = RDS_SRC_IDLE; break;
        case RDS_SRC_SUBMITTED:
            // Set before the withdrawal, so that a result coming back during the call does not
            // find the slot submitted and report it a second time.
            s.state = RDS_SRC_WITHDRAW_RELEASE;
            RDS_ArbiterWithdraw(Index(s), 0);
            s.state = RDS_SRC_IDLE;
            if ((g.mask & RDS_BLOCK_RELEASE_ALL) != 0) Report(s);
            break;
        case RDS_SRC_WITHDRAW_RELEASE:
        case RDS_SRC_WITHDRAW_BLOCK:
        case RDS_SRC_ENDING: SYSERR_Report(RDS_ERR_SRC_RELEASE_ENDING, SYSERR_HERE(), Index(s), s.state); break;
        // A slot waiting for access is left alone. After a release its `active` flag is 0, so
        // Submit ends it when the answer comes.
        default: break;
    }
}

void ReleaseLatched(Slot& s) {
    // Comes first, so the search below does not find the slot that is being released.
    s.state = RDS_SRC_IDLE;
    // Leaving was put off while a source had the audio; it is carried out now.
    if (g.latch.pending != 0) {
        RDS_LatchedModeLeave(1);
        return;
    }
    Slot* best = nullptr;
    for (Slot& o : g.slots) {
        // The highest priority takes over; with equal ones the lower slot number stays.
        if (o.state == RDS_SRC_LATCHED && (best == nullptr || o.priority > best->priority)) best = &o;
    }
    if (best != nullptr) {
        CP_PostAudioRoute(best->audio_mode);
        return;
    }
    // The last latched source is gone: the delay until the mode ends starts again, and the audio
    // route is ended when the audio timer runs out.
    StartDelayTimer();
    StartAudioTimer(1);
    g.latch.elected = 0;
    OS_PostEvent(OS_TASK_PERS, RDS_EVT_LATCHED_ENDED, 0);
    PERS_SendMsg1CCB(3, 0);
}

void Release(const uint8_t* request) {
    const uint32_t index = be::Get32(request + 20);
    if (index >= RDS_SOURCE_SLOTS) {
        SYSERR_Report(RDS_ERR_SRC_RELEASE_INDEX, SYSERR_HERE(), index, 0);
        return;
    }
    if (index == 1) {
        const uint32_t mine = request[25] != 0 ? 0 : 1;
        g.sub_source[mine] = 0;
        // Slot 1 stays pressed until both sub-sources are up. If the first is released while the
        // second is still down, nothing more happens.
        if (g.sub_source[mine ^ 1] != 0) return;
    }
    Slot& s = g.slots[index];
    if (g.holding != 0) {
        // A press saved during the hold and its release cancel out, so Hold finds nothing to
        // replay.
        if (g.hold[index][16] != 0 && s.latched == 0) {
            std::memset(g.hold[index], 0, RDS_MSG_SOURCE_REQUEST_BYTES);
            g.pressed &= static_cast<uint16_t>(~(1u << index));
            if (g.pressed == 0) RequestGate(s, 3);
        }
        return;
    }
    s.active = 0;
    std::memset(g.hold[index], 0, RDS_MSG_SOURCE_REQUEST_BYTES);
    if (s.latched != 0) {
        if (s.state == RDS_SRC_LATCHED) ReleaseLatched(s);
        return;
    }
    // Must come before SourceRelease, which takes the slot out of the submitted state.
    if (s.request_mode == 1 && s.state == RDS_SRC_SUBMITTED) CP_NoteSourceRelease();
    // A slot reset while its job kept the channel (on a DMR channel the
    // start of the transmission ends the slot's data-step context, which
    // resets the slot) still has its job at the arbiter, and the job's
    // channel request still holds the transmitter: the release withdraws it
    // as it would for a submitted slot, so the request is cancelled and the
    // transmission ends.
    if (s.state == RDS_SRC_IDLE && RDS_ArbiterGetJob(index)->active != 0) RDS_ArbiterWithdraw(index, 0);
    SourceRelease(s);
    const uint16_t before = g.pressed;
    g.pressed &= static_cast<uint16_t>(~(1u << index));
    // The earlier value is kept so that a release without a press does not send the gate message.
    if (before != 0 && g.pressed == 0) RequestGate(s, 3);
    bool notice = false;
    for (const Slot& o : g.slots) {
        // Another busy slot that has the press notice holds back both the last-source event and
        // the end of the notice.
        if (&o != &s && Busy(o) && o.press_notice != 0) notice = true;
    }
    if (!notice) {
        OS_PostEvent(OS_TASK_PERS, RDS_EVT_LAST_SOURCE, 0);
        if (s.press_notice != 0) PERS_SendMsg1C9C(12, 0);
    }
}

void Hold(const uint8_t* request) {
    if (request[16] != 0) {
        // A repeated hold request does not wipe presses that are already saved.
        if (g.holding == 0) {
            g.holding = 1;
            std::memset(g.hold, 0, sizeof g.hold);
        }
        return;
    }
    // Cleared before the replay, or the presses would be saved again instead of carried out.
    g.holding = 0;
    const bool replay = request[24] != 0;
    for (uint32_t i = 0; i < RDS_SOURCE_SLOTS; ++i) {
        if (g.hold[i][16] == 0) continue;
        uint8_t copy[RDS_MSG_SOURCE_REQUEST_BYTES];
        // Replayed from a copy, because SourcePress clears or rewrites the saved entry while it
        // works.
        std::memcpy(copy, g.hold[i], sizeof copy);
        std::memset(g.hold[i], 0, RDS_MSG_SOURCE_REQUEST_BYTES);
        if (replay) {
            // The slot's bit in g.pressed is still set from the saved press, so the replay does
            // not send the gate message again.
            Press(copy);
        } else {
            g.pressed &= static_cast<uint16_t>(~(1u << i));
        }
    }
}

// While the mode is on, slots with class bit 0 are refused. The refusal is set up before the
// services are told, and lifted after they have resumed.
void Mode(bool on) {
    if (on) {
        g.mode_byte = 1;
        RDS_SetSlotModeBits(1);
        RDS_DataModeEvent7();
        CP_PostSourceModeOn();
        PERS_SendMsg1C9C(11, 0);
    } else {
        g.mode_byte = 0;
        RDS_Service2Resume();
        CP_PostSourceModeOff();
        RDS_DataModeSelect();
        RDS_ClearSlotModeBits(1);
        PERS_SendMsg1C9C(11, 1);
    }
}

void KeyFunctionCall(void*) { UIMMI_RequestKeyFunction(RDS_SOURCE_KEY_INPUT, nullptr, 0); }

}  // namespace

extern "C" {

void RDS_SlotsInit(void) {
    // Has to come before the state is cleared, which forgets the timer's pointer.
    Stop(g.access_timer);
    g = State{};
    for (uint32_t i = 0; i < RDS_SOURCE_SLOTS; ++i) {
        Slot& s = g.slots[i];
        s.priority = SlotField(kParamPriority, i);
        // With both settings on the groups are 0x1F; with the second alone they are 0x1E.
        s.groups = static_cast<uint8_t>(kGroupsAlways | (SlotField(kParamGroup0, i) != 0 ? 1 : 0) |
                                        (SlotField(kParamGroup1, i) != 0 ? 2 : 0));
        // Bit 1 starts clear, so RDS_SlotsLoadChannel has to run after this function to bring in
        // the personality's part.
        s.klass = SlotField(kParamClass1, i) != 0 ? 1 : 0;
        s.data_mode_rule = SlotField(kParamDataModeRule, i);
        s.end_after_data_mode = SlotField(kParamEndAfterDataMode, i) != 0 ? 1 : 0;
        s.data_gate_option = SlotField(kParamDataGate, i) != 0 ? 1 : 0;
        s.press_notice = SlotField(kParamPressNotice, i) != 0 ? 1 : 0;
        s.block_notice = SlotField(kParamBlockNotice, i) != 0 ? 1 : 0;
        s.request_mode = SlotField(kParamRequestMode, i);
        s.data_step_rule = SlotField(kParamDataStepRule, i);
        s.audio_mode = PERS_ReadChannelLink(static_cast<uint16_t>(i));
    }
    g.latch.delay_s = SlotField(kParamLatchedDelay, 0);
}

void RDS_HandleSourceRequest1C71(const OS_Message* msg) {
    const auto* request = reinterpret_cast<const uint8_t*>(msg);
    // The fields read below lie at fixed offsets, so a message that is too short is dropped.
    if (msg->length < RDS_MSG_SOURCE_REQUEST_BYTES) return;
    const bool on = request[16] != 0;
    switch (be::Get32(request + 12)) {
        case kKindPress:
            if (on) {
                Press(request);
            } else {
                Release(request);
            }
            break;
        case kKindBlock:
            if (on) {
                RDS_SlotsBlock(RDS_BLOCK_REQUEST);
            } else {
                RDS_SlotsUnblock(RDS_BLOCK_REQUEST);
            }
            break;
        case kKindSwitch: CP_SetSourceSwitch(on ? 1 : 0); break;
        case kKindMode: Mode(on); break;
        case kKindHold: Hold(request); break;
        default: break;
    }
}

void RDS_SlotsLoadChannel(uint16_t personality) {
    for (uint32_t i = 0; i < RDS_SOURCE_SLOTS; ++i) {
        Slot& s = g.slots[i];
        // Just bit 1 is renewed; bit 0 belongs to the slot's configuration and stays.
        s.klass = static_cast<uint8_t>(s.klass & ~2u);
        if (SlotField(kParamPersonalityClass2 + i, personality) != 0) s.klass |= 2;
    }
}

void RDS_SlotsBlock(uint32_t bits) {
    // Bits add up over calls, so a slot stays blocked until each bit it meets has been lifted.
    g.mask = static_cast<uint8_t>(g.mask | (bits & 0x1F));
    for (Slot& s : g.slots) {
        if (s.latched != 0 || !Meets(s)) continue;
        if ((g.mask & RDS_BLOCK_RELEASE_ALL) != 0) {
            SourceRelease(s);
            continue;
        }
        switch (s.state) {
            case RDS_SRC_STARTING:
            case RDS_SRC_DATA_MODE:
            case RDS_SRC_DATA_STEP:
                s.state = RDS_SRC_IDLE;
                Report(s);
                break;
            case RDS_SRC_ACCESS:
                // End leaves the context alone if another slot that is not latched still needs it.
                End(s);
                Report(s);
                break;
            case RDS_SRC_SUBMITTED:
                s.state = RDS_SRC_WITHDRAW_BLOCK;
                RDS_ArbiterWithdraw(Index(s), 1);
                s.state = RDS_SRC_IDLE;
                Report(s);
                break;
            case RDS_SRC_WITHDRAW_RELEASE:
            case RDS_SRC_WITHDRAW_BLOCK:
            case RDS_SRC_ENDING: SYSERR_Report(RDS_ERR_SRC_BLOCK_ENDING, SYSERR_HERE(), Index(s), s.state); break;
            default: break;
        }
    }
    bool notice = false;
    for (const Slot& s : g.slots) {
        if (Meets(s) && s.block_notice != 0) notice = true;
    }
    // The status flag makes the notice go out once, however many slots or bits block;
    // RDS_SlotsUnblock takes it back when no slot with the notice is blocked.
    if (notice && g.status30 == 0) {
        g.status30 = 1;
        PERS_SendMsg1C9C(30, 1);
    }
}

void RDS_SlotsUnblock(uint32_t bits) {
    // Lifting a block does not restart the slots it stopped; they need a new press.
    g.mask = static_cast<uint8_t>(g.mask & ~bits);
    bool notice = false;
    for (const Slot& s : g.slots) {
        if (Meets(s) && s.block_notice != 0) notice = true;
    }
    if (!notice && g.status30 != 0) {
        g.status30 = 0;
        PERS_SendMsg1C9C(30, 0);
    }
}

void RDS_SlotsEnterEmergency(uint32_t kind) {
    // Kinds other than 0 and 1 set the flag without blocking a slot. The flag itself lifts the
    // mode refusal and skips the data mode and the data step.
    g.emergency = 1;
    if (kind == 0) RDS_SlotsBlock(RDS_BLOCK_EMERGENCY0);
    if (kind == 1) RDS_SlotsBlock(RDS_BLOCK_EMERGENCY1);
}

void RDS_SlotsLeaveEmergency(void) {
    g.emergency = 0;
    RDS_SlotsUnblock(RDS_BLOCK_EMERGENCY0 | RDS_BLOCK_EMERGENCY1);
}

void RDS_SetSlotModeBits(uint32_t bits) { g.mode_bits = static_cast<uint8_t>((g.mode_bits | bits) & 3); }
void RDS_ClearSlotModeBits(uint32_t bits) { g.mode_bits = static_cast<uint8_t>(g.mode_bits & ~bits); }
uint32_t RDS_GetSlotModeBits(void) { return g.mode_bits; }
uint8_t RDS_GetSlotsModeByte(void) { return g.mode_byte; }
void RDS_SetAlarmBusy(uint32_t flag) { g.alarm_busy = flag != 0 ? 1 : 0; }

uint8_t RDS_GetSlotAudioMode(uint32_t slot) {
    return slot < RDS_SOURCE_SLOTS ? static_cast<uint8_t>(g.slots[slot].audio_mode) : 0;
}

bool RDS_SlotsBusy(void) { return RDS_SlotsFirstBusy() != RDS_SOURCE_NO_SLOT; }
uint8_t RDS_IsSlotInUse(void) { return RDS_SlotsBusy() ? 1 : 0; }

uint32_t RDS_SlotsFirstBusy(void) {
    for (uint32_t i = 0; i < RDS_SOURCE_SLOTS; ++i) {
        if (Busy(g.slots[i])) return i;
    }
    return RDS_SOURCE_NO_SLOT;
}

// The result holds for all submitted slots. Each becomes idle before it is reported.
void RDS_SlotsArbiterResult(uint32_t result) {
    bool step_made = false;
    for (Slot& s : g.slots) {
        if (s.latched != 0) continue;
        if (s.state == RDS_SRC_SUBMITTED) {
            s.state = RDS_SRC_IDLE;
            RDS_SourceStateReport(Index(s), result);
            if (s.data_step_made != 0) step_made = true;
        } else if (s.state >= RDS_SRC_WITHDRAW_RELEASE && s.state <= RDS_SRC_ENDING) {
            SYSERR_Report(RDS_ERR_SRC_RESULT_ENDING, SYSERR_HERE(), Index(s), s.state);
        }
    }
    // Ended once after the loop, however many slots had made a data step.
    if (step_made) CP_EndContext(16);
}

void RDS_SlotsReevaluate(uint32_t final_step) {
    uint16_t personality = 0;
    // Nothing follows before the final step or without a personality to read the setting from.
    if (final_step == 0 || RDS_GetFlagAndValue(&personality) == 0) return;
    if (DB_GetEntryKind(personality) == kLinkedKindData) return;
    if (!DB_ParamExists(nullptr, kParamKeyAfterJob, personality) ||
        DB_ReadParam(nullptr, kParamKeyAfterJob, personality, 0, 0, 0, 0) == 0) {
        return;
    }
    UIMMI_RequestKeyFunction(RDS_SOURCE_KEY_INPUT, nullptr, 0);
}

void RDS_SourceStateReport(uint32_t slot, uint32_t value) {
    // The same content is sent under two message numbers.
    for (const uint16_t number : {RDS_MSG_SOURCE_STATE, RDS_MSG_SOURCE_STATE_COPY}) {
        struct {
            OS_Message header;
            uint8_t body[12];
        } m{};
        static_assert(sizeof m == RDS_MSG_SOURCE_STATE_BYTES);
        m.header = OS_Message{sizeof m, number, OS_MSG_KIND_QUEUED};
        // A slot number out of range borrows slot 0's address, but the message still carries the
        // number as given.
        const Slot& s = g.slots[slot < RDS_SOURCE_SLOTS ? slot : 0];
        m.body[0] = static_cast<uint8_t>(s.node);
        m.body[1] = static_cast<uint8_t>(s.sub);
        be::Put32(m.body + 4, slot);
        be::Put32(m.body + 8, value);
        OS_PostMessage(OS_TASK_PERS, &m.header);
    }
}

void RDS_SourceDataStepResult(uint32_t result, uint32_t code, uint8_t node, uint8_t sub_address) {
    // Result 1 is a failure except with code 5, which lets the slot go on as if no data step had
    // been made: FinalCheck then requests channel access itself. Result (1, 8) resets the slot,
    // (0, 0) takes it to its final check.
    const bool failed = result == 1 && code != 5;
    const bool cleared = result == 1 && code == 5;
    PERS_SendMsg1C17(node, sub_address, result, code, 1);
    bool go_on = false;
    for (Slot& s : g.slots) {
        if (s.latched != 0) continue;
        if (s.state == RDS_SRC_DATA_STEP) {
            s.state = RDS_SRC_ACCESS;
            if (failed) {
                Reset(s);
                continue;
            }
            if (cleared) s.data_step_made = 0;
            if (FinalCheck(s)) go_on = true;
        } else if (s.state >= RDS_SRC_WITHDRAW_RELEASE && s.state <= RDS_SRC_ENDING) {
            SYSERR_Report(RDS_ERR_SRC_STEP_ENDING, SYSERR_HERE(), Index(s), s.state);
        }
    }
    // The context is ended once, when no slot goes on; that includes the case that no slot was
    // waiting for its data step.
    if (!go_on) CP_EndContext(1);
}

// The answer to CP_RequestChannelAccess. 0 submits the slots waiting for access; another value
// reports and resets each slot that is busy and not latched.
void RDS_SourceOnAccess(uint32_t result) {
    for (Slot& s : g.slots) {
        if (s.latched != 0) continue;
        if (result == 0) {
            if (s.state == RDS_SRC_ACCESS) {
                Stop(g.access_timer);
                Submit(s);
            } else if (s.state >= RDS_SRC_WITHDRAW_RELEASE && s.state <= RDS_SRC_ENDING) {
                SYSERR_Report(RDS_ERR_SRC_ACCESS_ENDING, SYSERR_HERE(), Index(s), s.state);
            }
        } else if (s.state == RDS_SRC_IDLE) {
            SYSERR_Report(RDS_ERR_SRC_RESET_IDLE, SYSERR_HERE(), Index(s), 0);
        } else {
            ReportAndReset(s);
        }
    }
}

void RDS_SetDataGate(uint32_t on) { g.data_gate = on != 0 ? 1 : 0; }

// ---- latched mode

uint32_t RDS_LatchedModeEnter(void) {
    for (const Slot& s : g.slots) {
        if (Busy(s) && s.audio_mode != 0) return 2;
    }
    uint32_t stun = 0;
    if (RDS_IsEmergencyActive() || (SIG_ReadStunState(&stun) && stun == kStunFull) || DB_GetCachedFlag() != 0) {
        return 2;
    }
    g.latch.on = 1;
    PERS_PostSystemNotice(1, 0, 0, 1);
    for (Slot& s : g.slots) {
        // Slots with audio mode 1 or 2 take part; the others keep the normal request path.
        if (s.audio_mode == 1 || s.audio_mode == 2) s.latched = 1;
    }
    StartDelayTimer();
    return 0;
}

void RDS_LatchedModeLeave(uint32_t notice) {
    if (g.latch.on == 0) return;
    // With a source elected the audio route is still open, so it is ended through the audio timer.
    if (g.latch.elected != 0) {
        StartAudioTimer(1);
        g.latch.elected = 0;
    }
    for (Slot& s : g.slots) {
        if (s.state == RDS_SRC_LATCHED) s.state = RDS_SRC_IDLE;
        s.latched = 0;
    }
    // Deleted rather than stopped, so an old delay cannot end the mode after it is entered again;
    // StartDelayTimer creates a new one.
    if (Valid(g.latch.delay_timer)) OS_TimerDelete(&g.latch.delay_timer);
    g.latch.delay_timer = nullptr;
    OS_PostEvent(OS_TASK_PERS, RDS_EVT_LATCHED_ENDED, 0);
    if (notice != 0) PERS_PostSystemNotice(1, 1, 0, 1);
    g.latch.pending = 0;
    g.latch.on = 0;
}

// Leaves at once and without a notice, even while a source has the audio, and drops a leave that
// was waiting.
void RDS_LatchedModeToggle(void) {
    g.latch.pending = 0;
    if (g.latch.on == 0) {
        RDS_LatchedModeEnter();
    } else {
        RDS_LatchedModeLeave(0);
    }
}

bool RDS_IsLatchedMode(void) { return g.latch.on != 0; }

// Unlike the toggle, this waits for an elected source: ReleaseLatched finds the pending flag and
// leaves then.
void RDS_LatchedModeRelease(void) {
    if (g.latch.on == 0) return;
    if (g.latch.elected != 0) {
        g.latch.pending = 1;
    } else {
        RDS_LatchedModeLeave(1);
    }
}

void RDS_OnLatchedDelay(const OS_Message*) {
    // A delay that runs out while a source has the audio is ignored; ReleaseLatched starts it
    // again after the last one.
    if (g.latch.elected == 0) RDS_LatchedModeLeave(1);
}

void RDS_SlotsPostKeyFunction(void) { OS_PostCall(OS_TASK_PERS, KeyFunctionCall); }

// ---- tests

void RDS_GetSourceSlotView(uint32_t slot, RDS_SourceSlotView* out) {
    // A slot number out of range shows slot 0.
    const Slot& s = g.slots[slot < RDS_SOURCE_SLOTS ? slot : 0];
    *out = RDS_SourceSlotView{s.state,        s.latched,           s.priority,       s.active,
                              s.groups,       s.klass,             s.request_mode,   s.data_mode_started,
                              s.data_step_made, s.audio_mode,
                              static_cast<uint8_t>(g.hold[slot < RDS_SOURCE_SLOTS ? slot : 0][16])};
}

void RDS_GetSourceHeaderView(RDS_SourceHeaderView* out) {
    *out = RDS_SourceHeaderView{g.mode_byte, g.emergency,  g.alarm_busy,  g.mask,      g.mode_bits,
                                g.pressed,   g.holding,    g.status30,    g.data_gate, g.latch.on,
                                g.latch.elected, g.latch.pending};
}

void RDS_SlotsResetForTest(void) { g = State{}; }

}  // extern "C"
