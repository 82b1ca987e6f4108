// Tier III random access (see t3_random_access.h).
#include "dmr_tier3/pdu/t3_random_access.h"

#include <cstring>

#include "dmr_tier3/pdu/t3_address.h"
#include "dmr_tier3/pdu/t3_pdu_io.h"
#include "dmr_tier3/procedures/t3_jobs.h"
#include "dmr_tier3/procedures/t3_registration.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "mpt1327/stack/trk_address.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_random.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"
#include "trunking/hunting/trk_hunt.h"

// Runs up to two random accesses: each sends a C_RAND request in a permitted slot and repeats it
// until an answer, the try limit or the overall time ends it. An owner acquires an instance,
// starts it with a request and a completion, and is told the result once through that completion.
// T3_RaOnAloha stores the access parameters the instances share and wakes those waiting for them;
// T3_RaOnSlot counts down the wait and sends; T3_RaRetry schedules the next attempt. Transmission
// results and timer expiries are handed on as jobs or call-messages, so they can arrive after the
// access has ended and are checked against its state first.
struct T3_RaInstance {
    uint8_t inUse;
    uint32_t state;
    T3_RaCompletionFn* completion;
    T3_RandomAccessFields* request;  // heap copy
    // Owned by the instance and kept over every retry, since each attempt sends the same blocks;
    // freed by Reset.
    uint8_t* encoded;                // the encoded C_RAND (heap)
    uint8_t blocks;
    uint8_t maxTries;
    // Counts transmissions, not scheduled waits: Send is where it rises.
    uint8_t tries;
    // Slots seen in the present wait, compared with waitSlots by T3_RaOnSlot.
    uint8_t slotCounter;
    uint8_t waitSlots;
    OS_Timer* overall;
    // The two running flags tell the expiry handlers which timer is still open, and so whether to
    // retry, wait on or give up.
    uint8_t overallRunning;
    OS_Timer* response;
    uint8_t responseRunning;
    OS_Timer* backoff;
};

namespace {

constexpr uint32_t kInstances = 2;
constexpr uint8_t kEmergencyOption = 0x40;  // bit 6 of the service options
constexpr uint32_t kJobTxDone = 5;
constexpr uint32_t kL2OptionRandomAccess = 1;
constexpr uint8_t kAlohaOwn = T3_ADDR_OWN;

// Frames by a 4-bit parameter.
constexpr uint8_t kResponseWaitFrames[16] = {5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 24};
// Read as an upper bound for the random slot wait and as the length of the backoff timer:
// parameter 7 gives 11 frames for both.
constexpr uint8_t kBackoffFrames[16] = {0, 1, 2, 3, 4, 5, 8, 11, 15, 20, 26, 33, 41, 50, 70, 100};

// Indexed by the state value, so the order has to follow the T3_RA_ state constants.
constexpr const char* kStateNames[] = {"Idle St", "WaitSlot St", "WaitTsRsp St", "RBackoff St"};

struct AccessParameters {
    // Set by an ALOHA that passed the checks in T3_RaOnAloha; while it is false nothing is sent
    // and retries park in T3_RA_BACKOFF.
    bool valid;
    uint16_t peer;
    uint8_t serviceFunction;
    uint8_t backoff;
    // Gives the response wait a usable length before the first ALOHA has been taken.
    uint8_t nRandWait = T3_RA_DEFAULT_NRANDWAIT;
};

struct State {
    T3_RaInstance instances[kInstances];
    // The one instance whose transmission has not reported back. It blocks sending for both
    // instances and is cleared by TxDoneJob, even if the access itself has ended meanwhile.
    T3_RaInstance* inFlight;
    AccessParameters aloha;
    T3_RaSendFn* send = T3_SubmitPduSend;
};
State g;

const char* StateName(uint32_t state) { return state < 4 ? kStateNames[state] : "?"; }

// A 4-bit parameter can hold nothing above 15: anything else is a broken
// invariant.
uint8_t Frames(const uint8_t (&table)[16], uint8_t value) {
    if (value > 15) SYSERR_Fatal(value, 0, SYSERR_HERE());
    return table[value];
}
// A parameter of 14 selects 15 frames, not 14: the table departs from the plain count at 0, 14 and
// 15. The fixed extra is added after the conversion to milliseconds.
uint32_t ResponseMs() { return Frames(kResponseWaitFrames, g.aloha.nRandWait) * T3_RA_FRAME_MS + T3_RA_TIMER_EXTRA_MS; }
uint32_t BackoffMs() { return Frames(kBackoffFrames, g.aloha.backoff) * T3_RA_FRAME_MS + T3_RA_TIMER_EXTRA_MS; }

// Valid only for a pointer into g.instances; callers check the handle first.
uint32_t IndexOf(const T3_RaInstance* r) { return static_cast<uint32_t>(r - g.instances); }

// Compares addresses without reading through the pointer, so null or a foreign handle can be
// tested before inUse is looked at.
bool IsInstance(const T3_RaInstance* r) {
    for (const T3_RaInstance& i : g.instances) {
        if (&i == r) return true;
    }
    return false;
}
bool IsValid(const T3_RaInstance* r) { return IsInstance(r) && r->inUse != 0; }

// ---- timers: each expiry posts the instance index to the "CP task"

void OnResponseTimer(void* payload);
void OnOverallTimer(void* payload);
void OnBackoffTimer(void* payload);

// The message carries the index rather than a pointer; the handler looks the instance up again and
// can drop the expiry if the access is over.
void Post(OS_CallFunction* handler, uint32_t index) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, handler, sizeof index);
    std::memcpy(p, &index, sizeof index);
    OS_SendCallMsg(OS_TASK_CP);
}
void ResponseExpired(uint32_t* index) { Post(OnResponseTimer, *index); }
void OverallExpired(uint32_t* index) { Post(OnOverallTimer, *index); }
void BackoffExpired(uint32_t* index) { Post(OnBackoffTimer, *index); }

// The timer is created at its first use and kept through Reset, so later accesses of the same
// instance use it again. Its argument stays right because an instance does not change its index.
void StartTimer(OS_Timer*& timer, OS_TimerArgFunction* expiry, uint32_t index, uint32_t ms) {
    if (timer == nullptr) timer = OS_TimerCreateWithArg(expiry, index);
    OS_TimerStart(timer, ms);
}
void StopTimer(OS_Timer* timer) {
    if (timer != nullptr) OS_TimerStop(timer);
}

void StartBackoff(T3_RaInstance* r) { StartTimer(r->backoff, BackoffExpired, IndexOf(r), BackoffMs()); }
void StopBackoff(T3_RaInstance* r) { StopTimer(r->backoff); }
void StopResponse(T3_RaInstance* r) {
    StopTimer(r->response);
    r->responseRunning = 0;
}

// Back to idle: timers stopped, request and buffer freed, completion
// forgotten. The owner keeps the instance.
void Reset(T3_RaInstance* r) {
    StopTimer(r->overall);
    r->overallRunning = 0;
    StopResponse(r);
    StopBackoff(r);
    if (r->request != nullptr) OS_Free(r->request);
    if (r->encoded != nullptr) OS_Free(r->encoded);
    r->request = nullptr;
    r->encoded = nullptr;
    r->completion = nullptr;
    r->state = T3_RA_IDLE;
    r->blocks = 0;
    r->maxTries = 0;
    r->tries = 0;
    r->slotCounter = 0;
    r->waitSlots = 0;
}

// Passes the address of a local copy of the status, which is valid only during the call.
void Complete(T3_RaCompletionFn* completion, uint32_t status) {
    if (completion != nullptr) completion(&status);
}

// Resets and then tells the owner.
void Finish(T3_RaInstance* r, uint32_t status) {
    T3_RaCompletionFn* const completion = r->completion;
    Reset(r);
    Complete(completion, status);
}

// The option bit counts only for service kinds 0 to 3 and 8: kind 5 with options 0x40 is handled
// as a normal request.
bool IsEmergency(const T3_RandomAccessFields& q) {
    return (q.serviceKind <= 3 || q.serviceKind == 8) && (q.serviceOptions & kEmergencyOption) != 0;
}

// Whether the ALOHA's service function lets this request go.
bool ServicePermitted(const T3_RandomAccessFields& q) {
    // An emergency passes whatever the service function says. Otherwise function 0 admits all the
    // known kinds, 1 admits kinds 0 to 3 and 2 the other listed kinds, while a registration passes
    // under each of them.
    if (IsEmergency(q)) return true;
    const uint8_t sf = g.aloha.serviceFunction;
    switch (q.serviceKind) {
        case 0: case 1: case 2: case 3:
            return sf == 0 || sf == 1;
        case 4: case 5: case 6: case 7: case 8: case 9: case 12: case 13: case 15:
            return sf == 0 || sf == 2;
        case T3_RA_KIND_REGISTRATION:
            return true;
        default:
            // An unknown kind is refused, not ended: T3_RaOnSlot schedules another wait, so the
            // overall timer is what finally stops the access.
            SYSERR_Report(T3_ERR_RA_SERVICE_KIND, SYSERR_HERE(), q.serviceKind, sf);
            return false;
    }
}

// The acquisition states in which this request may go out: in service, and
// for a registration also while registering or deregistering.
bool AcquisitionPermits(const T3_RandomAccessFields& q) {
    const uint32_t acq = TRK_GetAcqState();
    if (acq == 9) return true;
    return (acq == 7 || acq == 8) && q.serviceKind == T3_RA_KIND_REGISTRATION;
}

// ---- transmission

struct TxDone {
    uint32_t peer;
    uint32_t value;
    uint32_t status;
};
static_assert(sizeof(TxDone) == 12);

// Frees the channel for the next send and, when the transmission failed, retries at once instead
// of waiting for an answer that cannot come. Statuses 0 and 5 leave the response timer running. A
// null argument leaves the status 0, so only the mark is cleared. Being called with nothing in
// flight is fatal.
void TxDoneJob(void* argument) {
    T3_RaInstance* const r = g.inFlight;
    if (r == nullptr) SYSERR_Fatal(kJobTxDone, 0, SYSERR_HERE());
    TxDone done{};
    if (argument != nullptr) std::memcpy(&done, argument, sizeof done);
    // Cleared before the state test, as an instance cancelled or released during its transmission
    // would otherwise block both instances.
    g.inFlight = nullptr;
    if (r->inUse != 0 && r->state != T3_RA_IDLE && done.status != 0 && done.status != 5) {
        StopResponse(r);
        T3_RaRetry(r, false);
    }
}

void TxDoneFn(uint16_t peer, uint32_t serviceType, uint16_t value, uint32_t status) {
    (void)serviceType;
    TxDone done{peer, value, status};
    T3_Job job{};
    job.type = kJobTxDone;
    job.logicalChannel = 1;
    job.timeslotFlags = peer;
    job.callback = TxDoneJob;
    job.argument = &done;
    job.argumentLength = sizeof done;
    T3_SubmitJob(&job);
}

// The caller has already checked the acquisition state, the ALOHA and that nothing is in flight.
// The in-flight mark is set before the request is handed over, since TxDoneJob relies on it.
void Send(T3_RaInstance* r) {
    const uint32_t zeroPair[2] = {0, 0};
    g.inFlight = r;
    r->tries = static_cast<uint8_t>(r->tries + 1);
    // The transmission takes its own copy of the blocks.
    g.send(g.aloha.peer, T3_MSG_C_RAND, r->blocks, r->encoded, 0, zeroPair, kL2OptionRandomAccess, TxDoneFn);
    r->responseRunning = 1;
    StartTimer(r->response, ResponseExpired, IndexOf(r), ResponseMs());
    r->state = T3_RA_WAIT_RESP;
    r->slotCounter = 0;
}

// Returns null for a bad index and for an instance that is released or idle, which is how an
// expiry posted before a Reset is ignored. The index starts out of range, so it is valid only if
// the payload makes it so.
T3_RaInstance* InstanceAt(void* payload) {
    uint32_t index = kInstances;
    std::memcpy(&index, payload, sizeof index);
    if (index >= kInstances) return nullptr;
    T3_RaInstance* const r = &g.instances[index];
    return r->inUse != 0 && r->state != T3_RA_IDLE ? r : nullptr;
}

void OnResponseTimer(void* payload) {
    T3_RaInstance* const r = InstanceAt(payload);
    if (r == nullptr) return;
    r->responseRunning = 0;
    // With overall time left the request is tried again; once that time has run out, this was the
    // last answer waited for and the access ends.
    if (r->overallRunning != 0) {
        T3_RaRetry(r, false);
    } else {
        Finish(r, T3_RA_NO_ANSWER_IN_TIME);
    }
}

void OnOverallTimer(void* payload) {
    T3_RaInstance* const r = InstanceAt(payload);
    if (r == nullptr) return;
    r->overallRunning = 0;
    // A request already sent still gets its full response time. For example, if the overall time
    // ends one frame after a send, the access stays in T3_RA_WAIT_RESP and OnResponseTimer then
    // finishes it with T3_RA_NO_ANSWER_IN_TIME.
    if (r->responseRunning != 0) {
        StopBackoff(r);
        r->state = T3_RA_WAIT_RESP;
    } else {
        Finish(r, T3_RA_OVERALL_TIMEOUT);
    }
}

// Bounds the wait for a slot when T3_RaOnSlot does not use it up in time. The instance then stays
// parked until the next valid ALOHA wakes it, with the overall timer still counting.
void OnBackoffTimer(void* payload) {
    T3_RaInstance* const r = InstanceAt(payload);
    // Only a wait for a slot is ended: an instance that has sent meanwhile
    // waits for its answer.
    if (r == nullptr || r->state != T3_RA_WAIT_SLOT) return;
    StopBackoff(r);
    r->state = T3_RA_BACKOFF;
}

}  // namespace

extern "C" {

// Acquiring an instance that is already in use is fatal, so each index has one owner until
// T3_RaRelease.
T3_RaHandle T3_RaAcquire(uint32_t index) {
    if (index >= kInstances) SYSERR_Fatal(index, 0, SYSERR_HERE());
    T3_RaInstance* const r = &g.instances[index];
    if (r->inUse != 0) SYSERR_Fatal(index, r->state, SYSERR_HERE());
    Reset(r);
    r->inUse = 1;
    return r;
}

void T3_RaRelease(T3_RaHandle* handle) {
    if (handle == nullptr || !IsInstance(*handle)) {
        SYSERR_Report(T3_ERR_RA_RELEASE_HANDLE, SYSERR_HERE(), 0, 0);
        return;
    }
    T3_RaInstance* const r = *handle;
    // Releasing an unused instance, or one whose own transmission is in flight while the access is
    // active, is reported, but the release is still carried out. The completion is not called.
    if (r->inUse == 0 || (g.inFlight == r && r->state != T3_RA_IDLE)) {
        SYSERR_Report(T3_ERR_RA_RELEASE_STATE, SYSERR_HERE(), IndexOf(r), r->state);
    }
    // The transmission still in flight finds the instance idle and only
    // clears the in-flight mark.
    Reset(r);
    r->inUse = 0;
    *handle = nullptr;
}

// Only T3_RA_STARTED promises a later completion; for the other results the return value is the
// whole answer. All checks come before the request is copied, so a refused start leaves no timer
// running and no heap memory behind.
uint32_t T3_RaStart(const T3_RandomAccessFields* request, T3_RaCompletionFn* completion,
                    T3_RaHandle handle) {
    if (!IsValid(handle)) {
        SYSERR_Report(T3_ERR_RA_HANDLE, SYSERR_HERE(), 0, 0);
        return T3_RA_BUSY;
    }
    T3_RaInstance* const r = handle;
    TRK_TraceFsmLine("DMR RA", "Do RA", StateName(r->state), request != nullptr ? request->serviceKind : 0, 0);
    if (completion == nullptr) {
        SYSERR_Report(T3_ERR_RA_NO_COMPLETION, SYSERR_HERE(), IndexOf(r), 0);
        if (r->state == T3_RA_IDLE) Reset(r);
        return T3_RA_NO_COMPLETION;
    }
    // A running access belongs to its owner's earlier start: it stays as it
    // is, so that its completion still comes.
    if (r->completion != nullptr || r->state != T3_RA_IDLE) return T3_RA_BUSY;
    if (request == nullptr) {
        Reset(r);
        return T3_RA_NOT_ENCODED;
    }

    uint32_t overallMs = 0;
    if (request->serviceKind == T3_RA_KIND_REGISTRATION) {
        // A registration takes its own time limit, given in seconds; other services use the hunt
        // restart time, which is already in milliseconds, and are refused when it is 0.
        overallMs = T3_GetRegistrationAccessSecs() * 1000u;
    } else {
        overallMs = TRK_GetHuntRestartMs();
        if (overallMs == 0) {
            Reset(r);
            return T3_RA_NO_HUNT_TIME;
        }
        // A radio that may register has to do so first. Where registration is not permitted, the
        // access goes ahead unregistered.
        if (!T3_IsRegistered() && T3_IsRegistrationPermitted()) {
            Reset(r);
            return T3_RA_NOT_REGISTERED;
        }
    }

    Reset(r);
    r->completion = completion;
    auto* copy = static_cast<T3_RandomAccessFields*>(OS_Malloc(sizeof(T3_RandomAccessFields)));
    *copy = *request;
    r->request = copy;
    // The encoder takes a writable pointer, so it works on a scratch copy and the kept request
    // stays as the caller gave it.
    T3_RandomAccessFields scratch = *request;
    uint8_t* encoded = nullptr;
    const uint8_t blocks = T3_EncodePdu(T3_MSG_C_RAND, &scratch, &encoded);
    if (blocks == 0 || encoded == nullptr) {
        // A buffer returned with zero blocks is not yet owned by the instance, so Reset would not
        // free it.
        if (encoded != nullptr) OS_Free(encoded);
        Reset(r);
        return T3_RA_NOT_ENCODED;
    }
    r->encoded = encoded;
    r->blocks = blocks;
    r->tries = 0;
    r->maxTries = IsEmergency(*request) ? T3_GetEmergencyTries() : T3_GetNormalTries();

    r->overallRunning = 1;
    // Started before the first slot is sought, so time spent waiting for an ALOHA counts as well.
    StartTimer(r->overall, OverallExpired, IndexOf(r), overallMs);

    if (g.aloha.valid) {
        // With a valid ALOHA at hand the first attempt draws no random wait: it goes out at the
        // next T3_RaOnSlot call if the conditions there hold.
        r->waitSlots = 0;
        r->state = T3_RA_WAIT_SLOT;
        StartBackoff(r);
    } else {
        StopBackoff(r);
        r->state = T3_RA_BACKOFF;
    }
    return T3_RA_STARTED;
}

void T3_RaCancel(T3_RaHandle handle) {
    if (!IsValid(handle)) {
        SYSERR_Report(T3_ERR_RA_HANDLE, SYSERR_HERE(), 0, 0);
        return;
    }
    // The completion is dropped without being called, so the owner must not wait for a result
    // after cancelling.
    Reset(handle);
}

bool T3_RaIsActive(T3_RaHandle handle) {
    if (!IsValid(handle)) {
        SYSERR_Report(T3_ERR_RA_ACTIVE_HANDLE, SYSERR_HERE(), 0, 0);
        return false;
    }
    return handle->state != T3_RA_IDLE;
}

// Unlike T3_RaIsActive, an invalid handle is not reported here and simply reads as idle.
uint32_t T3_RaState(T3_RaHandle handle) { return IsValid(handle) ? handle->state : T3_RA_IDLE; }

void T3_RaOnAloha(const T3_DecodedPdu* aloha, uint16_t peer) {
    // Access closes first and reopens only when every check has passed, so a rejected ALOHA also
    // withdraws the permission of the one before. An instance still counting slots then parks when
    // its wait is over.
    g.aloha.valid = false;
    if (aloha == nullptr || aloha->fields == nullptr) return;
    const auto* f = static_cast<const T3_AlohaFields*>(aloha->fields);
    if (f->offset != 0 || f->systemCode != TRK_GetSystemCode()) return;
    // Both timing values are taken from an ALOHA of this system even if its address check then
    // leaves the access closed.
    g.aloha.nRandWait = f->nRandWait;
    g.aloha.backoff = f->backoff;
    if ((aloha->targetCheck & (kAlohaOwn | T3_ADDR_MASK_ALL)) == 0) return;
    g.aloha.serviceFunction = f->serviceFunction;
    g.aloha.peer = peer;
    g.aloha.valid = true;
    for (T3_RaInstance& r : g.instances) {
        if (r.inUse != 0 && r.state == T3_RA_BACKOFF) T3_RaRetry(&r, true);
    }
}

void T3_RaResetAloha(void) { g.aloha = AccessParameters{}; }

// Not checked here: a value above 15 is fatal at the next table lookup.
void T3_RaSetBackoff(uint8_t backoff) { g.aloha.backoff = backoff; }

uint8_t T3_RaResponseFrames(void) { return Frames(kResponseWaitFrames, g.aloha.nRandWait); }

// Plans the next attempt without sending it. It leaves the response timer alone, so that must have
// expired or been stopped beforehand.
void T3_RaRetry(T3_RaHandle handle, bool first) {
    if (!IsValid(handle)) {
        SYSERR_Report(T3_ERR_RA_RETRY, SYSERR_HERE(), IsInstance(handle) ? IndexOf(handle) : 0xFF, 0);
        return;
    }
    T3_RaInstance* const r = handle;
    // Tested before the ALOHA, so an access with no tries left ends at once instead of parking.
    // With a limit of 3, the third unanswered transmission leads here with tries at 3.
    if (r->tries >= r->maxTries) {
        if (r->completion == nullptr) SYSERR_Report(T3_ERR_RA_RETRY, SYSERR_HERE(), IndexOf(r), r->tries);
        Finish(r, T3_RA_TRIES_EXHAUSTED);
        return;
    }
    if (!g.aloha.valid) {
        StopBackoff(r);
        r->state = T3_RA_BACKOFF;
        return;
    }
    // When an ALOHA wakes both instances, instance 0 takes the next slot while instance 1 draws a
    // random wait, as every later retry does.
    if (first && IndexOf(r) == 0) {
        r->waitSlots = 0;
    } else {
        r->waitSlots = static_cast<uint8_t>(UTIL_RandomRange(0, Frames(kBackoffFrames, g.aloha.backoff)));
    }
    r->state = T3_RA_WAIT_SLOT;
    StartBackoff(r);
}

// Expects one call per usable slot. With waitSlots 3, three calls only count and the fourth tries
// to send; with 0 the first call does.
void T3_RaOnSlot(void) {
    for (T3_RaInstance& r : g.instances) {
        if (r.inUse == 0) continue;
        if (r.state != T3_RA_WAIT_SLOT) {
            r.slotCounter = 0;
            continue;
        }
        if (r.slotCounter < r.waitSlots) {
            if (r.slotCounter < 255) ++r.slotCounter;
            continue;
        }
        StopBackoff(&r);
        const T3_RandomAccessFields& q = *r.request;
        // Instance 0 is visited first. If it sends, the in-flight mark makes instance 1 fail this
        // test in the same slot and draw a new wait, which costs it no try.
        if (AcquisitionPermits(q) && g.inFlight == nullptr && g.aloha.valid && ServicePermitted(q)) {
            Send(&r);
        } else {
            T3_RaRetry(&r, false);
            r.slotCounter = 0;
        }
    }
}

void T3_RaOnResponse(T3_RaHandle handle) {
    if (!IsValid(handle)) {
        SYSERR_Report(T3_ERR_RA_HANDLE, SYSERR_HERE(), 0, 0);
        return;
    }
    T3_RaInstance* const r = handle;
    const uint32_t state = r->state;
    // An answer may come late, after the next attempt was scheduled, and is accepted quietly as
    // long as something was sent. Without any transmission it is reported, yet still completes the
    // access.
    if ((state == T3_RA_WAIT_SLOT || state == T3_RA_BACKOFF) && (r->request == nullptr || r->tries == 0)) {
        SYSERR_Report(T3_ERR_RA_RESPONSE, SYSERR_HERE(), state, r->tries);
    }
    // Saved before Reset clears it. For an idle instance it is normally null, so a repeated answer
    // tells the owner nothing a second time.
    T3_RaCompletionFn* const completion = r->completion;
    if (state != T3_RA_IDLE) {
        TRK_TraceFsmLine("DMR RA", "ValidResp Evt", StateName(state),
                         r->request != nullptr ? r->request->serviceKind : 0, 0);
        Reset(r);
    }
    r->completion = nullptr;
    Complete(completion, T3_RA_ANSWERED);
}

uint8_t T3_TrunkAddressCheck(uint32_t address, uint32_t maskBits, uint32_t kind, uint32_t* matched,
                             uint32_t flag) {
    (void)flag;
    if (matched != nullptr) *matched = 0;
    if (maskBits > 24 || address > 0xFFFFFF) {
        SYSERR_Report(T3_ERR_RA_ADDRESS, SYSERR_HERE(), address, maskBits);
        return 0;
    }
    // Below protocol level 2 this address is special, and the test comes before the mask so that
    // it wins even with maskBits 0.
    if (!T3_ProtocolLevelAtLeast2() && address == T3_ADDR_OLD_GATEWAY) return T3_ADDR_SPECIAL;
    if (maskBits == 0) return T3_ADDR_MASK_ALL;
    if (address == T3_ADDR_DISPATCHER || address >= T3_ADDR_ALL_FIRST) return T3_ADDR_SPECIAL;

    // Only the lowest maskBits bits are compared: with 4 bits the mask is 0xF, so 0x12345A matches
    // any address ending in A. With 24 bits the whole address must agree.
    const uint32_t mask = (1u << maskBits) - 1u;
    uint8_t result = 0;
    if (kind == T3_KIND_ANY || kind == T3_KIND_GROUP) {
        uint8_t count = 0;
        const TRK_AddressEntry* list = TRK_GetAddressList(&count);
        for (uint8_t i = 0; list != nullptr && i < count; ++i) {
            if ((list[i].address.value & mask) == (address & mask)) {
                result = T3_ADDR_GROUP;
                if (matched != nullptr) *matched = list[i].address.value;
                break;
            }
        }
    }
    if (kind == T3_KIND_ANY || kind == T3_KIND_INDIVIDUAL) {
        const TRK_PackedAddress own = TRK_GetOwnAddress();
        if ((own.value & mask) == (address & mask)) {
            // Adds to a group hit, so one call can report both. The matched address is then the
            // radio's own, replacing the group's.
            result = static_cast<uint8_t>(result + T3_ADDR_OWN);
            if (matched != nullptr) *matched = own.value;
        }
    }
    return result;
}

// Uses the same special addresses as T3_TrunkAddressCheck, for callers without a mask; values
// above 24 bits are not special.
bool T3_IsSpecialAddress(uint32_t address) {
    if (address == T3_ADDR_DISPATCHER || (address >= T3_ADDR_ALL_FIRST && address <= 0xFFFFFF)) return true;
    return address == T3_ADDR_OLD_GATEWAY && !T3_ProtocolLevelAtLeast2();
}

void T3_RaSetSendForTest(T3_RaSendFn* send) { g.send = send != nullptr ? send : T3_SubmitPduSend; }

// Ends everything without telling the owners: completions are not called, and handles still held
// become invalid because inUse is cleared.
void T3_RaResetAll(void) {
    for (T3_RaInstance& r : g.instances) {
        Reset(&r);
        r.inUse = 0;
        // The timers go back to the heap; the next start creates them anew.
        for (OS_Timer** t : {&r.overall, &r.response, &r.backoff}) {
            if (*t != nullptr) OS_TimerDelete(t);
        }
    }
    g.inFlight = nullptr;
    T3_RaResetAloha();
}

void T3_RaForgetForTest(void) {
    T3_RaSendFn* const send = g.send;
    // The send function is carried over, so a replacement set by T3_RaSetSendForTest survives the
    // wipe.
    g = State{};
    g.send = send;
}
}
