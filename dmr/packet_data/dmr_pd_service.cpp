// The packet-data channel service (see the header).
#include "dmr/packet_data/dmr_pd_service.h"

#include <cyg/kernel/kapi.h>

#include <cstring>

#include "callproc/arbiter/cp_arbiter.h"
#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/packet_data/dmr_bearer.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_network.h"

namespace {

// Shares one Tier III packet-data channel between two client slots by running an arbitration state
// machine on top of a context state machine. Posters, arbiter callbacks and Tier III listeners
// turn their calls into messages to the "PERS task", where the shared state changes. A request
// makes its client current and asks the arbiter; a grant starts the context, and its up or end
// state returns through the kept start callback to become a client status or a stop. DMR_PdSvcInit
// must run before any client registers, and a client must be registered before it requests.
constexpr uint32_t kOptionField = 0x01A714;
constexpr uint32_t kNetworkKeyField = 0x01A600;
constexpr uint32_t kChannelEventSlot = 6;
constexpr uint32_t kOptionWordAt = 52;

// What the arbitration machine does for the current client, by slot.
struct ArbCallbacks {
    void (*start)();
    void (*refuse)();
    void (*ended)();
    void (*suspended)();
    void (*yield)();
};

// ---- state (the "PERS task"; the table also under the mutex)
DMR_PdClientOps* g_clients[DMR_PD_CLIENTS];
cyg_mutex_t g_tableMutex;
// The slot of the latest valid request. Status, ended, suspended and yield calls go to this
// client, while DMR_PdSvcNotifyAll reaches both slots.
uint8_t g_current = 0;

void PostGrant(uint32_t*);
void PostPreempt(uint32_t*);
void PostWait(uint32_t*);
// The one arbiter entry shared by both clients: the arbiter sees this service as a single
// requester.
CP_ArbiterClient g_arbClient{PostGrant, PostPreempt, PostWait, 0, CP_ARBITER_NO_SLOT};
// Set when a client enters an empty table and cleared by DMR_PdSvcInit. It is not cleared when the
// last client leaves.
uint8_t g_enabled = 0;
uint32_t g_arbState = DMR_PD_ARB_IDLE;
// Null until DMR_PdSvcInit has finished, which makes arbitration events before that fatal in
// Callbacks().
const ArbCallbacks* g_arbCallbacks = nullptr;

uint8_t g_contextUp = 0;
// The context offered by the gateway, kept until a start accepts it; 0 means no offer.
uint32_t g_offeredId = 0;
// Doubles as the busy flag for sending: non-null while a send waits for its result.
DMR_PdSendDoneFn* g_pendingSend = nullptr;
DMR_PdStartFn* g_startCallback = nullptr;
DMR_PdT3Callbacks g_t3{};
uint8_t g_option = 0;
uint8_t g_optionValid = 0;

// Null once the current client has unregistered, so the callbacks below then quietly do nothing.
DMR_PdClientOps* Current() { return g_current < DMR_PD_CLIENTS ? g_clients[g_current] : nullptr; }

// ---- the current client's callbacks
void Status(uint32_t result) {
    DMR_PdClientOps* ops = Current();
    if (ops == nullptr || ops->status == nullptr) return;
    const DMR_PdStatus status{result, 0, 0, 0, {0, 0}};
    ops->status(&status);
}
// Gives no status yet: DMR_PdStartResult reports to the client when the context comes up or fails.
void CbStart() { DMR_PdT3Start(DMR_PdStartResult); }
void CbRefuse() { Status(1); }
void CbEnded() {
    DMR_PdClientOps* ops = Current();
    if (ops == nullptr || ops->ended == nullptr) return;
    const uint32_t zero = 0;
    ops->ended(&zero);
}
void CbSuspended() {
    DMR_PdClientOps* ops = Current();
    if (ops == nullptr || ops->suspendResume == nullptr) return;
    const uint32_t one = 1;
    ops->suspendResume(&one);
}
void CbYield() {
    DMR_PdClientOps* ops = Current();
    if (ops == nullptr || ops->yield == nullptr) return;
    const DMR_PdYield y{g_current, {0, 0, 0}, 0};
    ops->yield(&y);
}
constexpr ArbCallbacks kArbCallbacks{CbStart, CbRefuse, CbEnded, CbSuspended, CbYield};

const ArbCallbacks& Callbacks() {
    if (g_arbCallbacks == nullptr) SYSERR_Fatal(0, g_arbState, SYSERR_HERE());
    return *g_arbCallbacks;
}

// ---- arbiter callbacks: each posts its event to the "PERS task"
void RunGrant(void*) { DMR_PdArbOnGrant(nullptr); }
void RunPreempt(void*) { DMR_PdArbOnPreempt(nullptr); }
void RunWait(void*) { DMR_PdArbOnWait(nullptr); }
void PostArbEvent(OS_CallFunction* fn) {
    auto* p = static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_PERS, fn, sizeof(uint32_t)));
    *p = 0;
    OS_SendCallMsg(OS_TASK_PERS);
}
void PostGrant(uint32_t*) { PostArbEvent(RunGrant); }
void PostPreempt(uint32_t*) { PostArbEvent(RunPreempt); }
void PostWait(uint32_t*) { PostArbEvent(RunWait); }

// ---- the machine's compound steps
void Start() {
    g_arbState = DMR_PD_ARB_ACTIVE;
    Callbacks().start();
}
// Goes to IDLE before releasing the channel and telling the client, so a request made in response
// to ended starts afresh. The client gets ended even if nothing was running.
void Reset() {
    const ArbCallbacks& cb = Callbacks();
    g_arbState = DMR_PD_ARB_IDLE;
    if (g_enabled != 0) {
        CP_ArbiterRelease(&g_arbClient);
    } else {
        SYSERR_Report(207, SYSERR_HERE(), g_arbState, 0);
    }
    cb.ended();
}
void WaitOutOfPlace() { SYSERR_Report(473, SYSERR_HERE(), g_arbState, g_enabled); }

// ---- Tier III listeners and hook: each posts to the "PERS task"
struct OfferPost {
    uint8_t code;
    uint8_t pad[3];
    uint32_t record[2];  // {u32, u32 peer address}
    uint32_t contextId;
};
static_assert(sizeof(OfferPost) == 16);

void RunOffer(void* payload) { DMR_PdT3OnOffer(payload); }
void RunState(void* payload) { DMR_PdT3OnState(static_cast<const uint32_t*>(payload)); }
void RunSendResult(void* payload) { DMR_PdT3OnSendResult(static_cast<const uint32_t*>(payload)); }

// The record is copied into the message, so the listener's pointer is not needed after the return.
// A null record stays zero and is later ignored, because its peer address is not the gateway's.
void OfferListener(uint8_t code, const void* record, uint32_t contextId) {
    auto* p = static_cast<OfferPost*>(OS_AllocCallMsg(OS_TASK_PERS, RunOffer, sizeof(OfferPost)));
    *p = OfferPost{};
    p->code = code;
    if (record != nullptr) std::memcpy(p->record, record, sizeof(p->record));
    p->contextId = contextId;
    OS_SendCallMsg(OS_TASK_PERS);
}
void PostWord(OS_CallFunction* fn, uint32_t word) {
    auto* p = static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_PERS, fn, sizeof(uint32_t)));
    *p = word;
    OS_SendCallMsg(OS_TASK_PERS);
}
void StateListener(uint32_t state) { PostWord(RunState, state); }
void SendResultHook(uint32_t result) { PostWord(RunSendResult, result); }

// A start callback posted while the context is already up: runs the one
// kept when the message runs.
void RunStartUp(void*) {
    // The callback is read when the message runs, not when it was posted: a detach in between
    // clears it and a newer start replaces it.
    if (g_startCallback != nullptr) g_startCallback(1);
}

// The pointer is cleared before the call, so a completion can start the next send and a second
// result finds nothing to complete.
void CompletePending(uint32_t result) {
    DMR_PdSendDoneFn* done = g_pendingSend;
    g_pendingSend = nullptr;
    if (done != nullptr) done(result);
}

// ---- posters' call-messages
struct RegisterPost {
    const DMR_PdClientOps* ops;
    DMR_PdRegistration registration;
};
struct ReleasePost {
    uint8_t slot;
    uint32_t value;
};

void RunInit(void* p) { DMR_PdSvcInit(static_cast<const DMR_PdT3Callbacks*>(p)); }
void RunRegister(void* p) {
    const auto* r = static_cast<const RegisterPost*>(p);
    DMR_PdSvcRegister(r->ops, &r->registration);
}
void RunUnregister(void* p) { DMR_PdSvcUnregister(*static_cast<const uint8_t*>(p)); }
void RunShutdownCheck(void*) { DMR_PdSvcShutdownCheck(); }
void RunRequest(void* p) { DMR_PdSvcRequest(static_cast<const DMR_PdRequest*>(p)->slot); }
void RunRelease(void* p) { DMR_PdSvcRelease(static_cast<const ReleasePost*>(p)->slot); }
void RunSend(void* p) { DMR_PdSvcSend(static_cast<const DMR_PdSendRequest*>(p)); }
void RunStop(void*) { DMR_PdArbStop(); }
void RunContinue(void*) { DMR_PdArbContinue(); }

// Copies the value byte for byte, so T must be trivially copyable. The caller's object may go away
// as soon as this returns, but what its pointers refer to may not.
template <typename T>
void PostCopy(OS_CallFunction* fn, const T& value) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, fn, sizeof(T));
    std::memcpy(p, &value, sizeof(T));
    OS_SendCallMsg(OS_TASK_PERS);
}

// The bearer hears of an accepted offer in the "CP task".
void RunBearerOffer(void* p) { DMR_BearerOnOffer(*static_cast<const uint32_t*>(p)); }

}  // namespace

extern "C" {

// ---------------------------------------------------------------- posters

void DMR_PdSvcPostInit(const DMR_PdT3Callbacks* callbacks) { PostCopy(RunInit, *callbacks); }
void DMR_PdSvcPostRegister(const DMR_PdClientOps* ops, const DMR_PdRegistration* registration) {
    PostCopy(RunRegister, RegisterPost{ops, *registration});
}
void DMR_PdSvcPostUnregister(uint8_t slot) { PostCopy(RunUnregister, slot); }
void DMR_PdSvcPostRequest(const DMR_PdRequest* request) { PostCopy(RunRequest, *request); }
void DMR_PdSvcPostRelease(uint8_t slot, uint32_t value) { PostCopy(RunRelease, ReleasePost{slot, value}); }
void DMR_PdSvcPostSend(const DMR_PdSendRequest* request) { PostCopy(RunSend, *request); }
void DMR_PdSvcPostStop(void) { OS_PostCall(OS_TASK_PERS, RunStop); }
void DMR_PdSvcPostContinue(void) { OS_PostCall(OS_TASK_PERS, RunContinue); }

// ---------------------------------------------------------------- clients

void DMR_PdSvcInit(const DMR_PdT3Callbacks* callbacks) {
    for (auto& c : g_clients) c = nullptr;
    cyg_mutex_init(&g_tableMutex);
    g_enabled = 0;
    g_arbState = DMR_PD_ARB_IDLE;
    g_arbCallbacks = nullptr;
    DMR_PdT3Attach(callbacks);
    // Set last, after the Tier III side has been attached.
    g_arbCallbacks = &kArbCallbacks;
}

// The slot byte is set to 255 first, so the failure paths need not write it. Success and failure
// both end in done, so the client must read its slot byte to tell them apart.
void DMR_PdSvcRegister(const DMR_PdClientOps* ops, const DMR_PdRegistration* registration) {
    *registration->slot = DMR_PD_NO_SLOT;
    // An eCos mutex lock returns false when the wait is broken off; the mutex is then not held and
    // must not be unlocked.
    if (!cyg_mutex_lock(&g_tableMutex)) {
        SYSERR_Report(216, SYSERR_HERE(), 0, 0);
        if (registration->done != nullptr) registration->done();
        return;
    }
    const bool anyBefore = g_clients[0] != nullptr || g_clients[1] != nullptr;
    uint8_t slot;
    if (g_clients[0] == nullptr) {
        slot = 0;
    } else if (g_clients[1] == nullptr) {
        slot = 1;
    } else {
        SYSERR_Report(208, SYSERR_HERE(), 0, 0);
        cyg_mutex_unlock(&g_tableMutex);
        if (registration->done != nullptr) registration->done();
        return;
    }
    *registration->slot = slot;
    g_clients[slot] = const_cast<DMR_PdClientOps*>(ops);
    // The first client enables arbitration; a second one joins whatever state the machine is in.
    if (!anyBefore) g_enabled = 1;
    // The mutex is released before done is called, so the client's code does not run with the
    // table locked.
    cyg_mutex_unlock(&g_tableMutex);
    if (registration->done != nullptr) registration->done();
}

void DMR_PdSvcUnregister(uint8_t slot) {
    if (!cyg_mutex_lock(&g_tableMutex)) {
        SYSERR_Report(260, SYSERR_HERE(), slot, 0);
        return;
    }
    if (slot < DMR_PD_CLIENTS && g_clients[slot] != nullptr) {
        g_clients[slot] = nullptr;
        // The check is posted, not called, so it runs after this message and with the mutex free.
        // A client that registers before it runs keeps the service going.
        OS_PostCall(OS_TASK_PERS, RunShutdownCheck);
    }
    cyg_mutex_unlock(&g_tableMutex);
}

// Acts only with both slots empty. No ended callback is made, since no client is left to hear it.
void DMR_PdSvcShutdownCheck(void) {
    if (g_clients[0] != nullptr || g_clients[1] != nullptr) return;
    if (g_enabled != 0) CP_ArbiterRelease(&g_arbClient);
    g_arbState = DMR_PD_ARB_IDLE;
    DMR_PdT3Detach();
}

void DMR_PdSvcRequest(uint8_t slot) {
    if (slot >= DMR_PD_CLIENTS || g_clients[slot] == nullptr) {
        SYSERR_Report(278, SYSERR_HERE(), slot, 0);
        return;
    }
    // Set before the machine runs, because a refusal can reach the client within the call below.
    // If the other client was current, later callbacks move to this slot.
    g_current = slot;
    DMR_PdArbRequest();
}

void DMR_PdSvcRelease(uint8_t slot) {
    if (slot >= DMR_PD_CLIENTS || g_clients[slot] == nullptr) {
        SYSERR_Report(347, SYSERR_HERE(), slot, 0);
        return;
    }
    // Asks Tier III to end the context and leaves the arbitration state alone. The channel is
    // given up later, when an end state reaches DMR_PdT3OnState and leads to DMR_PdArbStop.
    if (g_t3.release) g_t3.release.get()();
}

// Accepts a send only with the context up, none pending, a completion given and a send job
// present. A second send fails at once with 1 and leaves the first one pending.
void DMR_PdSvcSend(const DMR_PdSendRequest* request) {
    DMR_PdSendDoneFn* completion = request->completion.get();
    if (g_pendingSend != nullptr) SYSERR_Report(258, SYSERR_HERE(), 0, 0);
    if (completion == nullptr) SYSERR_Report(259, SYSERR_HERE(), 0, 0);
    if (g_contextUp != 0 && g_pendingSend == nullptr && completion != nullptr && g_t3.send) {
        // Stored before the job is called, so that a result finds its completion.
        g_pendingSend = completion;
        g_t3.send.get()(request);
        return;
    }
    if (completion != nullptr) completion(1);
}

// Used with 0 to tell both clients, not just the current one, that the channel is back.
void DMR_PdSvcNotifyAll(uint32_t word) {
    for (DMR_PdClientOps* ops : g_clients) {
        if (ops != nullptr && ops->suspendResume != nullptr) ops->suspendResume(&word);
    }
}

// ---------------------------------------------------------------- arbitration

void DMR_PdArbRequest(void) {
    if (g_enabled == 0) SYSERR_Fatal(0, g_arbState, SYSERR_HERE());
    const ArbCallbacks& cb = Callbacks();
    switch (g_arbState) {
        case DMR_PD_ARB_IDLE:
            // The state changes before the arbiter is asked, so its answer finds the machine
            // WAITING.
            g_arbState = DMR_PD_ARB_WAITING;
            CP_ArbiterRequest(&g_arbClient, DMR_PD_ARB_PRIORITY);
            break;
        // The request already queued serves this one too; its answer goes to the client that asked
        // last.
        case DMR_PD_ARB_WAITING:
            break;
        case DMR_PD_ARB_ACTIVE:
            // Starts again for a client that joins a running channel: with the context up,
            // DMR_PdT3Start posts the callback and the client gets status 0.
            Start();
            break;
        default:  // pre-empted, stopping
            // The client gets status 1 and the state stays as it is.
            cb.refuse();
            break;
    }
}

void DMR_PdArbOnGrant(uint32_t*) {
    // Called for its check alone: a grant before initialisation is fatal.
    Callbacks();
    switch (g_arbState) {
        // A grant that was still on its way when the machine was reset needs no action.
        case DMR_PD_ARB_IDLE:
            break;
        case DMR_PD_ARB_WAITING:
            Start();
            break;
        case DMR_PD_ARB_ACTIVE:
            SYSERR_Report(431, SYSERR_HERE(), g_arbState, g_enabled);
            break;
        case DMR_PD_ARB_PREEMPTED:
            // Clients hear of the resumption before the start, so it comes ahead of the new
            // status.
            DMR_PdSvcNotifyAll(0);
            Start();
            break;
        default:  // stopping
            // The channel came back after a stop, so it is released at once. The current client
            // gets ended here as well as when it asked to stop.
            Reset();
            DMR_PdSvcNotifyAll(0);
            break;
    }
}

void DMR_PdArbOnPreempt(uint32_t*) {
    const ArbCallbacks& cb = Callbacks();
    // Only an active channel can be suspended and later resumed; in other states a pre-emption
    // drops the request and ends it.
    if (g_arbState == DMR_PD_ARB_ACTIVE) {
        g_arbState = DMR_PD_ARB_PREEMPTED;
        cb.suspended();
    } else {
        Reset();
    }
}

void DMR_PdArbOnWait(uint32_t*) {
    const ArbCallbacks& cb = Callbacks();
    if (g_arbState == DMR_PD_ARB_WAITING) {
        // Waiting in the arbiter's queue is not accepted: the client gets status 1, then the
        // request is withdrawn and ended follows.
        cb.refuse();
        Reset();
    } else {
        WaitOutOfPlace();
    }
}

void DMR_PdArbStop(void) {
    const ArbCallbacks& cb = Callbacks();
    switch (g_arbState) {
        case DMR_PD_ARB_PREEMPTED:
            if (g_enabled == 0) {
                SYSERR_Report(302, SYSERR_HERE(), g_arbState, 0);
                Reset();
                break;
            }
            // The stop completes in DMR_PdArbOnGrant: the arbiter is asked to look again, and the
            // grant that follows releases the channel. The client gets ended now and does not wait
            // for that.
            g_arbState = DMR_PD_ARB_STOPPING;
            CP_ArbiterReevaluate(&g_arbClient);
            cb.ended();
            break;
        case DMR_PD_ARB_STOPPING:
            cb.ended();
            break;
        // Idle, waiting and active all end directly, because no grant has to be awaited first.
        default:
            Reset();
            break;
    }
}

void DMR_PdArbContinue(void) {
    const ArbCallbacks& cb = Callbacks();
    switch (g_arbState) {
        case DMR_PD_ARB_PREEMPTED:
            // Lets the client decide: it gets its slot number and the machine stays pre-empted
            // until a stop or a grant.
            cb.yield();
            break;
        case DMR_PD_ARB_STOPPING:
            cb.ended();
            break;
        default:
            Reset();
            break;
    }
}

// ---------------------------------------------------------------- Tier III context

void DMR_PdT3Attach(const DMR_PdT3Callbacks* callbacks) {
    // The jobs are copied, so the caller's structure need not outlive the call.
    g_t3 = *callbacks;
    g_startCallback = nullptr;
    g_pendingSend = nullptr;
    T3_PostAddDataListener(OfferListener);
    g_offeredId = 0;
    g_contextUp = 0;
}

void DMR_PdT3Detach(void) {
    T3_PostRemoveDataListener(OfferListener);
    T3_PostRemoveStateListener(StateListener);
    // The kept callbacks are dropped without being called, unlike in DMR_PdT3Teardown, which first
    // reports the end.
    g_startCallback = nullptr;
    g_pendingSend = nullptr;
    g_offeredId = 0;
    g_contextUp = 0;
}

uint8_t DMR_PdT3ReadOption(void) {
    // The field is read once and then cached, so a later change in the database is not seen.
    if (g_optionValid == 0) {
        if (!DB_IsLoaded(1)) SYSERR_Fatal(0, kOptionField, SYSERR_HERE());
        const uint16_t row = TRK_FindNetworkFieldRow(kNetworkKeyField, 0);
        // Without a row (or the field) the option is clear.
        const uint32_t value = row == 0xFFFF ? 0 : DB_ReadParam(nullptr, kOptionField, row, 0, 0, 0, 0);
        // Only the low byte counts: 0x0100 reads as clear, 0x0001 as set.
        g_option = (value & 0xFF) != 0 ? 1 : 0;
        g_optionValid = 1;
    }
    return g_option;
}

// Takes one of three ways: report a context that is already up, accept the one offered, or
// activate a new one. In the last two the answer comes later through StateListener.
void DMR_PdT3Start(DMR_PdStartFn* startCallback) {
    g_startCallback = startCallback;
    if (g_contextUp != 0) {
        // Posted so that the callback never runs inside the caller's own call.
        OS_PostCall(OS_TASK_PERS, RunStartUp);
        return;
    }
    // Added before the context is accepted or activated, so that its first state is not missed.
    T3_PostAddStateListener(StateListener);
    if (g_offeredId != 0) {
        const uint32_t id = g_offeredId;
        T3_PostAcceptContext(&id);
        return;
    }
    const uint16_t option = DMR_PdT3ReadOption() != 0 ? DMR_PD_OPTION_BIT : 0;
    uint8_t record[DMR_PD_CALL_EVENT_SIZE] = {};
    // The option word is big-endian: with the option set, 0x200 puts 0x02 in byte 52 and 0x00 in
    // byte 53.
    be::Put16(record + kOptionWordAt, option);
    TRKAPP_PostPacketDataStart(record);
    uint8_t activate[DMR_PD_CALL_EVENT_SIZE] = {};
    // The activation record differs from the start record in its first word, which holds 6; both
    // carry the same option word.
    be::Put32(activate, DMR_PD_EVENT_ACTIVATE);
    be::Put16(activate + kOptionWordAt, option);
    if (g_t3.activate) g_t3.activate.get()(activate);
}

// Translates context values into client terms: 1 becomes status 0, connected. 0 and 2 stop the
// arbitration, which brings the client ended and not a status.
void DMR_PdStartResult(uint32_t value) {
    if (value == 1) {
        Status(0);
    } else if (value == 0 || value == 2) {
        DMR_PdArbStop();
    } else {
        Status(1);
    }
}

void DMR_PdT3OnState(const uint32_t* state) {
    if (state == nullptr) {
        SYSERR_Report(201, SYSERR_HERE(), 0, 0);
        return;
    }
    switch (*state) {
        case 0:
            // The flag, the receive event and the send hook are set up before the callback, so the
            // client hears "connected" after the service accepts sends.
            g_contextUp = 1;
            DMR_RegisterChannelEvent(kChannelEventSlot, DMR_BearerOnReceive);
            T3_PostSetSendHook(SendResultHook);
            if (g_startCallback != nullptr) g_startCallback(1);
            break;
        case 1:
        case 2:
            // States 1 and 2 pass on 0, states 3 and 4 pass on 2; DMR_PdStartResult treats both as
            // an end.
            DMR_PdT3Teardown(0);
            break;
        case 3:
        case 4:
            DMR_PdT3Teardown(2);
            break;
        default:
            break;
    }
}

// A pending send fails first, so its completion runs before the client hears ended through the
// start callback. The listener removed here is added again by the next DMR_PdT3Start.
void DMR_PdT3Teardown(uint32_t code) {
    CompletePending(1);
    if (g_startCallback != nullptr) g_startCallback(code);
    // The slot is cleared only if the layer 2 service table is ready.
    if (DMR_L2ServiceTableReady()) DMR_ClearChannelEventSlot(kChannelEventSlot);
    T3_PostClearSendHook();
    T3_PostRemoveStateListener(StateListener);
    g_offeredId = 0;
    g_contextUp = 0;
}

void DMR_PdT3OnOffer(const void* offer16) {
    if (offer16 == nullptr) {
        SYSERR_Report(180, SYSERR_HERE(), 0, 0);
        return;
    }
    OfferPost offer;
    std::memcpy(&offer, offer16, sizeof(offer));
    // Offers with another code or from a peer other than the gateway are ignored and leave an
    // earlier offer in place.
    if (offer.code != 1 || offer.record[1] != DMR_PD_IP_GATEWAY) return;
    // Kept here for DMR_PdT3Start to accept; the bearer is told separately, in its own task.
    g_offeredId = offer.contextId;
    auto* p = static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_CP, RunBearerOffer, sizeof(uint32_t)));
    *p = offer.contextId;
    OS_SendCallMsg(OS_TASK_CP);
}

void DMR_PdT3OnSendResult(const uint32_t* result) {
    if (result == nullptr) {
        SYSERR_Report(248, SYSERR_HERE(), 0, 0);
        return;
    }
    // Any non-zero result becomes 1. A result that arrives after a teardown finds no pending send
    // and has no effect.
    CompletePending(*result == 0 ? 0 : 1);
}

// ---------------------------------------------------------------- tests

uint32_t DMR_PdArbGetState(void) { return g_arbState; }
uint8_t DMR_PdT3ContextUp(void) { return g_contextUp; }
uint32_t DMR_PdT3OfferedContext(void) { return g_offeredId; }
// Puts the variables back without touching the mutex or the Tier III listeners. The callback table
// is null again, so DMR_PdSvcInit must run before the next arbitration event.
void DMR_PdSvcResetForTest(void) {
    for (auto& c : g_clients) c = nullptr;
    g_current = 0;
    g_arbClient = CP_ArbiterClient{PostGrant, PostPreempt, PostWait, 0, CP_ARBITER_NO_SLOT};
    g_enabled = 0;
    g_arbState = DMR_PD_ARB_IDLE;
    g_arbCallbacks = nullptr;
    g_contextUp = 0;
    g_offeredId = 0;
    g_pendingSend = nullptr;
    g_startCallback = nullptr;
    g_t3 = DMR_PdT3Callbacks{};
    g_option = 0;
    g_optionValid = 0;
}
}
