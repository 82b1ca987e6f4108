// Priority arbiter (see the header). The slot table lives in the checked
// heap and grows by five slots at a time; a grown table is a new block, so
// the arbiter and its clients keep slot indexes, never slot pointers.
#include "callproc/arbiter/cp_arbiter.h"

#include <cstring>

#include "callproc/core/fsm_table.h"
#include "signalling/sig_services.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Clients ask for one shared resource with a priority, and the highest one is granted it.
// Requests, releases, re-evaluations and unregistrations are posted to the "PERS task", where they
// update the client's slot and dispatch an event to a three-state machine. Its actions clear the
// owner, grant the best slot, or ask a weaker owner to give way. Clients hear the outcome through
// their callbacks, and a pre-empted owner has to answer with a release, a re-evaluation or an
// unregistration. All state sits in the single record g, which has no lock.
constexpr uint8_t kNone = 255;
constexpr uint32_t kGrowBy = 5;

enum SlotState : uint32_t { kSlotNone = 0, kSlotGranted = 1, kSlotWaiting = 2, kSlotPreempted = 3 };
enum Event : uint32_t { kRequest = 0, kPreempt = 1, kReleased = 2, kNothing = 3 };

struct Slot {
    uint8_t pending;
    uint32_t state;
    uint32_t priority;
    uint32_t hold;
    CP_ArbiterClient* client;
};

struct Arbiter {
    Slot* slots;
    uint8_t count;
    uint8_t owner;
    uint8_t target;  // the slot a pre-emption is for
    uint8_t inUse;
    OS_Timer* timer;
};
Arbiter g{nullptr, 0, kNone, kNone, 0, nullptr};

void Idle();
void Arbitrate();
void Preempt();

struct ArbiterFsm {
    static constexpr uint32_t kStates = 3, kEvents = 4;
    static constexpr uint32_t I = kStates + 1, X = kStates + 3;
    // Rows are states and columns events, in the order of the Event enum; the row number also
    // picks the action in kActions. From Arbitrate, kPreempt leads to Preempt and kNothing to
    // Idle. In the Preempt row only kReleased names a next state, so a request arriving meanwhile
    // just stays marked in its slot until the owner answers.
    static constexpr uint32_t kNext[kStates][kEvents] = {
        {1, X, I, X},
        {1, 2, 1, 0},
        {I, X, 1, X},
    };
    static constexpr FsmAction* kActions[kStates] = {Idle, Arbitrate, Preempt};
    static constexpr FsmOptions kOptions{.invalidNumber = 202};
};
using Fsm = FsmTable<ArbiterFsm>;

bool Started() { return Fsm::Machine() != nullptr; }

// The highest priority among slots with a client; ties go to the lowest
// slot, also against the owner: a newcomer of the owner's priority in a
// lower slot is granted by the next arbitration (the owner is not told).
uint8_t Best() {
    uint8_t best = kNone;
    // Starting at 0 with a strict comparison means a registered client without a request is never
    // chosen. Priorities 0, 5, 5 give slot 1.
    uint32_t top = 0;
    for (uint8_t i = 0; i < g.count; ++i) {
        if (g.slots[i].client != nullptr && g.slots[i].priority > top) {
            top = g.slots[i].priority;
            best = i;
        }
    }
    return best;
}

void CheckClient(const CP_ArbiterClient* c) {
    if (c == nullptr || c->onGrant == nullptr || c->onPreempt == nullptr || c->onWait == nullptr) {
        SYSERR_Fatal(0, c == nullptr ? 0 : c->slot, SYSERR_HERE());
    }
}

// Returns the client's slot, or registers it in the first free one, so a request also works for a
// client that has unregistered. A slot number that is set but does not match the table is fatal.
// The call may move the table: take Slot references only afterwards.
uint8_t TakeSlot(CP_ArbiterClient* c) {
    if (c != nullptr && c->slot < g.count && g.slots[c->slot].client == c) return c->slot;
    CheckClient(c);
    if (c->slot != CP_ARBITER_NO_SLOT) SYSERR_Fatal(c->slot, g.count, SYSERR_HERE());
    uint8_t index = kNone;
    for (uint8_t i = 0; i < g.count; ++i) {
        if (g.slots[i].client == nullptr) {
            index = i;
            break;
        }
    }
    if (index == kNone) {
        const uint32_t grown = uint32_t{g.count} + kGrowBy;
        // The count goes 5, 10, ... 255 and no further, so the highest index is 254 and kNone
        // never names a real slot.
        if (grown > 255) SYSERR_Fatal(grown, 0, SYSERR_HERE());
        auto* slots = static_cast<Slot*>(OS_Malloc(grown * sizeof(Slot)));
        std::memset(slots, 0, grown * sizeof(Slot));
        if (g.slots != nullptr) {
            std::memcpy(slots, g.slots, g.count * sizeof(Slot));
            OS_Free(g.slots);
        }
        index = g.count;
        g.slots = slots;
        g.count = static_cast<uint8_t>(grown);
    }
    g.slots[index] = Slot{0, kSlotNone, 0, 0, c};
    c->slot = index;
    return index;
}

void Broadcast(uint8_t inUse) {
    // Only a change is broadcast; handing the resource from one owner to the next sends nothing.
    if (g.inUse == inUse) return;
    g.inUse = inUse;
    SIG_BroadcastRadioEvent(inUse ? CP_RADIO_EVENT_RESOURCE_BUSY : CP_RADIO_EVENT_RESOURCE_FREE);
}

void Call(CP_ArbiterCallback* fn, CP_ArbiterClient* c) {
    if (fn == nullptr) SYSERR_Fatal(0, c->slot, SYSERR_HERE());
    fn(&c->userData);
}

void Idle() {
    g.owner = kNone;
    g.target = kNone;
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    Broadcast(0);
}

// Example: slot 0 owns with priority 2 and slot 1 requests 5. The first pass dispatches kPreempt
// and grants nothing. When slot 0 releases, its priority is 0, the second pass skips the
// pre-emption test, and slot 1 is granted.
void Arbitrate() {
    g.target = kNone;
    if (g.timer != nullptr) OS_TimerStop(g.timer);
    const uint8_t best = Best();
    if (best == kNone) {
        Fsm::Dispatch(kNothing);
        return;
    }
    Broadcast(1);
    if (g.owner != kNone) {
        const Slot& o = g.slots[g.owner];
        // An owner already marked pre-empted is not asked again. This lets one that answers with a
        // re-evaluation instead of a release pass the resource on while keeping its request, to be
        // granted again later.
        if (o.priority != 0 && o.state != kSlotPreempted && o.priority < g.slots[best].priority) {
            Fsm::Dispatch(kPreempt);
            return;
        }
    }
    Slot& b = g.slots[best];
    if (b.state != kSlotGranted) {
        b.pending = 1;
    } else if (best == g.owner) {
        // A repeated request from the granted owner brings no second onGrant.
        b.pending = 0;
    }
    if (b.pending) {
        b.pending = 0;
        b.state = kSlotGranted;
        b.priority = b.hold;
        // The owner is recorded before the callback runs, so CP_ArbiterIsOwner already answers 1
        // inside onGrant.
        g.owner = best;
        Call(b.client->onGrant, b.client);
    }
    for (uint8_t i = 0; i < g.count; ++i) {
        Slot& s = g.slots[i];
        if (i == best || !s.pending || s.client == nullptr) continue;
        // Clearing the mark makes onWait come once per request, not at every arbitration.
        s.pending = 0;
        s.state = kSlotWaiting;
        Call(s.client->onWait, s.client);
    }
}

// The owner did not answer within CP_ARBITER_PREEMPT_MS. The timer callback only posts, so the
// fatal report is raised on the "PERS task".
void PreemptTimeout(void*) { SYSERR_Fatal(CP_ArbiterGetOwnerPriority(), CP_ArbiterGetBestPriority(), SYSERR_HERE()); }
void PreemptExpired() { OS_PostCall(OS_TASK_PERS, PreemptTimeout); }

void Preempt() {
    const uint8_t best = Best();
    // The first test also covers kNone, since the count never exceeds 255.
    const bool ownerGone = g.owner >= g.count || g.slots[g.owner].client == nullptr;
    if (best == kNone || ownerGone || g.slots[g.owner].priority >= g.slots[best].priority) {
        Fsm::Dispatch(kReleased);
        return;
    }
    Slot& o = g.slots[g.owner];
    g.target = best;
    // The old owner stays g.owner until the next grant; only its state changes here.
    o.state = kSlotPreempted;
    Call(o.client->onPreempt, o.client);
    if (g.timer == nullptr) g.timer = OS_TimerCreateCall(PreemptExpired);
    OS_TimerStart(g.timer, CP_ARBITER_PREEMPT_MS);
}

// ---- posted operations
struct Job {
    CP_ArbiterClient* client;
    // DoRequest reads priority and DoUnregister reads done; the other operations use the client
    // alone.
    union {
        uint32_t priority;
        CP_ArbiterCallback* done;
    };
};

// The job is copied into the message, but the client only by pointer, so the client must stay
// valid until the operation has run.
void Post(OS_CallFunction* fn, const Job& job) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, fn, sizeof job);
    std::memcpy(p, &job, sizeof job);
    OS_SendCallMsg(OS_TASK_PERS);
}

Job Take(void* payload) {
    Job j;
    std::memcpy(&j, payload, sizeof j);
    return j;
}

void DoRequest(void* payload) {
    const Job j = Take(payload);
    if (j.priority == 0) SYSERR_Fatal(0, 0, SYSERR_HERE());
    // Only a request starts the machine; a release or re-evaluation before the first one returns
    // without effect.
    Fsm::Start();
    // The slot first: taking one may grow (move) the table.
    const uint8_t i = TakeSlot(j.client);
    Slot& s = g.slots[i];
    s.pending = 1;
    s.priority = s.hold = j.priority;
    Fsm::Dispatch(kRequest);
}

void DoRelease(void* payload) {
    if (!Started()) return;
    const Job j = Take(payload);
    const uint8_t i = TakeSlot(j.client);
    Slot& s = g.slots[i];
    s.pending = 0;
    s.state = kSlotNone;
    s.priority = s.hold = 0;
    // A waiting client that releases just drops out of the ranking. Even if the pre-emption was
    // for it, the owner still has to answer.
    if (i == g.owner) Fsm::Dispatch(kReleased);
}

void DoReevaluate(void* payload) {
    if (!Started()) return;
    const Job j = Take(payload);
    if (TakeSlot(j.client) == g.owner) Fsm::Dispatch(kReleased);
}

void DoUnregister(void* payload) {
    if (g.slots == nullptr) return;
    const Job j = Take(payload);
    CP_ArbiterClient* c = j.client;
    if (c == nullptr) return;
    const uint8_t i = c->slot;
    const bool registered = i < g.count && g.slots[i].client == c;
    // The slot is emptied before the dispatch so that the arbitration cannot choose the leaving
    // client. The done callback comes last, when the table no longer points to the client.
    if (registered) g.slots[i] = Slot{};
    c->slot = CP_ARBITER_NO_SLOT;
    if (registered && i == g.owner) Fsm::Dispatch(kReleased);
    if (j.done != nullptr) j.done(&c->userData);
}

}  // namespace

extern "C" {

// The "PERS task" start: before the first request the arbiter has no owner,
// no pre-emption target and is not in use; clients registered earlier keep
// their slots. Once the machine runs, the arbiter is left as it is.
void CP_ArbiterInit(void) {
    if (Started()) return;
    g.owner = kNone;
    g.target = kNone;
    g.inUse = 0;
}

// Unlike the other operations this one is not posted: the slot is taken, and the table possibly
// moved, in the caller's context.
void CP_ArbiterRegister(CP_ArbiterClient* client, CP_ArbiterCallback* onGrant, CP_ArbiterCallback* onPreempt,
                        CP_ArbiterCallback* onWait, uint32_t userData) {
    if (client == nullptr || onGrant == nullptr || onPreempt == nullptr || onWait == nullptr) {
        SYSERR_Fatal(0, 0, SYSERR_HERE());
    }
    client->onGrant = onGrant;
    client->onPreempt = onPreempt;
    client->onWait = onWait;
    client->userData = userData;
    client->slot = CP_ARBITER_NO_SLOT;
    TakeSlot(client);
}

// A priority of 0 is fatal, but only once the posted job runs, not in this call.
void CP_ArbiterRequest(CP_ArbiterClient* client, uint32_t priority) {
    Job j{client, {}};
    j.priority = priority;
    Post(DoRequest, j);
}

void CP_ArbiterRelease(CP_ArbiterClient* client) { Post(DoRelease, Job{client, {}}); }
void CP_ArbiterReevaluate(CP_ArbiterClient* client) { Post(DoReevaluate, Job{client, {}}); }

void CP_ArbiterUnregister(CP_ArbiterClient* client, CP_ArbiterCallback* doneCallback) {
    Job j{client, {}};
    j.done = doneCallback;
    Post(DoUnregister, j);
}

uint32_t CP_ArbiterGetOwnerPriority(void) {
    if (g.slots == nullptr || g.owner >= g.count) return 0;
    return g.slots[g.owner].priority;
}

// The owner's own request counts too, so the result equals the owner's priority when nobody
// outranks it.
uint32_t CP_ArbiterGetBestPriority(void) {
    if (g.slots == nullptr) return 0;
    const uint8_t best = Best();
    return best == kNone ? 0 : g.slots[best].priority;
}

uint8_t CP_ArbiterIsOwner(const CP_ArbiterClient* client) {
    return g.owner != kNone && client != nullptr && client->slot != CP_ARBITER_NO_SLOT && client->slot == g.owner
               ? 1
               : 0;
}

// The result 0 stands both for a machine not yet started and for the idle state.
uint32_t CP_ArbiterState(void) { return Started() ? Fsm::Record().state : 0; }
uint32_t CP_ArbiterSlotCount(void) { return g.count; }

// Forgets the table and the timer without freeing them: a test boot starts
// a new heap.
void CP_ArbiterResetForTest(void) {
    g = Arbiter{nullptr, 0, kNone, kNone, 0, nullptr};
    Fsm::ResetForTest();
}

}  // extern "C"
