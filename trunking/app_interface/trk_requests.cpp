// The pending-request manager (see the header).
//
// A record is freed only when the arbiter confirms its unregistration: the
// arbiter holds the address of the record's client until then, and its
// posted callbacks find the record by key. Keys therefore stay unique while
// any record is listed, and a record whose unregistration is asked for is
// no longer valid (it cannot be submitted or unregistered a second time).
#include "trunking/app_interface/trk_requests.h"

#include <cstring>

#include "callproc/arbiter/cp_arbiter.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_session.h"

struct TRK_PendingRequest {
    CP_ArbiterClient client;  // first: the arbiter keeps its address
    uint32_t key;             // the arbiter's user argument
    TRK_RequestOwnerCallback* owner;
    uint16_t tag;          // TRK_REQUEST_TAG while valid, 0 once freed
    uint8_t busy;          // from a successful submit until the request ends
    uint8_t leaving;       // 1 once its unregistration is asked for
    uint32_t id;           // 0..34, the arbiter priority
    uint8_t attempts;      // retries + 1, 1 when the interval is 0
    uint8_t stop_on_busy;  // 0: give up on a busy voice session
    uint8_t retry_managed;  // 0 for ids 19, 20 and 34
    uint8_t interval_s;     // seconds between attempts
    TRK_RequestAttempt* attempt;
    TRK_PendingRequest* next;  // the list of all records, newest first
};

namespace {

// A timer of the attempt machine. Its expiry only posts to the "PERS task";
// there it acts when the timer is still armed and not restarted meanwhile,
// so an expiry already posted when the timer was deleted or restarted does
// nothing.
struct Timer {
    OS_Timer* timer;
    bool armed;
};

struct Machine {
    uint32_t w;
    uint8_t left;  // attempts left
    uint32_t interval_ms;
    uint8_t stop_on_busy;
    TRK_RequestAttempt* attempt;
    TRK_RequestCompletion* done;
    Timer check;
    Timer retry;
    Timer preempt;
};

struct Manager {
    TRK_PendingRequest* list;
    uint32_t next_key;
    TRK_PendingRequest* current;
    TRK_PendingRequest* waiting;
    Machine m;
};

constexpr Manager kStart{nullptr, 0, nullptr, nullptr,
                         Machine{TRK_ATTEMPT_IDLE, 0, 0, 0, nullptr, nullptr, {}, {}, {}}};
Manager g = kStart;

TRK_PendingRequest* FindByKey(uint32_t key) {
    for (TRK_PendingRequest* r = g.list; r != nullptr; r = r->next) {
        if (r->key == key) return r;
    }
    return nullptr;
}

bool Listed(const TRK_PendingRequest* record) {
    for (const TRK_PendingRequest* r = g.list; r != nullptr; r = r->next) {
        if (r == record) return true;
    }
    return false;
}

// ---- timers

void StartTimer(Timer& t, OS_TimerFunction* expiry, uint32_t ms) {
    if (t.timer == nullptr) t.timer = OS_TimerCreateCall(expiry);
    OS_TimerStart(t.timer, ms);
    t.armed = true;
}

void DeleteTimer(Timer& t) {
    if (t.timer != nullptr) OS_TimerDelete(&t.timer);
    t.armed = false;
}

void DeleteTimers() {
    DeleteTimer(g.m.check);
    DeleteTimer(g.m.retry);
    DeleteTimer(g.m.preempt);
}

// In the "PERS task": whether a posted expiry of t is still meant; it is
// taken (the timer disarmed) when it is.
bool TakeExpiry(Timer& t) {
    if (!t.armed || t.timer == nullptr || OS_TimerIsRunning(t.timer)) return false;
    t.armed = false;
    return true;
}

void CheckExpired();
void RetryExpired();
void PreemptExpired();

void OnCheckExpiry(void*);
void OnRetryExpiry(void*);
void OnPreemptExpiry(void*);

void CheckExpired() { OS_PostCall(OS_TASK_PERS, OnCheckExpiry); }
void RetryExpired() { OS_PostCall(OS_TASK_PERS, OnRetryExpiry); }
void PreemptExpired() { OS_PostCall(OS_TASK_PERS, OnPreemptExpiry); }

// ---- the attempt machine

void Finish(uint32_t result) {
    g.m.w = TRK_ATTEMPT_IDLE;
    DeleteTimers();
    if (g.m.done != nullptr) g.m.done(result);
}

void Wait() {
    g.m.w = TRK_ATTEMPT_RETRY_WAIT;
    if (g.m.left == 0) {
        Finish(TRK_REQUEST_NO_ATTEMPT_LEFT);
        return;
    }
    StartTimer(g.m.retry, RetryExpired, g.m.interval_ms);
}

// The voice session does not hold the application back: it is idle, or
// the resource's owner is not one of the low priorities 1..16.
bool SessionAllows() { return TRKAPP_IsSessionIdle() || !TRKAPP_IsOwnerPriorityBelow17(); }

void Attempt() {
    g.m.w = TRK_ATTEMPT_MADE;
    if (g.m.left == 0 || g.m.attempt == nullptr) {
        Finish(TRK_REQUEST_NO_ATTEMPT_LEFT);
        return;
    }
    --g.m.left;
    if (TRKAPP_IsSessionBusyFlag() != 0 && g.m.stop_on_busy == 0) {
        Finish(TRK_REQUEST_REFUSED);
        return;
    }
    if (!SessionAllows()) {
        Wait();
        return;
    }
    if (g.m.attempt() != 0) {
        StartTimer(g.m.check, CheckExpired, TRK_REQUEST_CHECK_MS);
    } else {
        Wait();
    }
}

void EnterPreempted() {
    g.m.w = TRK_ATTEMPT_PREEMPTED;
    DeleteTimer(g.m.check);
    DeleteTimer(g.m.retry);
    StartTimer(g.m.preempt, PreemptExpired, TRK_REQUEST_PREEMPT_MS);
    TRKAPP_RunOptionsHook();
}

void PreemptCurrent() {
    switch (g.m.w) {
        case TRK_ATTEMPT_MADE:
        case TRK_ATTEMPT_ANSWER_PENDING:
            EnterPreempted();
            break;
        case TRK_ATTEMPT_RETRY_WAIT:
            Finish(TRK_REQUEST_FAILED);
            break;
        default:
            break;
    }
}

// The owner cancels the current request. Waiting for a retry it ends as a
// pre-emption ends it (result 2). With an attempt made or pre-empted the
// machine goes idle at once, without the completion handler: left
// pre-empted, its timer would later end whichever request was granted
// next, and that request would find the machine busy and never attempt.
void CancelCurrent() {
    if (g.m.w == TRK_ATTEMPT_RETRY_WAIT) {
        Finish(TRK_REQUEST_FAILED);
        return;
    }
    if (g.m.w == TRK_ATTEMPT_IDLE) return;
    g.m.w = TRK_ATTEMPT_IDLE;
    DeleteTimers();
    TRKAPP_SendPreemptIndication(0);
    g.current->busy = 0;
    g.current = nullptr;
}

void OnCheckExpiry(void*) {
    if (!TakeExpiry(g.m.check)) return;
    if (g.m.w == TRK_ATTEMPT_MADE) Wait();
}

void OnRetryExpiry(void*) {
    if (!TakeExpiry(g.m.retry)) return;
    if (g.m.w == TRK_ATTEMPT_RETRY_WAIT) Attempt();
}

void OnPreemptExpiry(void*) {
    if (!TakeExpiry(g.m.preempt)) return;
    if (g.m.w == TRK_ATTEMPT_MADE || g.m.w == TRK_ATTEMPT_ANSWER_PENDING) {
        Wait();
    } else if (g.m.w == TRK_ATTEMPT_PREEMPTED) {
        Finish(TRK_REQUEST_FAILED);
    }
}

// ---- requests

void StartCurrent() {
    TRK_PendingRequest* r = g.current;
    if (r->retry_managed == 0) {
        if (r->attempt != nullptr) r->attempt();
        // Ended as the attempt machine ends a request: the pre-empt
        // indication its submit may have sent is withdrawn.
        TRK_EndCurrentRequest(TRK_REQUEST_ACCEPTED);
        return;
    }
    g.m.left = r->attempts;
    g.m.interval_ms = uint32_t{r->interval_s} * 1000;
    g.m.stop_on_busy = r->stop_on_busy;
    g.m.attempt = r->attempt;
    if (g.m.w == TRK_ATTEMPT_IDLE) Attempt();
}

// The arbiter's confirmation of an unregistration: the record leaves the
// list and the heap.
void OnUnregistered(uint32_t* key) {
    TRK_PendingRequest** link = &g.list;
    while (*link != nullptr && (*link)->key != *key) link = &(*link)->next;
    TRK_PendingRequest* r = *link;
    if (r == nullptr) return;
    *link = r->next;
    if (g.current == r) g.current = nullptr;
    if (g.waiting == r) g.waiting = nullptr;
    r->tag = 0;
    OS_Free(r);
}

void Unregister(TRK_PendingRequest* r) {
    r->leaving = 1;
    CP_ArbiterUnregister(&r->client, OnUnregistered);
}

void UnregisterAll() {
    for (TRK_PendingRequest* r = g.list; r != nullptr; r = r->next) {
        if (TRK_IsRequestValid(r)) Unregister(r);
    }
}

uint8_t ClampByte(uint32_t v) { return v > 255 ? 255 : static_cast<uint8_t>(v); }

}  // namespace

extern "C" {

TRK_PendingRequest* TRK_CreateRequest(TRK_RequestOwnerCallback* owner) {
    auto* r = static_cast<TRK_PendingRequest*>(OS_Malloc(sizeof(TRK_PendingRequest)));
    std::memset(r, 0, sizeof *r);
    r->next = g.list;
    g.list = r;
    r->tag = TRK_REQUEST_TAG;
    r->key = g.next_key++;
    r->owner = owner;
    CP_ArbiterRegister(&r->client, TRK_OnRequestGranted, TRK_OnRequestPreempted, TRK_OnRequestWait, r->key);
    return r;
}

bool TRK_IsRequestValid(const TRK_PendingRequest* record) {
    // The list is searched first: a pointer to a freed record is never read.
    return record != nullptr && Listed(record) && record->tag == TRK_REQUEST_TAG && record->leaving == 0;
}

uint8_t TRK_SubmitRequest(uint32_t id, TRK_PendingRequest* record, TRK_RequestAttempt* attempt, uint32_t retries,
                          uint32_t interval_s, uint8_t stop_on_busy) {
    if (!TRK_IsRequestValid(record) || record->busy != 0) return 0;
    record->busy = 1;
    record->id = id;
    record->attempt = attempt;
    record->attempts = interval_s == 0 ? 1 : ClampByte(retries + 1);
    record->stop_on_busy = stop_on_busy;
    record->interval_s = ClampByte(interval_s);
    record->retry_managed = id == 19 || id == 20 || id == 34 ? 0 : 1;
    const uint32_t owner = CP_ArbiterGetOwnerPriority();
    if (owner != 0 && owner < id && id > 16 && id != 33) TRKAPP_SendPreemptIndication(1);
    CP_ArbiterRequest(&record->client, id);
    return 1;
}

void TRK_UnregisterRequest(TRK_PendingRequest* record) { Unregister(record); }

void TRK_FreeRequest(uint32_t* key) { OnUnregistered(key); }

void TRK_CancelRequest(TRK_PendingRequest** record) {
    if (record == nullptr) return;
    TRK_PendingRequest* r = *record;
    *record = nullptr;
    if (!TRK_IsRequestValid(r)) return;
    if (g.current == r) CancelCurrent();
    if (g.waiting == r) g.waiting = nullptr;
    Unregister(r);
}

void TRK_InitRequestManager(void) {
    // Records still listed may be registered with the arbiter, which holds
    // their addresses and may still call them: they leave as at a close,
    // when the arbiter confirms, and their keys are not given again.
    UnregisterAll();
    if (g.list == nullptr) g.next_key = 0;
    DeleteTimers();
    g.m.w = TRK_ATTEMPT_IDLE;
    g.m.done = TRK_EndCurrentRequest;
    TRKAPP_RegisterResumeHook(TRK_ResumeWaitingRequest);
    g.current = nullptr;
    g.waiting = nullptr;
}

void TRK_CloseRequestManager(void) {
    UnregisterAll();
    DeleteTimers();
    g.m.w = TRK_ATTEMPT_IDLE;
    g.m.done = nullptr;
    TRKAPP_RemoveResumeHook();
}

void TRK_RequestServiceEvent(uint32_t code) {
    const uint32_t w = g.m.w;
    if (w == TRK_ATTEMPT_IDLE) return;
    switch (code) {
        case 1:
            if (w == TRK_ATTEMPT_MADE) {
                g.m.w = TRK_ATTEMPT_ANSWER_PENDING;
                DeleteTimer(g.m.check);
            } else if (w == TRK_ATTEMPT_PREEMPTED) {
                EnterPreempted();
            }
            break;
        case 8:
        case 11:
        case 12:
        case 15:
        case 16:
            if (w == TRK_ATTEMPT_MADE || w == TRK_ATTEMPT_ANSWER_PENDING) {
                Wait();
            } else if (w == TRK_ATTEMPT_PREEMPTED) {
                Finish(TRK_REQUEST_FAILED);
            }
            break;
        case 9:
        case 22:
            Finish(TRK_REQUEST_REFUSED);
            break;
        case 10:
            if (w == TRK_ATTEMPT_ANSWER_PENDING || w == TRK_ATTEMPT_PREEMPTED) Finish(TRK_REQUEST_FAILED);
            break;
        case 14:
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            if (w == TRK_ATTEMPT_ANSWER_PENDING || w == TRK_ATTEMPT_PREEMPTED) Finish(TRK_REQUEST_ACCEPTED);
            break;
        default:
            break;
    }
}

void TRK_ResumeWaitingRequest(uint8_t flag) {
    if (flag == 0 || g.current != nullptr || g.waiting == nullptr) return;
    g.current = g.waiting;
    g.waiting = nullptr;
    StartCurrent();
}

void TRK_OnRequestGranted(uint32_t* key) {
    if (g.current != nullptr) SYSERR_Report(TRK_ERR_REQUEST_GRANT_WHILE_CURRENT, SYSERR_HERE(), g.current->key, *key);
    TRK_PendingRequest* r = FindByKey(*key);
    if (r == nullptr) SYSERR_Fatal(*key, 0, SYSERR_HERE());
    // A record on its way out, or one whose request has ended already (told
    // to wait or pre-empted while waiting), takes nothing more: its
    // unregistration or release, posted behind this grant, re-arbitrates.
    if (r->leaving != 0 || r->busy == 0) return;
    if (SessionAllows()) {
        g.current = r;
        StartCurrent();
    } else {
        g.waiting = r;
    }
}

void TRK_OnRequestPreempted(uint32_t* key) {
    TRK_PendingRequest* r = FindByKey(*key);
    if (r == nullptr) {
        SYSERR_Report(TRK_ERR_REQUEST_PREEMPT_UNKNOWN, SYSERR_HERE(), *key, 0);
        return;
    }
    if (r->leaving != 0) return;
    if (r == g.current) {
        PreemptCurrent();
    } else if (r->busy != 0) {
        TRK_FinishRequest(r, TRK_REQUEST_FAILED);
    }
}

void TRK_OnRequestWait(uint32_t* key) {
    TRK_PendingRequest* r = FindByKey(*key);
    if (r == nullptr || r->leaving != 0 || r->busy == 0) return;
    if (r->id != 19 && r->id != 20) TRK_FinishRequest(r, TRK_REQUEST_TOLD_TO_WAIT);
}

void TRK_FinishRequest(TRK_PendingRequest* record, uint32_t result) {
    if (!TRK_IsRequestValid(record)) return;
    if (record->owner != nullptr) record->owner(result);
    CP_ArbiterRelease(&record->client);
    record->busy = 0;
    if (g.current == record) g.current = nullptr;
    // An ended request no longer waits for the application either: a later
    // resume must not start it again.
    if (g.waiting == record) g.waiting = nullptr;
}

void TRK_EndCurrentRequest(uint32_t result) {
    TRKAPP_SendPreemptIndication(0);
    if (g.current != nullptr) TRK_FinishRequest(g.current, result);
}

TRK_PendingRequest* TRK_GetCurrentRequest(void) { return g.current; }
TRK_PendingRequest* TRK_GetWaitingRequest(void) { return g.waiting; }
uint32_t TRK_GetAttemptState(void) { return g.m.w; }

uint32_t TRK_GetRequestCount(void) {
    uint32_t n = 0;
    for (const TRK_PendingRequest* r = g.list; r != nullptr; r = r->next) ++n;
    return n;
}

void TRK_RequestsResetForTest(void) { g = kStart; }

}  // extern "C"
