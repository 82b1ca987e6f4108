// Trunked alerts and indication modes in the "PERS task": the three alert
// slots other nodes request with 0x1C71, the two timed alert channels, the
// call-back sequence and the indication bits and mode. Timer expiries only
// post into the "PERS task".
#include "trunked_app/trkapp_alerts.h"

#include <cstring>

#include "Bluetooth/bt_devmgr.h"
#include "api/standin_api_units.h"
#include "pers/pers_cpmode.h"
#include "pers/pers_features.h"
#include "pers/pers_requests.h"
#include "pers/pers_slots.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/nv_item53.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_text.h"
#include "trunked_app/dial/trkapp_call_request.h"
#include "trunked_app/dial/trkapp_dial_strings.h"
#include "pers/pers_services.h"
#include "trunked_app/trkapp_procedure.h"
#include "trunked_app/standin_trkapp_host_steps.h"
#include "trunked_app/standin_trkapp_req_links.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_callviews.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_events.h"
#include "trunked_app/trkapp_handles.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_options.h"
#include "trunked_app/trkapp_requests.h"

namespace {

// Serves both as "no slot" (in current and best) and as "any slot" (as an argument to raise and
// clear).
constexpr uint32_t kNone = TRKAPP_ALERT_ANY;
constexpr uint32_t kTimeBaseMs = 30;
constexpr uint32_t kTimeStepMs = 80;
constexpr uint32_t kLongOnExtraMs = 200;
constexpr uint32_t kAudioHeadset = 5;
constexpr uint32_t kErrAcknowledgeSlot = 401;
constexpr uint32_t kErrReleaseSlot = 479;
constexpr uint16_t kMsgCpAlertTarget = 0x183B;
constexpr uint16_t kMsgAlertTone = 0x1D5D;
constexpr uint16_t kMsgModeOn = 0x200A;
constexpr uint16_t kMsgModeOff = 0x200B;
constexpr uint8_t kTerminalAlertNode = 3;

constexpr DB_ParamId kCfgAllowed = 0x011906;   // per slot: raised even behind the gate
constexpr DB_ParamId kCfgCritical = 0x011907;  // per slot
constexpr DB_ParamId kCfgPriority = 0x01190A;  // per slot
constexpr DB_ParamId kCfgIndicationType = 0x018211;
constexpr DB_ParamId kCfgSaveSwitch = 0x01220C;
constexpr DB_ParamId kCfgHeldStops = 0x012216;

// Alert request kinds of 0x1C71.
constexpr uint32_t kRequestSlot = 0;
constexpr uint32_t kRequestGate = 1;
constexpr uint32_t kRequestSound = 4;

// ---- alert slots

struct Slot {
    // Set while the alert is raised; the selection works on these slots first.
    uint8_t active;
    // What the last request asked for, kept apart from active because a request can be refused or
    // parked. The selection falls back to it when no slot is active.
    uint8_t requested;
    uint8_t critical;
    // Set when a request is taken up and cleared on release. SlotStep compares it with active to
    // decide what to do when a phase ends.
    uint8_t acknowledged;
    // on_phase and off_phase tell which interval the slot's timer is running; StartPhase sets
    // exactly one and SlotStep clears both.
    uint8_t on_phase;
    uint8_t off_phase;
    // The requester has been told of a refusal, so SlotStep stops asking again for this slot until
    // it is cleared.
    uint8_t answered;
    uint8_t flag;
    uint16_t priority;
    uint32_t audio;
    uint8_t node;
    uint8_t sub_address;
    // Created once and carried through each initialisation.
    OS_Timer* timer;
};

struct Slots {
    Slot slot[TRKAPP_ALERT_SLOTS];
    // The slot last announced as target by SetTarget; it can differ from best, which is only the
    // result of the latest selection.
    uint32_t current;
    uint32_t best;
    // Remembers that indication 12 is on, so it is switched once per change and not once per
    // alert.
    uint8_t raised;
    uint8_t any_critical;
    // Set after one refusal has been answered; further refusals stay silent until SlotStep, a
    // clear or an initialisation resets it.
    uint8_t refused_pending;
    // Set when the last alert is cleared in phase 4 of an individual call; AlertsAllowed then
    // refuses new alerts while its other conditions hold.
    uint8_t suppress;
    // While non-zero, only slots whose kCfgAllowed parameter is non-zero are accepted.
    // TRKAPP_InitAlertSlots leaves it as it is.
    uint8_t gate;
    // Slot 1 has two requesters: the own node (mark 0) and any other (mark 1).
    uint8_t slot1_marks[2];
    uint32_t on_ms;
    uint32_t off_ms;
};

Slots s{};

// ---- alert channels

// Shared channel flags.
constexpr uint32_t kNothingActive = 1u << 0;
// The channel steps return at once while kNothingActive is set, so it has to be cleared before a
// channel is started.
constexpr uint32_t kInitialised = 1u << 1;
constexpr uint32_t kEnabled = 1u << 2;
constexpr uint32_t kShortMode = 1u << 3;
constexpr uint32_t kHeldStops = 1u << 4;
constexpr uint32_t kHeld = 1u << 5;

// Step lists in milliseconds, ended by 0.
constexpr uint16_t kLongPattern[] = {400, 200, 400, 2000, 0};
// Entries alternate between indicator on and off, starting with on: the long list is 400 on, 200
// off, 400 on, 2000 off. Keep an even number of steps, or the restart would no longer fall on a
// change to on.
constexpr uint16_t kShortPattern[] = {300, 300, 0};
constexpr uint32_t kShortFirstStepMs = 300;
// Marks a steady indicator: the pattern step then has no next interval to start.
constexpr uint32_t kNoPosition = 0xFF;

struct Channel {
    uint8_t active;
    uint8_t indicator;
    // Set at the start and used up by the first period step, so the second period step finds it 0
    // and stops the channel.
    uint8_t repeat_pending;
    uint32_t delay_s;
    uint32_t period_s;
    uint32_t kind;
    const uint16_t* pattern;
    uint32_t position;
    OS_Timer* pattern_timer;
    OS_Timer* period_timer;
};

struct Channels {
    Channel ch[TRKAPP_ALERT_CHANNELS];
    uint32_t flags;
};

// Both channels share one flag word, so short mode, hold and enable apply to the two together.
Channels c{};
// The list layer's channel settings (no configuration field yet).
struct ChannelConfig {
    uint32_t delay_s, period_s, kind;
};
// With the zero defaults a channel starts without delay, shows a steady indicator and runs until
// it is stopped.
ChannelConfig g_channel_config[TRKAPP_ALERT_CHANNELS]{};

// ---- call-back sequence

constexpr uint32_t kCallBackRetryMs = 2000;
constexpr uint32_t kCallBackBusyRetryMs = 10000;
// The count is tested before it is raised, so comparing with the maximum less one allows exactly
// TRKAPP_CALLBACK_MAX_RETRIES retries after the first attempt.
constexpr uint32_t kCallBackLastCount = TRKAPP_CALLBACK_MAX_RETRIES - 1;
constexpr uint32_t kCallBackTextMax = 138;
constexpr uint32_t kDialStringMax = 36;
constexpr uint32_t kCallBackKind = 3;

struct CallBack {
    // Parsed once at initialisation and submitted again unchanged for each retry.
    TRKAPP_CallRequest request;
    char text[kCallBackTextMax + 1];
    uint8_t available;
    uint8_t running;
    uint32_t counter;
    OS_Timer* timer;
};

CallBack g_callback_area{};
CallBack* const g_callback = &g_callback_area;

// ---- indication state

struct Indication {
    uint32_t bits;
    uint8_t mode;
    // Notes that setting bit value 2 switched the mode off, so clearing that bit should switch it
    // on again.
    uint8_t follow;
    uint8_t mode_bits[3];
    uint8_t type;
};

Indication ind{};

// A parameter that does not exist reads as 0, so callers cannot tell it from a stored 0.
uint32_t ReadDb1(DB_ParamId id, uint32_t entry = 0) {
    if (!DB_ParamExists(nullptr, id, entry)) return 0;
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}

// Stops the radio when database 1 is not loaded; a parameter missing from a loaded database still
// reads as 0.
uint32_t ReadDb1Required(DB_ParamId id, uint32_t entry) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(id, entry, SYSERR_HERE());
    return ReadDb1(id, entry);
}

// ---- messages

// 0x183B to the "CP task": u32 slot, u32 current voice-session unit (the
// CP task reads both words natively).
void PostAlertTarget(uint32_t slot) {
    struct {
        OS_Message header;
        uint32_t slot;
        uint32_t unit;
    } m{};
    // The 8-byte header and two words must stay without padding, because the receiver reads the
    // words at fixed places.
    static_assert(sizeof m == 16);
    m.header = OS_Message{sizeof m, kMsgCpAlertTarget, OS_MSG_KIND_QUEUED};
    m.slot = slot;
    m.unit = API_GetCurrentSessionUnit();
    OS_PostMessage(OS_TASK_CP, &m.header);
}

// Keeps three views of the target in step: the local one, the CP task's and that of message
// 0x1CCB. Changing s.current alone would leave the other two on the old slot.
void SetTarget(uint32_t slot, uint32_t audio) {
    s.current = slot;
    PostAlertTarget(slot);
    PERS_SendMsg1CCB(slot, audio);
}

// 0x1D5D (20 bytes): the requester as destination and as source, u32 a,
// u32 b.
void PostAlertTone(uint8_t node, uint8_t sub_address, uint32_t a, uint32_t b) {
    // The block is cleared before filling, and the words are stored big-endian at offsets 12 and
    // 16, which gives the 20 bytes. The callers pass a = 0 to ask for the alert and a = 1 to end
    // it, with the slot in b.
    constexpr uint16_t kSize = 20;
    auto* m = static_cast<uint8_t*>(OS_Malloc(kSize));
    std::memset(m, 0, kSize);
    auto* h = reinterpret_cast<OS_Message*>(m);
    h->length = kSize;
    h->number = kMsgAlertTone;
    h->kind = OS_MSG_KIND_HEAP_BUILT;
    m[8] = node;
    m[9] = sub_address;
    m[10] = node;
    m[11] = sub_address;
    be::Put32(m + 12, a);
    be::Put32(m + 16, b);
    OS_ForwardMessage(OS_TASK_PERS, kMsgAlertTone, h);
}

// The last value carries the outcome: 1 for a refusal (with b and c8 also 1), 2 for raised and 3
// for cleared. The gate request passes the gate's value there instead.
void Answer(uint8_t node, uint8_t sub_address, uint32_t slot, uint32_t b, uint8_t c8, uint32_t d) {
    PERS_SendMsg1C70(node, sub_address, slot, b, c8, d);
}

// The provider's transmit operation with 0 when an alert is raised and 1
// when it is cleared. Every provider offers it; a bound provider without it
// cannot carry the alert, which stops the radio.
void CallSlot18(uint32_t value) {
    const uint32_t word = value;
    if (TRKAPP_CallRequestOp18(&word) == 0) SYSERR_Fatal(0, 18, SYSERR_HERE());
}

// Needs option 18216, call phase 2 or 4, and both attribute bits 4 and 5; one of the two bits
// alone is not enough.
bool IndividualAlertApplies() {
    const uint32_t phase = TRKAPP_GetCallPhase();
    constexpr uint32_t kBits45 = 0x30;
    return TRKAPP_IsOption18216() && (phase == 2 || phase == 4) &&
           (TRKAPP_GetCallViewAttributes() & kBits45) == kBits45;
}

// Refuses only when all four conditions hold, so a set progress mark or a cleared suppress value
// is enough to allow alerts.
bool AlertsAllowed() {
    return !(TRKAPP_IsOption18216() && !TRKAPP_IsProgressAlertMarkSet() && IndividualAlertApplies() &&
             s.suppress != 0);
}

// Counts the candidate slots and, as a side effect, rewrites s.best and s.any_critical; s.best is
// a valid index only when the count is not 0. The fallback uses the requested slots only when no
// slot is active.
uint32_t Select(bool fall_back_to_requested) {
    bool any_active = false;
    for (const Slot& x : s.slot) any_active = any_active || x.active != 0;
    const bool by_request = fall_back_to_requested && !any_active;
    uint32_t count = 0;
    s.best = kNone;
    s.any_critical = 0;
    for (uint32_t i = 0; i < TRKAPP_ALERT_SLOTS; ++i) {
        const Slot& x = s.slot[i];
        if ((by_request ? x.requested : x.active) == 0) continue;
        ++count;
        if (x.critical != 0) s.any_critical = 1;
        // The strict comparison leaves a tie with the lower slot: priorities 5, 9 and 9 choose
        // slot 1.
        if (s.best == kNone || x.priority > s.slot[s.best].priority) s.best = i;
    }
    return count;
}

// Sets the two phase marks as a pair and starts the slot's timer with the matching time, so
// changed times apply from the next phase.
void StartPhase(uint32_t i, bool on) {
    Slot& x = s.slot[i];
    x.on_phase = on ? 1 : 0;
    x.off_phase = on ? 0 : 1;
    OS_TimerStart(x.timer, on ? s.on_ms : s.off_ms);
}

// Runs in the PERS task when a slot's phase ends and compares what is raised with what is wanted.
// It asks for a change through a tone message instead of changing the active mark itself.
void SlotStep(void* payload) {
    uint32_t i = 0;
    std::memcpy(&i, payload, sizeof i);
    if (i >= TRKAPP_ALERT_SLOTS) return;
    Slot& x = s.slot[i];
    x.on_phase = 0;
    x.off_phase = 0;
    // Raised but not acknowledged: begin the off phase and ask for the end of the alert.
    if (x.active != 0 && x.acknowledged == 0) {
        StartPhase(i, false);
        PostAlertTone(x.node, x.sub_address, 1, i);
        return;
    }
    // Raised and acknowledged agree, so nothing is left to do.
    if (x.active != 0) return;
    // Neither raised nor wanted: the next refusal may be answered again.
    if (x.acknowledged == 0) {
        s.refused_pending = 0;
    } else if (x.answered == 0 && API_IsVoiceSessionSlotFree() != 0) {
        // Wanted but not raised, for example when a new request came during the off phase: ask for
        // the alert again and time another on phase.
        StartPhase(i, true);
        PostAlertTone(x.node, x.sub_address, 0, i);
    }
}

// The argument is the slot index; it is copied into the call message so that the slot state is
// only touched in the PERS task.
void SlotTimerExpired(uint32_t* arg) {
    auto* p = static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_PERS, &SlotStep, sizeof(uint32_t)));
    *p = *arg;
    OS_SendCallMsg(OS_TASK_PERS);
}

uint8_t RequesterMark(uint8_t node) { return node == OS_GetLocalNodeId() ? 0 : 1; }

// Raising with no particular slot makes the selection choose again, including slots that are
// requested but not yet active.
void ReevaluateStep(void*) { TRKAPP_RaiseAlert(kNone, 0, 0); }
// The binding started: a provider without slot 18 has nothing to hear.
void ProviderStartStep(void*) {
    const uint32_t word = 1;
    TRKAPP_CallRequestOp18(&word);
}

// ---- alert channels

void ChannelTimerExpired(uint32_t* arg) { TRKAPP_PostAlertStep(*arg); }

// Does nothing for a channel that is already inactive, so repeated stops do not switch the
// indicator off twice.
void StopChannel(uint32_t n) {
    Channel& ch = c.ch[n];
    if (ch.active == 0) return;
    ch.active = 0;
    OS_TimerStop(ch.pattern_timer);
    OS_TimerStop(ch.period_timer);
    TRKAPP_Indicate25Off(static_cast<uint8_t>(n));
    ch.indicator = 0;
    // n ^ 1 is the other channel, which relies on there being exactly two. The shared flag is set
    // only once both have stopped.
    if (c.ch[n ^ 1u].active == 0) c.flags |= kNothingActive;
}

void StopBoth() {
    StopChannel(0);
    StopChannel(1);
}

// Switches the indicator on and starts the first interval; the pattern step calls it again at the
// end of a list, which makes the pattern repeat.
void StartPattern(uint32_t n) {
    Channel& ch = c.ch[n];
    TRKAPP_Indicate25On(static_cast<uint8_t>(n));
    ch.indicator = 1;
    // Cleared before the kind is examined, so that the early return for a steady indicator leaves
    // no old pattern behind.
    ch.position = kNoPosition;
    ch.pattern = nullptr;
    uint32_t first = 0;
    // Short mode overrides the channel's own kind, even kind 0, which would otherwise stay steady.
    if ((c.flags & kShortMode) != 0) {
        ch.pattern = kShortPattern;
        first = kShortFirstStepMs;
    } else if (ch.kind == 0) {
        return;  // the indicator stays on, no pattern timer
    } else {
        // Kind 1 takes the short list and other non-zero kinds take the long one.
        ch.pattern = ch.kind == 1 ? kShortPattern : kLongPattern;
        first = ch.pattern[0];
    }
    ch.position = 0;
    OS_TimerStart(ch.pattern_timer, first);
}

void StartChannel(uint32_t n) {
    Channel& ch = c.ch[n];
    // Must be set before the period step below, which would otherwise stop the channel instead of
    // starting its pattern.
    ch.repeat_pending = 1;
    ch.active = 1;
    if (ch.delay_s != 0) {
        OS_TimerStart(ch.period_timer, ch.delay_s * 1000u);
    } else {
        TRKAPP_AlertChannelPeriodStep(n);
    }
}

// ---- call-back

void CallBackSubmit();
void CallBackTimerExpired();

void CallBackRetry(uint32_t ms) {
    // The retry timer is created with the first retry.
    if (g_callback->timer == nullptr) g_callback->timer = OS_TimerCreateCall(&CallBackTimerExpired);
    // A retry already waiting keeps its time, so a second failure report neither shortens nor
    // extends it.
    if (!OS_TimerIsRunning(g_callback->timer)) OS_TimerStart(g_callback->timer, ms);
}

void CallBackStep(void*) {
    // A successful result may have ended the sequence between the timer's expiry and this step.
    if (g_callback->running == 0) return;
    if (g_callback->counter <= kCallBackLastCount) {
        ++g_callback->counter;
        CallBackSubmit();
    }
}

void CallBackTimerExpired() { OS_PostCall(OS_TASK_PERS, &CallBackStep); }

// A request that is not accepted is retried after 2 s. For an accepted one, TRKAPP_CallBackResult
// receives the outcome and decides on a retry.
void CallBackSubmit() {
    if (TRKAPP_RequestCallBack(&g_callback->request, &TRKAPP_CallBackResult) != TRKAPP_REQ_ACCEPTED) {
        CallBackRetry(kCallBackRetryMs);
    }
}

// ---- indications

uint8_t ModeOfType(uint32_t type) {
    if (type == 2 || type == 3) return 1;
    if (type == 4) return 2;
    return 0;
}

// Swaps the two low bits for the system notice and drops the rest: 1 becomes 2, 2 becomes 1, and 3
// stays 3.
uint32_t Exchanged(uint32_t mask) { return ((mask & 1u) << 1) | ((mask & 2u) >> 1); }

// Only types 2 and 3 can be switched; type 4 keeps its mode 2 and other types keep mode 0.
bool ModeSwitchable() { return ind.type == 2 || ind.type == 3; }

// Always returns false so that callers can return it directly; a non-zero quiet value suppresses
// the message.
bool ModeRefused(uint8_t quiet) {
    if (quiet == 0) PERS_SendMsg1C4A(2);
    return false;
}

void PostMode(uint16_t number) {
    struct {
        OS_Message header;
    } m{};
    static_assert(sizeof m == 8);
    m.header = OS_Message{sizeof m, number, OS_MSG_KIND_QUEUED};
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

void CallSlot15() {
    const uint8_t mode = ind.mode;
    TRKAPP_CallRequestOp15(&mode);
}

}  // namespace

extern "C" {

// ======== alert slots

void TRKAPP_InitAlertSlots(void) {
    for (uint32_t i = 0; i < TRKAPP_ALERT_SLOTS; ++i) {
        // The timer is saved across the clearing, otherwise each initialisation would lose the old
        // timer and create another.
        OS_Timer* timer = s.slot[i].timer;
        s.slot[i] = Slot{};
        s.slot[i].timer = timer;
    }
    for (uint32_t i = 0; i < TRKAPP_ALERT_SLOTS; ++i) {
        Slot& x = s.slot[i];
        x.critical = ReadDb1Required(kCfgCritical, i) != 0 ? 1 : 0;
        x.priority = static_cast<uint16_t>(ReadDb1Required(kCfgPriority, i));
        x.audio = PERS_ReadChannelLink(static_cast<uint16_t>(i));
        if (x.timer == nullptr) x.timer = OS_TimerCreateWithArg(&SlotTimerExpired, i);
    }
    s.current = kNone;
    s.best = kNone;
    s.raised = 0;
    s.any_critical = 0;
    s.refused_pending = 0;
    s.suppress = 0;
    s.on_ms = kTimeBaseMs;
    s.off_ms = kTimeBaseMs;
    s.slot1_marks[0] = s.slot1_marks[1] = 0;
    // Announces that there is no target, so the receivers do not keep a slot from before the
    // initialisation.
    PostAlertTarget(kNone);
    PERS_SendMsg1CCB(kNone, 0);
}

void TRKAPP_HandleAlertRequest(const OS_Message* msg) {
    // The last byte read below is at offset 25, so 26 bytes are the least that can be handled.
    if (msg->length < 26) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    const uint8_t node = m[8];
    const uint8_t sub = m[9];
    const uint32_t kind = be::Get32(m + 12);
    const uint8_t on = m[16];
    const uint32_t slot = be::Get32(m + 20);
    const uint8_t flag = m[25];
    switch (kind) {
        case kRequestGate:
            s.gate = on;
            // The new gate value is answered to the own node, not to the node that sent the
            // request.
            Answer(OS_GetLocalNodeId(), OS_GetLocalSubAddress(), slot, 0, 0, s.gate);
            return;
        case kRequestSlot:
            // The slot word comes from another node: only 0..2 name a slot.
            if (slot >= TRKAPP_ALERT_SLOTS) {
                SYSERR_Report(on != 0 ? kErrAcknowledgeSlot : kErrReleaseSlot, SYSERR_HERE(), slot, kind);
                return;
            }
            if (on == 0) {
                // The requester is stored first, because the release uses the stored node to
                // choose slot 1's mark and the clear answers to that address.
                TRKAPP_SetAlertRequest(slot, 0, node, sub, flag);
                // A slot parked during transmission must not be raised later, after its request
                // has been withdrawn.
                if (TRKAPP_GetAlertPendingSlot() == slot) TRKAPP_SetAlertPendingSlot(kNone);
                TRKAPP_ReleaseAlert(slot);
                return;
            }
            // The refusal comes before the request is stored, so the slot keeps its previous
            // requester and state.
            if (s.gate != 0 && ReadDb1Required(kCfgAllowed, slot) == 0) {
                Answer(node, sub, slot, 1, 1, 1);
                return;
            }
            TRKAPP_SetAlertRequest(slot, 1, node, sub, flag);
            // While transmitting with no alert active, no progress mark and no slot requested in
            // the list layer, the slot is only parked as pending. In other cases it is
            // acknowledged at once.
            if (TRKAPP_IsTransmitting() && !TRKAPP_IsAlertActive() && !TRKAPP_IsProgressAlertMarkSet() &&
                TRKAPP_ListHasRequestedSlot() == 0) {
                TRKAPP_SetAlertPendingSlot(slot);
            } else {
                TRKAPP_AcknowledgeAlert(slot);
            }
            return;
        case kRequestSound:
            if (TRKAPP_IsOption18900()) return;
            if (on != 0) {
                // The pause follows the request only during a call; in phase 0 just indication 11
                // changes.
                if (TRKAPP_GetCallPhase() != 0) TRKAPP_SetPause(1);
                TRKAPP_Indicate11On();
            } else {
                if (TRKAPP_GetCallPhase() != 0) TRKAPP_SetPause(0);
                TRKAPP_Indicate11Off();
            }
            return;
        default:
            return;
    }
}

void TRKAPP_SetAlertRequest(uint32_t slot, uint8_t on, uint8_t node, uint8_t subAddress, uint8_t flag) {
    if (slot >= TRKAPP_ALERT_SLOTS) return;
    Slot& x = s.slot[slot];
    x.requested = on;
    x.node = node;
    x.sub_address = subAddress;
    x.flag = flag;
}

bool TRKAPP_IsAlertActive(void) {
    for (const Slot& x : s.slot) {
        if (x.active != 0) return true;
    }
    return false;
}

// Returns the number of active slots, not the slot itself; the chosen index is left in s.best.
uint32_t TRKAPP_SelectBestAlert(void) { return Select(false); }

// Marks the slot active, selects again and directs audio and target to the winner. It can also be
// called without a particular slot, just to apply the current selection again.
void TRKAPP_RaiseAlert(uint32_t slot, uint8_t node, uint8_t subAddress) {
    if (slot > kNone) slot = kNone;
    if (TRKAPP_HasCallAttributeBit0()) {
        const TRKAPP_OptionsRecord* o = TRKAPP_GetOptionsRecord();
        const bool cap4 = o != nullptr && (o->capabilities & 0x10u) != 0;
        // With call attribute bit 0 set, slot 0 is dropped without an answer; capability bit 0x10
        // drops the other slots as well.
        if (slot == 0 || cap4) return;
    }
    if (!AlertsAllowed() || TRKAPP_IsRunning() == 0) {
        // Only the first refusal is answered. Marking the slot answered also stops SlotStep from
        // asking again on each timer expiry.
        if (s.refused_pending == 0) {
            Answer(node, subAddress, slot, 1, 1, 1);
            if (slot < TRKAPP_ALERT_SLOTS) s.slot[slot].answered = 1;
            s.refused_pending = 1;
        }
        return;
    }
    if (slot < TRKAPP_ALERT_SLOTS) {
        s.slot[slot].active = 1;
        s.slot[slot].node = node;
        s.slot[slot].sub_address = subAddress;
    }
    // When no slot is active this counts the requested ones, so a re-evaluation can still find a
    // candidate. Past this line s.best is a valid index.
    if (Select(true) == 0) return;
    const uint32_t phase = TRKAPP_GetCallPhase();
    // This tests the slot as passed in, before "any" is replaced by the best one, so a plain
    // re-evaluation does not pause in phase 1.
    if (phase == 1 && (slot == 1 || slot == 2)) {
        TRKAPP_SetPause(1);
        StopBoth();
    }
    if (phase == 3 || phase == 4) {
        StopBoth();
        TRKAPP_SetPause(1);
    }
    if (slot == kNone) slot = s.best;
    const Slot& x = s.slot[slot];
    if (x.critical != 0 && s.raised == 0) {
        TRKAPP_Indicate12On();
        s.raised = 1;
    }
    // A slot of lower priority stays active but does not take over audio or target. It gets its
    // turn when TRKAPP_ClearAlert selects again during call phases 2 to 4.
    if (slot == s.best) {
        BT_RequestHeadsetAudio(x.audio);
        SetTarget(slot, x.audio);
        CallSlot18(0);
        // Slot 2 works without CP mode, which is why the clear path stops that mode when slot 2 is
        // the best remaining.
        if (s.best != 2) PERS_EngageCpMode();
    }
    // The requesters of slots 1 and 2 are told of the raise even when another slot won the
    // selection; slot 0 gets no such answer.
    if (slot == 1 || slot == 2) Answer(x.node, x.sub_address, slot, 0, 0, 2);
}

void TRKAPP_AcknowledgeAlert(uint32_t slot) {
    if (slot >= TRKAPP_ALERT_SLOTS) {
        SYSERR_Report(kErrAcknowledgeSlot, SYSERR_HERE(), slot, 0);
        return;
    }
    Slot& x = s.slot[slot];
    // For headset audio a non-zero result ends the call here, before any mark is changed.
    if (x.audio == kAudioHeadset && BT_PostIdleRequest() != 0) return;
    if (slot == 1) s.slot1_marks[RequesterMark(x.node)] = 1;
    x.acknowledged = 1;
    // Raises directly only when the slot is idle. If a phase is still running, the acknowledged
    // mark alone is left for SlotStep to act on when that phase ends.
    if (x.on_phase == 0 && x.off_phase == 0 && x.active == 0) {
        StartPhase(slot, true);
        TRKAPP_RaiseAlert(slot, x.node, x.sub_address);
    }
}

void TRKAPP_ReleaseAlert(uint32_t slot) {
    if (slot >= TRKAPP_ALERT_SLOTS) {
        SYSERR_Report(kErrReleaseSlot, SYSERR_HERE(), slot, 0);
        return;
    }
    Slot& x = s.slot[slot];
    if (slot == 1) {
        const uint8_t mark = RequesterMark(x.node);
        s.slot1_marks[mark] = 0;
        // Slot 1 stays up while its other requester still wants it. If the own node and another
        // node both asked, the first release clears only its own mark, and the second one ends the
        // alert.
        if (s.slot1_marks[mark ^ 1u] != 0) return;
    }
    // Cleared before the off phase starts, so SlotStep does not ask for the alert again at its
    // end.
    x.acknowledged = 0;
    if (x.off_phase == 0) StartPhase(slot, false);
    TRKAPP_ClearAlert(slot);
}

// A slot number outside the range clears all slots. The selection is then repeated over the active
// slots to decide whether another alert takes over.
void TRKAPP_ClearAlert(uint32_t slot) {
    bool was_active[TRKAPP_ALERT_SLOTS]{};
    for (uint32_t i = 0; i < TRKAPP_ALERT_SLOTS; ++i) {
        if (slot < TRKAPP_ALERT_SLOTS && i != slot) continue;
        // Remembered before the mark is cleared, because the closing answers go only to slots that
        // really were active.
        was_active[i] = s.slot[i].active != 0;
        s.slot[i].active = 0;
        s.slot[i].answered = 0;
    }
    const uint32_t count = Select(false);
    if (count == 0) {
        bool any = false;
        for (bool b : was_active) any = any || b;
        if (any) {
            // Reached only when the last active alert has gone: the target is withdrawn and each
            // slot cleared by this call gets the closing answer 3.
            SetTarget(kNone, 0);
            TRKAPP_ClearProgressAlertMark();
            for (uint32_t i = 0; i < TRKAPP_ALERT_SLOTS; ++i) {
                if (was_active[i]) Answer(s.slot[i].node, s.slot[i].sub_address, i, 0, 0, 3);
            }
        }
    }
    // Indication 12 stays on while a critical alert remains active, even if the one just cleared
    // was critical too.
    if (s.any_critical == 0 && s.raised != 0) {
        TRKAPP_Indicate12Off();
        s.raised = 0;
    }
    const uint32_t phase = TRKAPP_GetCallPhase();
    if (phase >= 2 && phase <= 4) {
        if (count != 0) {
            TRKAPP_SetPause(1);
            // Another alert is still active, so the target and its audio move on to it and the
            // call stays paused.
            SetTarget(s.best, s.slot[s.best].audio);
            if (s.best == 2) PERS_PostCpModeStop();
            return;
        }
        const bool individual = IndividualAlertApplies();
        // Holds back new alerts for the rest of this state; TRKAPP_ClearAlertSuppress or an
        // initialisation lifts it.
        if (individual && phase == 4) s.suppress = 1;
        s.refused_pending = 0;
        if (individual) {
            if (phase != 3) TRKAPP_SetPause(0);
        } else {
            TRKAPP_SetPause(1);
            // Tells the provider that the alert is cleared, but only while the application is
            // running.
            if (TRKAPP_IsRunning() != 0) CallSlot18(1);
        }
        PERS_PostCpModeStop();
        return;
    }
    if (count == 0 || s.best == 2) PERS_PostCpModeStop();
}

// Turns three bytes into phase times: the record {2, 1, 1} gives on = 2 * 80 + 30 + 200 = 390 ms
// and off = 80 + 30 = 110 ms. A phase already running keeps its old time.
void TRKAPP_PostAlertTiming(const uint8_t* record) {
    s.on_ms = record[0] * kTimeStepMs + kTimeBaseMs + (record[2] != 0 ? kLongOnExtraMs : 0);
    s.off_ms = record[1] * kTimeStepMs + kTimeBaseMs;
}

void TRKAPP_RaiseAlertSlot(uint32_t slot, uint32_t node) {
    // A slot raised again (transmit end) keeps the requester it stored.
    if (slot < TRKAPP_ALERT_SLOTS && node == 0) {
        TRKAPP_RaiseAlert(slot, s.slot[slot].node, s.slot[slot].sub_address);
        return;
    }
    TRKAPP_RaiseAlert(slot, static_cast<uint8_t>(node), 0);
}

void TRKAPP_ClearAlertSlot(uint32_t slot) { TRKAPP_ClearAlert(slot); }

bool TRKAPP_IsAlertSlotActive(uint32_t slot) { return slot < TRKAPP_ALERT_SLOTS && s.slot[slot].active != 0; }

bool TRKAPP_IsAnyAlertSlotActive(void) { return TRKAPP_IsAlertActive(); }

void TRKAPP_ClearAllAlertSlots(void) { TRKAPP_ClearAlert(kNone); }

void TRKAPP_RaiseAlertSlotsAny(uint32_t node, uint32_t subAddress) {
    TRKAPP_RaiseAlert(kNone, static_cast<uint8_t>(node), static_cast<uint8_t>(subAddress));
}

// Defers the work to the PERS task instead of doing it in the caller's context.
void TRKAPP_PostAlertReevaluation(void) { OS_PostCall(OS_TASK_PERS, &ReevaluateStep); }

void TRKAPP_ClearAlertSuppress(void) { s.suppress = 0; }

// Only the announced target is withdrawn; the slots stay active and can be selected again.
void TRKAPP_WithdrawAlertTarget(void) { SetTarget(kNone, 0); }

void TRKAPP_PostAlertProviderStart(void) { OS_PostCall(OS_TASK_PERS, &ProviderStartStep); }

// Asks again for the best active alert on behalf of its stored requester; without an active slot
// nothing is sent.
void TRKAPP_OnAlertTrunkingEvent(void) {
    if (Select(false) == 0) return;
    const Slot& x = s.slot[s.best];
    PostAlertTone(x.node, x.sub_address, 0, s.best);
}

// The terminal's bit acts on slot 1. A set bit is passed on only while that slot is not yet
// acknowledged, whereas a cleared bit is always passed on as an end.
void TRKAPP_OnTerminalAlertBit(uint8_t bit0) {
    if (bit0 != 0) {
        if (s.slot[1].acknowledged == 0) PostAlertTone(kTerminalAlertNode, 0, 0, 1);
    } else {
        PostAlertTone(kTerminalAlertNode, 0, 1, 1);
    }
}

uint32_t TRKAPP_GetCurrentAlertSlot(void) { return s.current; }

// ======== alert channels

void TRKAPP_InitAlertChannels(void) {
    for (uint32_t n = 0; n < TRKAPP_ALERT_CHANNELS; ++n) {
        Channel& ch = c.ch[n];
        if (ch.pattern_timer == nullptr) {
            // Each timer gets its own step number: 2 and 3 for channel 0's period and pattern, 4
            // and 5 for channel 1's.
            ch.period_timer = OS_TimerCreateWithArg(&ChannelTimerExpired, 2 + 2 * n);
            ch.pattern_timer = OS_TimerCreateWithArg(&ChannelTimerExpired, 3 + 2 * n);
        }
        if (ch.active != 0) {
            OS_TimerStop(ch.pattern_timer);
            OS_TimerStop(ch.period_timer);
        }
        ch.active = 0;
        ch.indicator = 0;
        ch.repeat_pending = 0;
        ch.position = kNoPosition;
        ch.pattern = nullptr;
        ch.delay_s = g_channel_config[n].delay_s;
        ch.period_s = g_channel_config[n].period_s;
        ch.kind = g_channel_config[n].kind;
    }
    // Assigning the whole word also drops short mode, hold and enable from before; the lines below
    // set again what the configuration asks for.
    c.flags = kNothingActive | kInitialised;
    if (ReadDb1(kCfgHeldStops) != 0) c.flags |= kHeldStops;
    // The enable switch survives restarts in settings item 53 when the
    // configuration keeps it; otherwise the channels start enabled.
    if (ReadDb1(kCfgSaveSwitch) == 0 || NV_ReadItem53() != 0) c.flags |= kEnabled;
}

// From here on channels cannot be started until the next initialisation; a running channel is not
// stopped by this.
void TRKAPP_ClearAlertChannelsInitialised(void) { c.flags &= ~kInitialised; }

void TRKAPP_StartAlertChannels(uint8_t shortMode, uint32_t which) {
    constexpr uint32_t kReady = kInitialised | kEnabled;
    if ((c.flags & kReady) != kReady) return;
    if (shortMode != 0) {
        c.flags |= kShortMode;
    } else {
        c.flags &= ~kShortMode;
    }
    // Cleared before the starts, because a channel without delay runs its period step immediately
    // and that step returns while this flag is set.
    c.flags &= ~kNothingActive;
    // 1 selects channel 0 and 2 selects channel 1; other values start both.
    if (which == 1) {
        StartChannel(0);
    } else if (which == 2) {
        StartChannel(1);
    } else {
        StartChannel(0);
        StartChannel(1);
    }
}

void TRKAPP_StopAlertChannels(void) { StopBoth(); }

void TRKAPP_SetAlertChannelsEnabled(uint8_t on) {
    if (on != 0 && (c.flags & kInitialised) != 0) {
        c.flags |= kEnabled;
        StopBoth();
        // The enabled state is stored only when the configuration keeps the switch. The disabled
        // state below is always stored, but initialisation ignores it unless that parameter is
        // set.
        if (ReadDb1(kCfgSaveSwitch) != 0) NV_SaveItem53(1);
        PERS_PostSystemNotice(0, 0, 0, 1);
        return;
    }
    StopBoth();
    c.flags &= ~kEnabled;
    NV_SaveItem53(0);
    PERS_PostSystemNotice(0, 1, 0, 1);
}

void TRKAPP_ToggleAlertChannelsEnable(void) { TRKAPP_SetAlertChannelsEnabled((c.flags & kEnabled) != 0 ? 0 : 1); }

void TRKAPP_SetAlertChannelsHeld(uint8_t on) {
    if (on != 0) {
        c.flags |= kHeld;
        // Without the kHeldStops setting the hold is merely recorded and running channels
        // continue.
        if ((c.flags & kHeldStops) != 0) StopBoth();
    } else {
        c.flags &= ~kHeld;
    }
}

void TRKAPP_SetAlertChannelsHold(uint8_t flag) { TRKAPP_SetAlertChannelsHeld(flag); }

bool TRKAPP_IsAlertChannelActive(void) { return c.ch[0].active != 0 || c.ch[1].active != 0; }

// Runs once to begin the pattern and once more to end it. With a delay of 2 s and a period of 10 s
// the pattern starts at 2 s and the channel stops at 12 s; a period of 0 leaves it running until
// it is stopped.
void TRKAPP_AlertChannelPeriodStep(uint32_t channel) {
    if (channel >= TRKAPP_ALERT_CHANNELS || (c.flags & kNothingActive) != 0) return;
    Channel& ch = c.ch[channel];
    constexpr uint32_t kHeldAndStopping = kHeldStops | kHeld;
    if (ch.repeat_pending == 0 || (c.flags & kHeldAndStopping) == kHeldAndStopping) {
        StopChannel(channel);
        return;
    }
    ch.repeat_pending = 0;
    if (ch.period_s != 0) OS_TimerStart(ch.period_timer, ch.period_s * 1000u);
    StartPattern(channel);
}

void TRKAPP_AlertChannelPatternStep(uint32_t channel) {
    if (channel >= TRKAPP_ALERT_CHANNELS || (c.flags & kNothingActive) != 0) return;
    Channel& ch = c.ch[channel];
    // An expiry already on its way when this channel was stopped can still arrive while the other
    // channel is running.
    if (ch.active == 0) return;
    if (ch.indicator != 0) {
        TRKAPP_Indicate25Off(static_cast<uint8_t>(channel));
        ch.indicator = 0;
    } else {
        TRKAPP_Indicate25On(static_cast<uint8_t>(channel));
        ch.indicator = 1;
    }
    if (ch.position == kNoPosition || ch.pattern == nullptr) return;
    ++ch.position;
    // The 0 ends the list and restarts it. With 300, 300, 0 the indicator goes on at 0 ms, off at
    // 300 ms and on again at 600 ms, where the list begins anew.
    if (ch.pattern[ch.position] == 0) {
        StartPattern(channel);
        return;
    }
    OS_TimerStart(ch.pattern_timer, ch.pattern[ch.position]);
}

// ======== call-back sequence

void TRKAPP_InitCallBack(void) {
    if (g_callback->timer != nullptr) OS_TimerStop(g_callback->timer);
    g_callback->available = 0;
    g_callback->running = 0;
    g_callback->counter = 0;
    g_callback->text[0] = '\0';
    const char* dial = TRKAPP_GetCallBackDialString();
    // The bounded length check accepts at most 35 characters and does not read further than 36.
    if (dial == nullptr || dial[0] == '\0' || strnlen(dial, kDialStringMax) >= kDialStringMax) return;
    std::memset(static_cast<void*>(&g_callback->request), 0, sizeof g_callback->request);
    const TRKAPP_DialResult r = TRKAPP_ParseDial(dial, 1, &g_callback->request);
    if (r.status == TRKAPP_VERDICT_REQUEST && g_callback->request.type == kCallBackKind) {
        g_callback->available = 1;
        UTIL_StrCopyBounded(g_callback->text, dial, sizeof g_callback->text);
    }
}

void TRKAPP_StartCallBack(void) {
    // A sequence already running is left alone, so a second start does not reset its retry count.
    if (g_callback->available == 0 || g_callback->running != 0) return;
    g_callback->running = 1;
    g_callback->counter = 0;
    CallBackSubmit();
}

void TRKAPP_StartCallBackSequence(void) { TRKAPP_StartCallBack(); }

// Result 0 ends the sequence. Result 3 waits 10 s before the next try and results 1, 2 and 4 wait
// 2 s; other results change nothing.
void TRKAPP_CallBackResult(uint32_t result) {
    switch (result) {
        case 0:
            g_callback->running = 0;
            g_callback->counter = 0;
            if (g_callback->timer != nullptr) OS_TimerStop(g_callback->timer);
            return;
        case 3:
            CallBackRetry(kCallBackBusyRetryMs);
            return;
        case 1:
        case 2:
        case 4:
            CallBackRetry(kCallBackRetryMs);
            return;
        default:
            return;
    }
}

// ======== indication bits and mode

void TRKAPP_InitIndicationMode(void) {
    ind.type = static_cast<uint8_t>(ReadDb1(kCfgIndicationType));
    ind.mode = ModeOfType(ind.type);
    ind.follow = 0;
}

void TRKAPP_SetIndicationBits(uint32_t source, uint32_t mask) {
    const uint8_t op[2] = {1, static_cast<uint8_t>(mask)};
    TRKAPP_CallRequestOp14(op);
    ind.bits |= mask;
    PERS_PostSystemNotice(5, 0, static_cast<uint8_t>(Exchanged(mask)), static_cast<uint8_t>(source));
    // Bit value 2 and mode 1 do not stay on together, so the mode is switched off quietly.
    if (ind.mode == 1 && (mask & 2u) != 0) {
        TRKAPP_IndicationModeOff(1);
        // Must come after the switch-off, which clears this mark itself; set earlier, the mode
        // would not come back when the bit is cleared.
        ind.follow = 1;
    }
}

void TRKAPP_ClearIndicationBits(uint32_t source, uint32_t mask) {
    const uint8_t op[2] = {0, static_cast<uint8_t>(mask)};
    TRKAPP_CallRequestOp14(op);
    ind.bits &= ~mask;
    PERS_PostSystemNotice(5, 1, static_cast<uint8_t>(Exchanged(mask)), static_cast<uint8_t>(source));
    if (ind.follow != 0 && (mask & 2u) != 0) {
        // The mark is used up before the mode is switched on, so one cleared bit restores the mode
        // only once.
        ind.follow = 0;
        TRKAPP_IndicationModeOn(1);
    }
}

void TRKAPP_SetIndicationBit2(uint32_t on, uint32_t source) {
    if (on != 0) {
        TRKAPP_SetIndicationBits(source, 2);
    } else {
        TRKAPP_ClearIndicationBits(source, 2);
    }
}

uint32_t TRKAPP_GetIndicationBit2(void) { return ind.bits >> 1 & 1u; }

void TRKAPP_SetIndicationMask(uint32_t mask, uint8_t on) {
    if (on != 0) {
        TRKAPP_SetIndicationBits(0, mask);
    } else {
        TRKAPP_ClearIndicationBits(0, mask);
    }
}

bool TRKAPP_IsAnyIndicationBitSet(void) { return (ind.bits & 3u) != 0; }

uint32_t TRKAPP_GetIndicationBits(void) { return ind.bits; }

bool TRKAPP_IndicationModeOn(uint8_t quiet) {
    // Apart from the type, bit 0 of the first mode byte can block switching on; switching off is
    // not blocked by it.
    if (!ModeSwitchable() || (ind.mode_bits[0] & 1u) != 0) return ModeRefused(quiet);
    ind.mode = 1;
    CallSlot15();
    PostMode(kMsgModeOn);
    PERS_PostSystemNotice(16, 0, 0, quiet == 0 ? 1 : 0);
    return true;
}

bool TRKAPP_IndicationModeOff(uint8_t quiet) {
    if (!ModeSwitchable()) return ModeRefused(quiet);
    ind.mode = 0;
    CallSlot15();
    PostMode(kMsgModeOff);
    PERS_PostSystemNotice(16, 1, 0, quiet == 0 ? 1 : 0);
    // An explicit switch-off cancels a pending restore, so clearing bit value 2 later does not
    // bring the mode back.
    ind.follow = 0;
    return true;
}

uint8_t TRKAPP_GetIndicationMode(void) { return ind.mode; }

uint8_t TRKAPP_IsIndicationModeOn(void) { return ind.mode == 1 ? 1 : 0; }

bool TRKAPP_SetIndicationModeOn(uint8_t on) {
    if (on == 0) return TRKAPP_IndicationModeOff(0);
    if (!TRKAPP_IndicationModeOn(0)) return false;
    // The mode is on by request: clearing mask 2 below must not switch it
    // on a second time.
    ind.follow = 0;
    // The two bits are cleared in separate calls, so each one that was set gets its own provider
    // operation and notice.
    if ((ind.bits & 1u) != 0) TRKAPP_ClearIndicationBits(0, 1);
    if ((ind.bits & 2u) != 0) TRKAPP_ClearIndicationBits(0, 2);
    return true;
}

void TRKAPP_RequestIndicationMode(uint8_t on) { TRKAPP_SetIndicationModeOn(on); }

void TRKAPP_SwitchIndicationMode(uint8_t a, uint8_t b) {
    // 0x2813: +12 the wanted mode, +13 quiet.
    if (a != 0) {
        if (TRKAPP_IndicationModeOn(b)) {
            ind.follow = 0;
            if ((ind.bits & 1u) != 0) TRKAPP_ClearIndicationBits(0, 1);
            if ((ind.bits & 2u) != 0) TRKAPP_ClearIndicationBits(0, 2);
        }
    } else {
        TRKAPP_IndicationModeOff(b);
    }
}

void TRKAPP_SetIndicationModeBits(uint8_t a, uint8_t b, uint8_t c8) {
    ind.mode_bits[0] = a;
    ind.mode_bits[1] = b;
    ind.mode_bits[2] = c8;
    TRKAPP_CallRequestOp16(ind.mode_bits);
}

uint8_t TRKAPP_GetIndicationModeBits(void) {
    // Packs bit 0 of each byte into one value: the bytes 1, 0, 1 give 5.
    return static_cast<uint8_t>((ind.mode_bits[0] & 1u) | (ind.mode_bits[1] & 1u) << 1 | (ind.mode_bits[2] & 1u) << 2);
}

// ======== tests

void TRKAPP_GetAlertSlotForTest(uint32_t slot, TRKAPP_AlertSlotView* out) {
    const Slot& x = s.slot[slot % TRKAPP_ALERT_SLOTS];
    *out = TRKAPP_AlertSlotView{x.active, x.requested,  x.critical, x.acknowledged, x.on_phase,
                                x.off_phase, x.answered, x.node,     x.sub_address,  x.priority,
                                x.audio};
}

uint32_t TRKAPP_GetAlertTimesForTest(uint32_t* offMs) {
    *offMs = s.off_ms;
    return s.on_ms;
}

uint32_t TRKAPP_GetAlertChannelFlagsForTest(void) { return c.flags; }

uint8_t TRKAPP_GetAlertIndicatorForTest(uint32_t channel) { return c.ch[channel % 2].indicator; }

uint32_t TRKAPP_GetCallBackAttemptsForTest(uint8_t* running) {
    *running = g_callback->running;
    return g_callback->counter;
}

void TRKAPP_SetAlertChannelConfigForTest(uint32_t channel, uint32_t delayS, uint32_t periodS, uint32_t kind) {
    // Takes effect at the next TRKAPP_InitAlertChannels, which copies these values into the
    // channels.
    g_channel_config[channel % 2] = ChannelConfig{delayS, periodS, kind};
}

uint32_t TRKAPP_GetCallBackRetryMsForTest(void) {
    if (g_callback->timer == nullptr || !OS_TimerIsRunning(g_callback->timer)) return 0;
    return OS_TimerRemainingMs(g_callback->timer);
}

void TRKAPP_SetCallBackRequestForTest(const TRKAPP_CallRequest* request) {
    // Initialising first stops a waiting retry and clears the counters; the request is then put in
    // place directly, without parsing a dial string.
    TRKAPP_InitCallBack();
    g_callback->request = *request;
    g_callback->available = 1;
}

void TRKAPP_AlertsResetForTest(void) {
    // A test boot starts a new heap: timers and blocks are forgotten.
    s = Slots{};
    s.current = kNone;
    s.best = kNone;
    s.on_ms = s.off_ms = kTimeBaseMs;
    c = Channels{};
    c.flags = kNothingActive;
    for (ChannelConfig& x : g_channel_config) x = ChannelConfig{};
    std::memset(static_cast<void*>(g_callback), 0, sizeof(CallBack));
    ind = Indication{};
}
}
