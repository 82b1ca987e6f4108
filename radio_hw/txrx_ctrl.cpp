// The transceiver controller.
#include "radio_hw/txrx_ctrl.h"

#include "radio_hw/rf_control.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/os_defer.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Kinds 0 to 3 double as handler slots, so one bound checks both a mode kind and an index into the
// handler table.
constexpr uint32_t kSlots = 4;
// Lies outside the event columns 0 to 8, so a stored 10 means that no event is being handled.
constexpr uint32_t kNoEvent = 10;
constexpr uint32_t F = 12;  // not allowed: a fatal stop

// Next state by [state][event].
constexpr uint8_t kNext[10][9] = {
    {1, F, F, F, F, F, F, F, F},  // IDLE
    {F, 2, 9, F, F, F, F, F, F},  // APPLY
    {F, F, F, 3, F, F, F, F, F},  // ENTER
    {F, F, F, F, 4, F, F, F, F},  // ACTIVATE
    {5, F, F, F, F, F, F, F, F},  // ACTIVE
    {F, F, F, F, F, 6, F, F, F},  // DEACTIVATE
    {F, F, F, F, F, F, 7, F, F},  // RELEASE
    {F, F, F, F, F, F, F, 8, F},  // LEAVE
    {F, F, 9, F, F, F, F, F, 1},  // PROCEED
    {F, 0, F, F, F, F, F, F, F},  // POWER_DOWN
};

using Handler = IOTXRX_ProtocolHandler;
using Descriptor = IOTXRX_ModeDescriptor;
using Client = IOTXRX_ModeClient;
typedef void DoneFunction(void);

// Tracks one activation or deactivation of a handler pair across the asynchronous reports that
// complete it. EnterActivate and EnterDeactivate fill it in, IOTXRX_HandlerReport reads it to
// decide whether a report ends the first half or the whole handover, and RunDone then fires the
// completion.
struct Handover {
    uint32_t phase;  // 0 none, 1 activating, 2 deactivating, 3 entering, 4 leaving
    uint32_t slot;
    // True while the second half of a pair still has to be started. The report of the first half
    // clears it, so that the next report completes the handover.
    bool partner_done;
    Descriptor* descriptor;  // while activating
    // The slot whose report ends the deactivation: the partner's when it has a deactivate of its
    // own, otherwise the handler's.
    uint32_t arg_slot;       // while deactivating
    DoneFunction* done;
};

// All controller state. A full change from ACTIVE runs DEACTIVATE, RELEASE, LEAVE, PROCEED, APPLY,
// ENTER, ACTIVATE and back to ACTIVE; from IDLE it starts at APPLY. A switch-off leaves PROCEED
// for POWER_DOWN and ends in IDLE.
struct Controller {
    bool running;
    uint32_t state, previous, last_event = kNoEvent;
    uint32_t type;
    const Client* client;
    Descriptor* descriptor;
    // Client and descriptor of the mode in force. During a change they still name the old mode
    // while client and descriptor belong to the request; EnterActive moves the new pair here.
    const Client* prev_client;
    Descriptor* prev_descriptor;
    IOTXRX_SequenceObject* rx_object;
    IOTXRX_RxRecord rx{0, 0, 10, 0, 0};
    IOTXRX_SequenceObject* tx_object;
    IOTXRX_TxRecord tx{};
    // raw_kind keeps the descriptor's value as given, while kind holds it after ValidKind, which
    // turns an unknown kind into 0.
    uint32_t kind = IOTXRX_KIND_NONE, raw_kind = IOTXRX_KIND_NONE;
    // The requested level, kept apart from what a cap or an override puts into effect, so that the
    // request can be restored later.
    uint32_t level;
    uint32_t value_c, hook_a, hook_b;
    uint32_t cap = 2;
    bool cap_active;
    bool override_on;
    uint32_t override_value;
    // 1 means not locked. The initial 4 stands for no report yet and counts as locked; LockRun
    // drops values above 1, so 4 does not return once a report is in.
    uint32_t rx_lock = 4, tx_lock = 4;
    bool locked = true;
    // transmit time-out
    bool timeout_enabled;
    uint16_t timeout_s, lockout_s;
    OS_Timer* prealert;
    OS_Timer* expiry;
    OS_Timer* lockout;
    // registry
    const Handler* handlers[kSlots];
    // current is set and cleared by handler reports; pending covers the time from ENTER to LEAVE,
    // so a handler can be found before it has reported activation.
    uint32_t current = IOTXRX_SLOT_NONE, pending = IOTXRX_SLOT_NONE;
    Handover hand;
};
Controller g;

void Process(uint32_t event);

// Besides the real slots 0 to 3 there are two aliases: 6 is the current handler, and 7 is the
// current one or, with none current, the pending one. The result is null for an empty slot or
// another number, so callers must check it.
const Handler* Lookup(uint32_t n) {
    if (n < kSlots) return g.handlers[n];
    if (n == 6) return g.current < kSlots ? g.handlers[g.current] : nullptr;
    if (n == 7) {
        const uint32_t s = g.current == IOTXRX_SLOT_NONE ? g.pending : g.current;
        return s < kSlots ? g.handlers[s] : nullptr;
    }
    return nullptr;
}

const Handler* PartnerOf(const Handler* h) { return h != nullptr ? Lookup(h->partner_slot) : nullptr; }

uint32_t ValidKind(uint32_t kind) {
    if (kind < kSlots || kind == IOTXRX_KIND_NONE) return kind;
    SYSERR_Report(IOTXRX_ERR_BAD_KIND, SYSERR_HERE(), kind, 0);
    return 0;
}

// ---- posting events to the "CP task"

struct EventCall {
    uint32_t event;
};
void EventRun(void* payload) { Process(static_cast<const EventCall*>(payload)->event); }
// Moves the event into the CP task's queue, so the state step does not run inside the callback
// that caused it. The event is stored in the message before it is sent.
void PostEvent(uint32_t event) {
    auto* p = static_cast<EventCall*>(OS_AllocCallMsg(OS_TASK_CP, EventRun, sizeof(EventCall)));
    p->event = event;
    OS_SendCallMsg(OS_TASK_CP);
}
void PostActivated() { PostEvent(IOTXRX_EVENT_ACTIVATED); }
void PostDeactivated() { PostEvent(IOTXRX_EVENT_DEACTIVATED); }
void RfDone(const uint32_t*) { PostEvent(IOTXRX_EVENT_RF_DONE); }
// Unlike the other completions this one steps the machine directly, in the context of the client
// that calls it.
void ReleasedDone() { Process(IOTXRX_EVENT_RELEASED); }
void ProceedDeferred(uint32_t) { PostEvent(IOTXRX_EVENT_PROCEED); }
void ForceRxLock(void*) { SYNTH_ForceLockReport(SYNTH_RX); }

// The pointer is cleared before the call, so a repeated report finds nothing to run and cannot
// post the same completion twice.
void RunDone() {
    DoneFunction* done = g.hand.done;
    g.hand.done = nullptr;
    if (done != nullptr) done();
}

// ---- power

uint32_t ReadCap() {
    uint32_t v = 0;
    if (!DB_IsLoaded(1) || DB_ReadArray(nullptr, IOTXRX_PARAM_POWER_CAP, 0, 1, 3, &v, 0) != 1) {
        SYSERR_Fatal(IOTXRX_PARAM_POWER_CAP, 0, SYSERR_HERE());
    }
    return v;
}

// The cap goes before the override, and it only lowers: with a cap of 2, level 5 gives 2 and level
// 1 stays 1. The cap is read again on each use, so a changed parameter takes effect here. The
// override replaces the level outright, upwards or downwards.
uint32_t Effective(uint32_t level) {
    if (g.cap_active) {
        g.cap = ReadCap();
        return g.cap < level ? g.cap : level;
    }
    return g.override_on ? g.override_value : level;
}

void SetObjectPower(uint32_t level) { IOTXRX_SetTxObjectPower(g.tx_object, nullptr, level); }

void OverrideChanged() { OS_PostEvent(OS_TASK_PERS, IOTXRX_EVT_POWER_OVERRIDE, 0); }

// ---- mode change

void PostModeChange(uint32_t rf_mode) {
    const IOTXRX_ModeChange m{g.rx_object, g.rx, g.tx_object, g.tx, rf_mode, RfDone};
    IOTXRX_PostModeChange(&m);
}

// After a switch-off the old client is released first, then the requesting client is told and
// released. That path skips APPLY, so no descriptor was fetched and the requester's callbacks get
// null.
void EnterIdle() {
    if (g.type == IOTXRX_REQUEST_SWITCH_OFF) {
        if (g.prev_client != nullptr && g.prev_client->release != nullptr) g.prev_client->release(g.prev_descriptor);
        if (g.client != nullptr) {
            if (g.client->applied != nullptr) g.client->applied(g.descriptor);
            if (g.client->release != nullptr) g.client->release(g.descriptor);
        }
    }
    g.descriptor = g.prev_descriptor = nullptr;
    g.client = g.prev_client = nullptr;
}

void EnterApply() {
    if (g.client == nullptr || g.client->get_descriptor == nullptr) SYSERR_Fatal(IOTXRX_ERR_FSM, 1, SYSERR_HERE());
    g.descriptor = g.client->get_descriptor();
    Descriptor* d = g.descriptor;
    if (d == nullptr) SYSERR_Fatal(IOTXRX_ERR_FSM, 2, SYSERR_HERE());
    // The stored override works once: it forces kind 0 on this descriptor and is cleared at once,
    // so the next change uses its own kind.
    if (DB_GetKindOverride() != 0) {
        d->kind = 0;
        DB_SetKindOverride(0);
    }
    if (g.type == IOTXRX_REQUEST_SWITCH_OFF) {
        Process(IOTXRX_EVENT_SWITCH_OFF);
        return;
    }
    if (g.type == IOTXRX_REQUEST_KIND_ONLY) {
        if (g.prev_descriptor == nullptr) SYSERR_Fatal(IOTXRX_ERR_FSM, 3, SYSERR_HERE());
        // g.kind still holds the slot that EnterDeactivate took down, so it must be saved before
        // the new kind replaces it.
        const uint32_t old_kind = g.kind;
        // The copy of the previous descriptor below overwrites the kind as well, so the requested
        // one is saved here and put back afterwards.
        const uint32_t raw = d->kind;
        g.raw_kind = raw;
        g.kind = ValidKind(raw);
        *d = *g.prev_descriptor;
        d->kind = raw;
        // With the same RF mode the radio needs no change, so RF_DONE is raised on the spot. Going
        // from kind 0 to 1 stays in RF mode 0 and takes this way; going from 2 to 3 moves from RF
        // mode 2 to 1 and waits for the radio.
        if (IOTXRX_KindRfMode(old_kind) == IOTXRX_KindRfMode(g.kind)) {
            Process(IOTXRX_EVENT_RF_DONE);
        } else {
            PostModeChange(IOTXRX_KindRfMode(g.kind));
        }
        return;
    }
    g.raw_kind = d->kind;
    g.kind = ValidKind(d->kind);
    g.rx = IOTXRX_RxRecord{d->rx_frequency, d->bandwidth, 10, d->spur_flag, d->second_flag};
    // A descriptor without a transmit part leaves the transmit record, level, time-out and hook
    // values of the earlier mode as they were.
    if (d->tx_present != 0) {
        g.timeout_enabled = d->timeout_enabled != 0;
        g.timeout_s = d->timeout_s;
        g.lockout_s = d->lockout_s;
        g.level = d->power_level;
        g.tx = IOTXRX_TxRecord{d->tx_frequency, d->bandwidth, Effective(g.level)};
        g.value_c = d->value_c;
        g.hook_a = d->hook_a;
        g.hook_b = d->hook_b;
    }
    PostModeChange(IOTXRX_KindRfMode(g.kind));
}

// The partner enters first, and what its enter returns is handed to the main handler's enter. A
// partner without an enter is passed on as its record's address; with no partner slot the value is
// IOTXRX_SLOT_NONE. No report is awaited here, so the machine moves on in the same call.
void EnterEnter() {
    const Handler* h = Lookup(g.kind);
    if (h == nullptr || g.kind >= kSlots) {
        SYSERR_Report(IOTXRX_ERR_NO_HANDLER, SYSERR_HERE(), g.kind, 0);
        SYSERR_Fatal(IOTXRX_ERR_NO_HANDLER, g.kind, SYSERR_HERE());
    }
    g.hand.phase = 3;
    g.hand.slot = g.pending = g.kind;
    IOTXRX_HandlerArg value = IOTXRX_SLOT_NONE;
    if (h->partner_slot != IOTXRX_SLOT_NONE) {
        const Handler* p = PartnerOf(h);
        const auto record = reinterpret_cast<IOTXRX_HandlerArg>(p);
        value = p != nullptr && p->enter != nullptr ? p->enter(record) : record;
    }
    if (h->enter != nullptr) h->enter(value);
    g.hand.phase = 0;
    Process(IOTXRX_EVENT_ENTERED);
}

// A kind-only request activates with the descriptor of the mode in force, since the mode itself
// stays. The partner, if it has an activate, starts first and the main handler follows on its
// report.
void EnterActivate() {
    Descriptor* d = g.type == IOTXRX_REQUEST_KIND_ONLY ? g.prev_descriptor : g.descriptor;
    if (g.client != nullptr && g.client->prepare != nullptr) g.client->prepare(d);
    if (d == nullptr) SYSERR_Fatal(IOTXRX_ERR_FSM, 4, SYSERR_HERE());
    // Filled in before any handler is called, because a handler may report from inside its
    // activate and IOTXRX_HandlerReport works from this record.
    g.hand = Handover{1, g.kind, false, d, 0, PostActivated};
    const Handler* h = Lookup(g.kind);
    if (h == nullptr) return;  // waits for a handler's report
    const Handler* p = PartnerOf(h);
    if (p != nullptr && p->activate != nullptr) {
        g.hand.partner_done = true;
        p->activate(d);
    } else if (h->activate != nullptr) {
        h->activate(d);
    }
}

// The old client is released only here, once the new mode is up. A kind-only change tells and
// releases just the requester, and leaves prev_client and prev_descriptor as owners of the mode.
void EnterActive() {
    if (g.type == IOTXRX_REQUEST_KIND_ONLY) {
        if (g.client != nullptr) {
            if (g.client->applied != nullptr) g.client->applied(g.descriptor);
            if (g.client->release != nullptr) g.client->release(g.descriptor);
        }
        g.descriptor = nullptr;
        g.client = nullptr;
        return;
    }
    if (g.prev_client != nullptr && g.prev_client->release != nullptr) g.prev_client->release(g.prev_descriptor);
    g.prev_client = g.client;
    g.prev_descriptor = g.descriptor;
    // Cleared before the applied callback runs, so a new request made from it does not trip over
    // leftovers in IOTXRX_RequestMode.
    g.client = nullptr;
    g.descriptor = nullptr;
    if (g.prev_client != nullptr && g.prev_client->applied != nullptr) g.prev_client->applied(g.prev_descriptor);
    OS_PostCall(OS_TASK_IO_HI, ForceRxLock);
}

// Runs in the reverse order of activation: the main handler stops first and the partner follows on
// its report.
void EnterDeactivate() {
    // From here on the kind names the slot that is really live; EnterLeave and the RF mode
    // comparison in EnterApply depend on it.
    g.kind = g.current;
    const Handler* h = Lookup(g.current);
    if (h == nullptr || h->deactivate == nullptr) {
        SYSERR_Report(IOTXRX_ERR_NO_DEACTIVATE, SYSERR_HERE(), g.current, 0);
        // No handler will report, so the event is posted here; otherwise the machine would stay in
        // DEACTIVATE.
        PostDeactivated();
        return;
    }
    g.hand = Handover{2, g.current, false, nullptr, g.current, PostDeactivated};
    const Handler* p = PartnerOf(h);
    if (p != nullptr && p->deactivate != nullptr) {
        g.hand.partner_done = true;
        g.hand.arg_slot = h->partner_slot;
    }
    h->deactivate(p != nullptr ? reinterpret_cast<IOTXRX_HandlerArg>(p) : IOTXRX_SLOT_NONE);
}

void EnterRelease() {
    if (g.type != IOTXRX_REQUEST_KIND_ONLY && g.prev_client != nullptr && g.prev_client->release_request != nullptr) {
        // A return of 0 means the client will finish later through ReleasedDone. With any other
        // value it must not call ReleasedDone, because RELEASED is raised below and a second one
        // is a fatal stop in the states that follow.
        if (g.prev_client->release_request(g.prev_descriptor, ReleasedDone) == 0) return;
    }
    Process(IOTXRX_EVENT_RELEASED);
}

void EnterLeave() {
    const Handler* h = Lookup(g.kind);
    if (h == nullptr || g.kind >= kSlots) {
        SYSERR_Report(IOTXRX_ERR_NO_LEAVE, SYSERR_HERE(), g.kind, 0);
        SYSERR_Fatal(IOTXRX_ERR_NO_LEAVE, g.kind, SYSERR_HERE());
    }
    g.hand.phase = 4;
    // The main handler leaves before its partner, the mirror image of EnterEnter.
    if (h->leave != nullptr) h->leave(h);
    const Handler* p = PartnerOf(h);
    if (p != nullptr && p->leave != nullptr) p->leave(p);
    g.hand.phase = 0;
    g.pending = IOTXRX_SLOT_NONE;
    Process(IOTXRX_EVENT_LEFT);
}

// The client's proceed gets 0 for a kind-only change and 1 otherwise; a return of 0 asks to go on
// at once, anything else goes through OS_RunOrDefer. Without that callback only a kind-only change
// goes on at once. Both ways end in a posted PROCEED, which leads to APPLY.
void EnterProceed() {
    if (g.type == IOTXRX_REQUEST_SWITCH_OFF) {
        Process(IOTXRX_EVENT_SWITCH_OFF);
        return;
    }
    bool now = g.type == IOTXRX_REQUEST_KIND_ONLY;
    if (g.client != nullptr && g.client->proceed != nullptr) now = g.client->proceed(now ? 0 : 1) == 0;
    if (now) {
        PostEvent(IOTXRX_EVENT_PROCEED);
    } else {
        OS_RunOrDefer(ProceedDeferred, 0);
    }
}

// Clears the radio records before posting RF mode 0; its RF_DONE then takes the machine to IDLE.
void EnterPowerDown() {
    g.rx = IOTXRX_RxRecord{0, 0, 10, 0, 0};
    g.tx = IOTXRX_TxRecord{};
    g.level = 0;
    g.raw_kind = g.kind = IOTXRX_KIND_NONE;
    g.value_c = g.hook_a = g.hook_b = 0;
    PostModeChange(0);
}

void Entry(uint32_t state) {
    switch (state) {
        case IOTXRX_STATE_IDLE: EnterIdle(); break;
        case IOTXRX_STATE_APPLY: EnterApply(); break;
        case IOTXRX_STATE_ENTER: EnterEnter(); break;
        case IOTXRX_STATE_ACTIVATE: EnterActivate(); break;
        case IOTXRX_STATE_ACTIVE: EnterActive(); break;
        case IOTXRX_STATE_DEACTIVATE: EnterDeactivate(); break;
        case IOTXRX_STATE_RELEASE: EnterRelease(); break;
        case IOTXRX_STATE_LEAVE: EnterLeave(); break;
        case IOTXRX_STATE_PROCEED: EnterProceed(); break;
        default: EnterPowerDown(); break;
    }
}

// Makes one transition and runs the entry action of the new state. Entry actions may call this
// again, so several states can pass within one call; the state is stored before Entry so that the
// nested call starts from the new one. Events are dropped until the controller is running.
void Process(uint32_t event) {
    if (!g.running) return;
    g.last_event = event;
    const uint32_t next = event < 9 ? kNext[g.state][event] : F;
    if (next <= IOTXRX_STATE_POWER_DOWN) {
        g.previous = g.state;
        g.state = next;
        Entry(next);
    } else if (next == F) {
        // The state sits above the low eight bits and the event in them: event 3 in state 4 gives
        // 0x403.
        SYSERR_Fatal(IOTXRX_ERR_FSM, g.state << 8 | event, SYSERR_HERE());
    } else if (next == 13 || next == 14) {
        SYSERR_Report(827, SYSERR_HERE(), g.state, g.last_event);
    }
    g.last_event = kNoEvent;
}

// ---- lock reporting

bool IsCurrent(uint32_t slot) {
    if (slot == g.current) return true;
    const Handler* h = Lookup(6);
    return h != nullptr && h->partner_slot == slot;
}

void NotifyLock(uint32_t source, uint32_t not_locked) {
    for (uint32_t s = 0; s < kSlots; ++s) {
        const Handler* h = g.handlers[s];
        if (h != nullptr && h->lock_notice != nullptr) h->lock_notice(IsCurrent(s) ? 1 : 0, source, not_locked);
    }
}

struct LockCall {
    uint32_t direction;
    uint32_t value;
};

// Messages go out only when the combined state changes, while the handlers hear of each accepted
// report. If receive loses lock, one lost message is sent; if transmit follows, none. Regained is
// sent only after both are back.
void LockRun(void* payload) {
    const LockCall c = *static_cast<const LockCall*>(payload);
    if (c.value > 1) return;
    (c.direction == SYNTH_RX ? g.rx_lock : g.tx_lock) = c.value;
    const bool locked = g.rx_lock != 1 && g.tx_lock != 1;
    if (locked != g.locked) {
        const OS_Message m{8, locked ? IOTXRX_MSG_LOCK_REGAINED : IOTXRX_MSG_LOCK_LOST, 0};
        OS_PostMessage(OS_TASK_CP, &m);
        g.locked = locked;
    }
    // Sources are 1 for receive and 2 for transmit; FrontEndRun uses 0.
    NotifyLock(c.direction == SYNTH_RX ? 1 : 2, c.value == 1 ? 1 : 0);
}

// The value is copied into the message, so the listener's event need not outlive this call, and
// the lock state is changed only in the CP task.
void PostLock(uint32_t direction, const uint32_t* event) {
    auto* p = static_cast<LockCall*>(OS_AllocCallMsg(OS_TASK_CP, LockRun, sizeof(LockCall)));
    *p = LockCall{direction, *event};
    OS_SendCallMsg(OS_TASK_CP);
}
void RxLockListener(uint32_t* event) { PostLock(SYNTH_RX, event); }
void TxLockListener(uint32_t* event) { PostLock(SYNTH_TX, event); }

void FrontEndRun(void* payload) { NotifyLock(0, *static_cast<const uint32_t*>(payload) & 1); }

// ---- power cap posts

void ApplyCapRun(void*) {
    g.cap = ReadCap();
    // The object is touched only if the cap is really lower. A cap of 2 brings level 4 down to 2
    // and leaves level 1 alone.
    if (g.cap < g.level) SetObjectPower(g.cap);
    g.cap_active = true;
}

void RemoveCapRun(void*) {
    SetObjectPower(g.level);
    g.cap_active = false;
}

// ---- time-out timers

void PreAlertRun(void*) { OS_PostEvent(OS_TASK_PERS, IOTXRX_EVT_TX_PREALERT, 0); }
void ExpiryRun(void*) {
    OS_PostEvent(OS_TASK_PERS, IOTXRX_EVT_TX_TIMEOUT, 0);
    // A lockout of 0 seconds means none. Otherwise the lockout event carries 0 at its start and 1
    // when LockoutRun ends it.
    if (g.lockout_s != 0) {
        OS_PostEvent(OS_TASK_PERS, IOTXRX_EVT_TX_LOCKOUT, 0);
        OS_TimerStart(g.lockout, uint32_t{g.lockout_s} * 1000);
    }
}
void LockoutRun(void*) { OS_PostEvent(OS_TASK_PERS, IOTXRX_EVT_TX_LOCKOUT, 1); }
void PreAlertTimer() { OS_PostCall(OS_TASK_CP, PreAlertRun); }
void ExpiryTimer() { OS_PostCall(OS_TASK_CP, ExpiryRun); }
void LockoutTimer() { OS_PostCall(OS_TASK_CP, LockoutRun); }

}  // namespace

extern "C" {

// ---------------------------------------------------------------- mode change

uint32_t IOTXRX_RequestMode(uint32_t type, const IOTXRX_ModeClient* client) {
    if (!g.running || (g.state != IOTXRX_STATE_IDLE && g.state != IOTXRX_STATE_ACTIVE)) return 1;
    if (g.state == IOTXRX_STATE_IDLE && (type == IOTXRX_REQUEST_SWITCH_OFF || type == IOTXRX_REQUEST_KIND_ONLY)) {
        return 3;
    }
    if (IOTXRX_QueryRegisteredHook() != 0) return 2;
    if (g.descriptor != nullptr) {
        SYSERR_Report(IOTXRX_ERR_DESCRIPTOR_LEFT, SYSERR_HERE(), 0, 0);
        g.descriptor = nullptr;
    }
    if (g.client != nullptr) SYSERR_Report(IOTXRX_ERR_CLIENT_LEFT, SYSERR_HERE(), 0, 0);
    g.type = type;
    g.client = client;
    Process(IOTXRX_EVENT_REQUEST);
    return 0;
}

// A controller that is not running also counts as pending, matching the refusal in
// IOTXRX_RequestMode.
uint8_t IOTXRX_IsChangePending(void) {
    return !g.running || (g.state != IOTXRX_STATE_IDLE && g.state != IOTXRX_STATE_ACTIVE) ? 1 : 0;
}
uint8_t IOTXRX_ModeActive(void) { return g.running && g.state == IOTXRX_STATE_ACTIVE ? 1 : 0; }
uint8_t IOTXRX_ModeIdle(void) { return g.running && g.state == IOTXRX_STATE_IDLE ? 1 : 0; }
uint32_t IOTXRX_GetRawKind(void) { return g.raw_kind; }
uint32_t IOTXRX_GetValueC(void) { return g.value_c; }
uint32_t IOTXRX_GetHookA(void) { return g.hook_a; }
uint32_t IOTXRX_GetHookB(void) { return g.hook_b; }
void IOTXRX_SetHooksForTest(uint32_t a, uint32_t b) {
    g.hook_a = a;
    g.hook_b = b;
}
uint32_t IOTXRX_GetBandwidth(void) { return g.rx.filter; }
uint32_t IOTXRX_GetRxFrequency(void) { return g.rx.frequency; }
uint32_t IOTXRX_GetTxFrequency(void) { return g.tx.frequency; }
uint8_t IOTXRX_TxFrequencySet(void) { return g.tx.frequency != 0 ? 1 : 0; }
IOTXRX_SequenceObject* IOTXRX_GetRxObject(void) { return g.rx_object; }
IOTXRX_SequenceObject* IOTXRX_GetState(void) { return g.tx_object; }

uint32_t IOTXRX_KindRfMode(uint32_t kind) {
    switch (kind) {
        case 2: return 2;
        case 3: return 1;
        case 0: case 1: case IOTXRX_KIND_NONE: return 0;
        default:
            SYSERR_Report(IOTXRX_ERR_BAD_RF_KIND, SYSERR_HERE(), kind, 0);
            return 0;
    }
}

// ---------------------------------------------------------------- direct settings

void IOTXRX_SetRxFrequency(uint32_t hz) {
    g.rx.frequency = hz;
    IOTXRX_UpdateRxObject(g.rx_object, nullptr, hz, g.rx.filter, g.rx.index, g.rx.spur, g.rx.second);
}

void IOTXRX_SetTxFrequency(uint32_t hz) {
    g.tx.frequency = hz;
    IOTXRX_UpdateTxObject(g.tx_object, nullptr, hz, g.tx.bandwidth, Effective(g.level));
}

void IOTXRX_SetBandwidth(uint32_t code) {
    g.rx.filter = code;
    g.tx.bandwidth = code;
    IOTXRX_SetChannelBandwidth(code);
}

uint8_t IOTXRX_SetSpurFlagKept(uint8_t on) {
    // The flag is stored only if the radio call succeeds, so the receive record stays in step with
    // it.
    if (!(on != 0 ? IOTXRX_SpurFlagOn() : IOTXRX_SpurFlagOff())) return 0;
    g.rx.spur = on;
    return 1;
}

uint8_t IOTXRX_SetSecondFlagKept(uint8_t on) {
    if (!(on != 0 ? IOTXRX_SecondFlagOn() : IOTXRX_SecondFlagOff())) return 0;
    g.rx.second = on;
    return 1;
}

void IOTXRX_EnterRfMode1(void) {
    IOTXRX_PostRequestArgs(1, g.tx_object, g.rx_object, nullptr);
    IOTXRX_SetFilterIndex(5);
}

uint32_t IOTXRX_PostIdleRequest(void) {
    IOTXRX_PostRequestArgs(0, nullptr, nullptr, nullptr);
    return 0;
}

// ---------------------------------------------------------------- transmit power

uint32_t IOTXRX_SetTxPowerLevel(uint32_t level) {
    if (level > IOTXRX_LEVELS - 1) return 1;
    g.level = level;
    g.tx.level = level;
    SetObjectPower(Effective(level));
    return 0;
}

uint32_t IOTXRX_GetTxPowerLevel(void) { return g.level; }
uint32_t IOTXRX_GetTxObjectPowerNow(void) { return IOTXRX_TxObjectPower(g.tx_object); }
void IOTXRX_PostPowerLimitOn(void) { OS_PostCall(OS_TASK_CP, ApplyCapRun); }
void IOTXRX_PostPowerLimitOff(void) { OS_PostCall(OS_TASK_CP, RemoveCapRun); }

// Only records the override; the transmit object is not touched until a level is next set. The cap
// must be switched off because Effective would otherwise prefer it.
void IOTXRX_SetPowerOverride(uint32_t value) {
    g.cap_active = false;
    OverrideChanged();
    g.override_on = true;
    g.override_value = value;
}

void IOTXRX_SetTxPowerRaw(uint32_t value) {
    g.cap_active = false;
    SetObjectPower(value);
}

void IOTXRX_HandlePowerRequest(const IOTXRX_PowerRequest* request) {
    uint32_t value = request->value;
    if (request->override != 0) {
        IOTXRX_SetPowerOverride(value);
    } else {
        g.override_on = false;
    }
    // The value 6 asks for the stored level instead of naming one. Without an override and with a
    // stored level of 3, it ends the cap and sends 3; a value of 2 would send 2 and leave the
    // stored 3 alone.
    if (value == 6) {
        g.cap_active = false;
        OverrideChanged();
        value = g.level;
    }
    SetObjectPower(value);
}

// The power already in the object stays until the next setting.
void IOTXRX_ClearPowerOverride(void) { g.override_on = false; }

// ---------------------------------------------------------------- protocol handlers

uint32_t IOTXRX_SetCallbackSlot(uint32_t slot, const IOTXRX_ProtocolHandler* record) {
    if (slot >= kSlots) return 2;
    g.handlers[slot] = record;
    return 0;
}

uint32_t IOTXRX_CurrentSlot(void) { return g.current; }

// For slot 2 with partner 0, the partner's activated report starts handler 2, and the report of 2
// then makes it current and posts ACTIVATED. Deactivation goes the other way round. A report from
// an unexpected slot is logged but still completes the handover.
void IOTXRX_HandlerReport(uint32_t slot, uint32_t event, uint32_t) {
    if (event == IOTXRX_HANDLER_ACTIVATED) {
        // A report from another slot while a half is outstanding is the partner's, so the main
        // handler is started now with the same descriptor.
        if (g.hand.phase == 1 && g.hand.partner_done && slot != g.hand.slot) {
            g.hand.partner_done = false;
            const Handler* h = Lookup(g.hand.slot);
            if (h != nullptr && h->activate != nullptr) h->activate(g.hand.descriptor);
            return;
        }
        if (g.current != IOTXRX_SLOT_NONE && g.current != slot) {
            SYSERR_Report(IOTXRX_ERR_ACTIVATE_SLOT, SYSERR_HERE(), g.current, slot);
        }
        if (slot >= kSlots) SYSERR_Report(IOTXRX_ERR_ACTIVATE_RANGE, SYSERR_HERE(), slot, 0);
        g.current = slot;
        g.hand.phase = 0;
        RunDone();
    } else if (event == IOTXRX_HANDLER_DEACTIVATED) {
        if (g.hand.phase == 2 && g.hand.partner_done && slot == g.hand.slot) {
            g.hand.partner_done = false;
            const Handler* p = PartnerOf(Lookup(g.hand.slot));
            // The partner gets its own record as argument, whereas the main handler was given the
            // partner's.
            if (p != nullptr && p->deactivate != nullptr) p->deactivate(reinterpret_cast<IOTXRX_HandlerArg>(p));
            return;
        }
        if (slot != g.hand.arg_slot && g.current != IOTXRX_SLOT_NONE) {
            SYSERR_Report(IOTXRX_ERR_DEACTIVATE_SLOT, SYSERR_HERE(), g.hand.arg_slot, slot);
        }
        if (slot >= kSlots) SYSERR_Report(IOTXRX_ERR_DEACTIVATE_RANGE, SYSERR_HERE(), slot, 0);
        g.hand.phase = 0;
        g.current = IOTXRX_SLOT_NONE;
        RunDone();
    }
}

// Asks the current handler and then its partner. With no current handler nothing can be busy and
// the result is 0.
uint8_t IOTXRX_QueryRegisteredHook(void) {
    const Handler* h = Lookup(6);
    if (h == nullptr) return 0;
    if (h->busy != nullptr && h->busy(0) == 1) return 1;
    const Handler* p = h->partner_slot != IOTXRX_SLOT_NONE ? PartnerOf(h) : nullptr;
    return p != nullptr && p->busy != nullptr ? p->busy(0) : 0;
}

void IOTXRX_NotifyHandler(uint32_t value) {
    const Handler* h = Lookup(6);
    if (h != nullptr && h->notice != nullptr) h->notice(value);
}

void IOTXRX_RadioOffNotice(void) {
    bool any = false;
    const Handler* h = Lookup(6);
    // Follows the partner links from the current handler. The step limit ends the walk when two
    // handlers name each other as partner.
    for (uint32_t n = 0; h != nullptr && n < kSlots; ++n) {
        if (h->radio_off != nullptr) {
            h->radio_off();
            any = true;
        }
        h = PartnerOf(h);
    }
    // With no handler to take the notice, it goes to the PERS task instead.
    if (!any) OS_PostEvent(OS_TASK_PERS, IOTXRX_EVT_RADIO_OFF, 0);
}

// ---------------------------------------------------------------- lock reporting

void IOTXRX_RegisterLockListeners(void) {
    IOTXRX_AddRxLockListener(RxLockListener);
    IOTXRX_AddTxLockListener(TxLockListener);
}

void IOTXRX_FrontEndNotice(const uint32_t* bits) {
    auto* p = static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_CP, FrontEndRun, sizeof(uint32_t)));
    *p = *bits;
    OS_SendCallMsg(OS_TASK_CP);
}

// ---------------------------------------------------------------- transmit time-out

void IOTXRX_InitTxTimeout(void) {
    // Each timer is created once, so this may be called again. The times start at 0, which keeps
    // IOTXRX_StartTxTimeout idle until a descriptor supplies one.
    if (g.prealert == nullptr) g.prealert = OS_TimerCreate(PreAlertTimer);
    if (g.expiry == nullptr) g.expiry = OS_TimerCreate(ExpiryTimer);
    if (g.lockout == nullptr) g.lockout = OS_TimerCreate(LockoutTimer);
    g.timeout_enabled = true;
    g.timeout_s = g.lockout_s = 0;
}

void IOTXRX_ClearTxTimeout(void) {
    g.timeout_enabled = false;
    g.timeout_s = g.lockout_s = 0;
}

void IOTXRX_StartTxTimeout(void) {
    if (g.timeout_s == 0 || g.expiry == nullptr) return;
    OS_TimerStart(g.expiry, uint32_t{g.timeout_s} * 1000);
    // The warning comes ten seconds before expiry: 60 s starts timers of 60000 and 50000 ms. At 10
    // s or less there is no room for it.
    if (g.timeout_s > 10) OS_TimerStart(g.prealert, uint32_t{g.timeout_s} * 1000 - 10000);
}

// Leaves the lockout timer alone, so a lockout already started runs to its end.
void IOTXRX_StopTxTimeout(void) {
    if (g.expiry != nullptr) OS_TimerStop(g.expiry);
    if (g.prealert != nullptr) OS_TimerStop(g.prealert);
}

uint8_t IOTXRX_TxTimeoutRunning(void) { return g.expiry != nullptr && OS_TimerIsRunning(g.expiry) ? 1 : 0; }
uint8_t IOTXRX_TxTimeoutEnabled(void) { return g.timeout_enabled ? 1 : 0; }
uint8_t IOTXRX_TxLockoutRunning(void) { return g.lockout != nullptr && OS_TimerIsRunning(g.lockout) ? 1 : 0; }

// ---------------------------------------------------------------- initialisation

void IOTXRX_InitController(void) {
    g.rx = IOTXRX_RxRecord{0, 0, 10, 0, 0};
    g.tx = IOTXRX_TxRecord{};
    g.level = g.value_c = g.hook_a = g.hook_b = 0;
    // An object is created only once; if that fails, the pointer stays null and the next call
    // tries again.
    if (g.rx_object == nullptr) {
        g.rx_object = IOTXRX_CreateRxObject(&g.rx);
        if (g.rx_object == nullptr) SYSERR_Report(IOTXRX_ERR_RX_OBJECT, SYSERR_HERE(), 0, 0);
    }
    if (g.tx_object == nullptr) {
        g.tx_object = IOTXRX_CreateTxObject(&g.tx);
        if (g.tx_object == nullptr) SYSERR_Report(IOTXRX_ERR_TX_OBJECT, SYSERR_HERE(), 0, 0);
    }
    if (!g.running) {
        g.state = g.previous = IOTXRX_STATE_IDLE;
        // Must be set before any event arrives, as Process ignores events until then.
        g.running = true;
        Entry(IOTXRX_STATE_IDLE);
    }
    IOTXRX_RegisterLockListeners();
}

// ---------------------------------------------------------------- tests

void IOTXRX_GetControllerStateForTest(IOTXRX_ControllerState* out) {
    *out = IOTXRX_ControllerState{};
    out->running = g.running;
    out->state = g.state;
    out->previous = g.previous;
    out->request_type = g.type;
    out->current_kind = g.kind;
    out->raw_kind = g.raw_kind;
    out->power_level = g.level;
    out->cap = g.cap;
    out->override_value = g.override_value;
    out->cap_active = g.cap_active;
    out->override_on = g.override_on;
    out->phase = g.hand.phase;
    out->current_slot = g.current;
    out->pending_slot = g.pending;
    out->rx_lock = g.rx_lock;
    out->tx_lock = g.tx_lock;
    out->locked = g.locked;
    out->timeout_s = g.timeout_s;
    out->lockout_s = g.lockout_s;
    out->prealert_ms = g.prealert != nullptr && OS_TimerIsRunning(g.prealert) ? OS_TimerRemainingMs(g.prealert) : 0;
    out->rx = g.rx;
    out->tx = g.tx;
}

// Forgets the registered handlers, objects and timers too, so a test has to register and
// initialise again.
void IOTXRX_ControllerResetForTest(void) { g = Controller{}; }

}  // extern "C"
