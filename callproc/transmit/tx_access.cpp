// Transmitter access requests.
#include "callproc/transmit/tx_access.h"

#include <cstring>

#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/audio/cp_audio_requests.h"
#include "callproc/audio/cp_audio_routes.h"
#include "callproc/transmit/tx_session.h"
#include "maintenance/sicctm_reply.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/txrx_ctrl.h"
#include "signalling/stun/sig_stun.h"
#include "signalling/tones/sig_sibt.h"
#include "storage/db_accessors.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

using Request = CP_TxRequestRecord;

constexpr uint32_t kGuardIdle = 0, kGuardSubmitting = 1, kGuardDraining = 2, kGuardQueueing = 3;
constexpr uint32_t kKeyIdle = 0, kKeyStarting = 1, kKeyFinishing = 2, kKeyPending = 3;
constexpr uint32_t kClearedAtStart =
    CP_TXERR_STATE | CP_TXERR_KEY2 | CP_TXERR_KEY1 | CP_TXERR_KEY3 | CP_TXERR_KEY4 | CP_TXERR_NO_FREQUENCY;
constexpr uint32_t kKeyFailBits[5] = {0, CP_TXERR_KEY1, CP_TXERR_KEY2, CP_TXERR_KEY3, CP_TXERR_KEY4};

struct Entry {
    Entry* next;
    Request request;
    CP_TxCallback* callback;
    uint8_t argument;
};

struct State {
    uint32_t guard;
    uint32_t keying;
    Request current;
    CP_TxCallback* callback;
    Entry* head;
    Entry* tail;
    uint16_t queued_mask;
    CP_TxIdleHook* idle_hook;
    uint8_t kind0_allowed;
    uint32_t error_mask;
};

constexpr Request kNoRequest{CP_TX_KIND_NONE, CP_TX_SLOT_NONE, 0, 0, 0, 0, 0, 0, 0};
constexpr CP_TxCompletionSlot kFreeSlot{1, CP_TX_TAG_FREE, nullptr};

State g{.current = kNoRequest};
CP_TxCompletionSlot g_slots[CP_TX_SLOTS] = {kFreeSlot, kFreeSlot, kFreeSlot, kFreeSlot, kFreeSlot,
                                            kFreeSlot, kFreeSlot, kFreeSlot, kFreeSlot, kFreeSlot};

uint16_t TypeBits(uint32_t record_type) {
    switch (record_type) {
        case 1: return 0x1;
        case 2: return 0x2;
        case 4: return 0x4;
        case 3: return 0x7;  // conflicts with all
        default: return 0;
    }
}

void IdleHook() {
    if (g.idle_hook != nullptr) g.idle_hook();
}

// ---- registry

struct SlotView {
    uint8_t tag;
    const CP_TxCompletionOps* ops;
};

SlotView Lookup(uint8_t slot) {
    if (slot >= CP_TX_SLOTS) {
        SYSERR_Report(CP_TXERR_REPORT_SLOT_RANGE, SYSERR_HERE(), slot, 0);
        return SlotView{0, nullptr};
    }
    return SlotView{g_slots[slot].tag, g_slots[slot].ops};
}

void FreeSlot(uint8_t slot) {
    if (slot >= CP_TX_SLOTS) {
        SYSERR_Report(CP_TXERR_REPORT_FREE_RANGE, SYSERR_HERE(), slot, 0);
        return;
    }
    g_slots[slot] = kFreeSlot;
}

enum class Op { kResult, kStarted, kDone, kCancel };

// Calls one operation of the slot's requester; all but onStarted free the slot.
void Report(Op op, const Request* request, uint8_t slot, uint32_t value, uint32_t none_code) {
    if (slot == CP_TX_SLOT_NONE) SYSERR_Report(none_code, SYSERR_HERE(), slot, 0);
    Request copy{};
    if (request != nullptr) copy = *request;
    const SlotView v = Lookup(slot);
    CP_TxCompletionOp* fn = nullptr;
    if (v.ops != nullptr) {
        fn = op == Op::kResult ? v.ops->onResult : op == Op::kStarted ? v.ops->onStarted
           : op == Op::kDone   ? v.ops->onDone   : v.ops->onCancel;
    }
    if (fn != nullptr) fn(request != nullptr ? &copy : nullptr, slot, v.tag, value);
    if (op != Op::kStarted) FreeSlot(slot);
}

// ---- queue

void RecomputeMask() {
    uint16_t mask = 0;
    for (const Entry* e = g.head; e != nullptr; e = e->next) mask = static_cast<uint16_t>(mask | TypeBits(e->request.record_type));
    g.queued_mask = mask;
}

void Unlink(Entry* e) {
    Entry** at = &g.head;
    Entry* prev = nullptr;
    while (*at != nullptr && *at != e) {
        prev = *at;
        at = &(*at)->next;
    }
    if (*at == nullptr) return;
    *at = e->next;
    if (g.tail == e) g.tail = prev;
    OS_Free(e);
    RecomputeMask();
}

void Enqueue(const Request* request, CP_TxCallback* callback, uint8_t argument) {
    g.guard = kGuardQueueing;
    const uint16_t bits = TypeBits(request->record_type);
    if ((bits & (TypeBits(g.current.record_type) | g.queued_mask)) != 0) {
        g.error_mask |= CP_TXERR_BUSY;
        CP_TxReportResult(request, CP_TxTakeErrorMask());
        return;
    }
    g.queued_mask = static_cast<uint16_t>(g.queued_mask | bits);
    auto* e = static_cast<Entry*>(OS_Malloc(sizeof(Entry)));
    *e = Entry{nullptr, *request, callback, argument};
    if (g.tail != nullptr) {
        g.tail->next = e;
    } else {
        g.head = e;
    }
    g.tail = e;
}

void DrainCall(void*) { CP_TxDrainQueue(); }
void PostDrain() { OS_PostCall(OS_TASK_CP, DrainCall); }

// Every queued request, with onStarted, then onDone (normal end) or
// onCancel, and its callback with 0.
void FlushQueue(bool cancel) {
    while (g.head != nullptr) {
        Entry* e = g.head;
        g.head = e->next;
        if (g.head == nullptr) g.tail = nullptr;
        CP_TxReportStarted(&e->request);
        if (cancel) {
            CP_TxReportCancel(e->request.slot);
        } else {
            CP_TxReportDone(&e->request);
        }
        if (e->callback != nullptr) e->callback(0);
        OS_Free(e);
    }
    g.queued_mask = 0;
}

void Dekey() {
    if (g.keying == kKeyPending) {
        IOTXRX_DekeyOperation* dekey = IOTXRX_GetDekeyOperation();
        if (dekey != nullptr) dekey();
    }
    g.current = kNoRequest;
    g.keying = kKeyIdle;
    g.callback = nullptr;
}

// The current request (one waiting for its key answer) ends: onStarted, then
// onDone or onCancel, its callback with 0, dekey.
void EndCurrent(bool cancel) {
    const Request current = g.current;
    CP_TxCallback* callback = g.callback;
    CP_TxReportStarted(&current);
    if (cancel) {
        CP_TxReportCancel(current.slot);
    } else {
        CP_TxReportDone(&current);
    }
    if (callback != nullptr) callback(0);
    Dekey();
}

// ---- one attempt

void FinishAttempt(uint8_t result) {
    g.keying = kKeyFinishing;
    if (result == 0) {
        CP_TxReportResult(&g.current, CP_TxTakeErrorMask());
        IdleHook();
    } else {
        if (g.current.request_kind == 0 && g.kind0_allowed != 0) IOTXRX_ApplyKindZeroSetting();
        CP_TxReportStarted(&g.current);
        CP_TxStoreActivity(&g.current);
        CP_TxSessionKick();
    }
    CP_TxCallback* callback = g.callback;
    if (callback != nullptr) callback(result);
    g.current = kNoRequest;
    g.callback = nullptr;
    g.keying = kKeyIdle;
}

void Fail(uint32_t bit) {
    g.error_mask |= bit;
    FinishAttempt(0);
}

void Start(const Request* request, CP_TxCallback* callback, uint8_t argument) {
    if (g.keying != kKeyIdle) {
        SYSERR_Report(CP_TXERR_REPORT_ATTEMPT, SYSERR_HERE(), g.keying, 0);
        return;
    }
    g.keying = kKeyStarting;
    g.current = *request;
    g.callback = callback;
    const Request& r = g.current;

    const bool kind0_passes = r.request_kind == 0 && g.kind0_allowed != 0;
    if (r.request_kind <= CP_TX_KIND_INHIBITABLE_MAX && !kind0_passes && (SIG_IsStunned() || DB_GetCachedFlag() != 0)) {
        return Fail(CP_TXERR_INHIBITED);
    }
    if ((r.record_type != 1 && r.record_type != 2 && r.record_type != 4) || CP_TxRecordBusy(r.record_type) != 0 ||
        CP_TxRecordBusy(3) != 0) {
        return Fail(CP_TXERR_BUSY);
    }
    g.error_mask &= ~kClearedAtStart;
    if (IOTXRX_IsReady() == 0) return Fail(CP_TXERR_NOT_READY);
    if (IOTXRX_IsChangePending() != 0) return Fail(CP_TXERR_NOT_READY);
    if (IOTXRX_TxFrequencySet() == 0) return Fail(CP_TXERR_NO_FREQUENCY);
    if (IOTXRX_StateAllowsTx() == 0) return Fail(CP_TXERR_STATE);
    if ((RF_IsTxBlocked() & 1) != 0) return Fail(CP_TXERR_HW_2);

    // A running session takes the request in without keying again.
    if (CP_TxSessionBusy() != 0) return FinishAttempt(1);
    IOTXRX_KeyOperation* key = IOTXRX_GetKeyOperation();
    if (key == nullptr) return FinishAttempt(1);
    const CP_TxKeyRequest k{IOTXRX_GetTxReference(), r.request_kind, argument,
                            static_cast<uint8_t>(r.key_flag == 0 || kind0_passes ? 0 : 1), 0};
    const uint32_t answer = key(&k);
    if (answer == 0) return FinishAttempt(1);
    if (answer <= 4) return Fail(kKeyFailBits[answer]);
    g.keying = kKeyPending;  // the answer comes through CP_TxKeyResult
}

// ---- the PERS adapter

void SendToPers(uint16_t number, uint16_t length, const uint8_t* body, uint32_t body_bytes) {
    uint8_t m[16] = {};
    OS_Message header{length, number, 0};
    std::memcpy(m, &header, sizeof header);
    std::memcpy(m + sizeof header, body, body_bytes);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

// Every reply to the "PERS task" starts its body with the slot byte, as the
// request slots there read it (slot, continuation, two zero bytes, word).
void SendTagWord(uint16_t number, uint8_t tag) {
    const uint8_t body[4] = {tag, 0, 0, 0};
    SendToPers(number, 12, body, sizeof body);
}

void PersResult(const Request* request, uint8_t, uint8_t tag, uint32_t mask) {
    if (request == nullptr || request->record_type == 1) return;
    uint8_t body[8] = {tag, request->report_tag, 0, 0};
    be::Put32(body + 4, mask);
    SendToPers(CP_TX_MSG_RESULT, 16, body, sizeof body);
}
void PersStarted(const Request* request, uint8_t, uint8_t tag, uint32_t) {
    if (request != nullptr && request->record_type == 1) return;
    SendTagWord(CP_TX_MSG_STARTED, tag);
}
void PersDone(const Request* request, uint8_t, uint8_t tag, uint32_t) {
    if (request != nullptr && request->record_type == 1) return;
    SendTagWord(CP_TX_MSG_DONE, tag);
}
void PersCancel(const Request*, uint8_t, uint8_t tag, uint32_t) {
    uint8_t body[8] = {tag, 0, 0, 0};
    be::Put32(body + 4, CP_TxTakeErrorMask());
    SendToPers(CP_TX_MSG_CANCEL, 16, body, sizeof body);
}
void PersNotice(const Request*, uint8_t, uint8_t tag, uint32_t) { SendTagWord(CP_TX_MSG_NOTICE, tag); }

// ---- test key

void TestKeyAnswer(uint8_t result) {
    if (result != 1) return;
    SICCTM_Reply* reply = SICCTM_AllocReply(CP_TX_TEST_COMMAND);
    reply->body.status = SICCTM_STATUS_REPLY;
    sidata_Init(&reply->body.results, sidata_FLAVOUR_INT_32S);
    sidata_AddInt32s(&reply->body.results, 0);
    SICCTM_PostReply(reply);
}

void TestKeyCall(void*) { CP_TxTestKey(); }
void AllowKindZero(void*) { g.kind0_allowed = 1; }
void ForbidKindZero(void*) { g.kind0_allowed = 0; }
// A new bandwidth code: the RF state tracker takes it (its receiver settings
// follow it) and, when it ran, starts again.
void BandwidthCall(void* payload) {
    uint32_t code;
    std::memcpy(&code, payload, sizeof code);
    const bool running = CP_IsRfTrackerActive();
    IOTXRX_SetBandwidth(code);
    CP_RestartRfTracker(code);
    if (running) CP_StartRfStateTracker();
}
void KeyResultCall(void* payload) {
    uint32_t code;
    std::memcpy(&code, payload, sizeof code);
    CP_TxKeyResult(code);
}

}  // namespace

extern "C" {

const CP_TxCompletionOps CP_TxPersOps = {PersResult, PersStarted, PersDone, PersCancel, PersNotice};

void CP_TxInitRequest(CP_TxRequestRecord* request) { *request = kNoRequest; }

void CP_TxRequest(const CP_TxRequestRecord* request, CP_TxCallback* callback, uint8_t argument) {
    switch (g.guard) {
        case kGuardSubmitting:
        case kGuardDraining:
            // A request from inside a completion of this module is dropped.
            SYSERR_Report(CP_TXERR_REPORT_NESTED, SYSERR_HERE(), g.guard, request->slot);
            return;
        case kGuardQueueing: Enqueue(request, callback, argument); return;
        default: break;
    }
    g.guard = kGuardSubmitting;
    if (g.keying == kKeyPending) {
        Enqueue(request, callback, argument);
        return;
    }
    Start(request, callback, argument);
    if (g.guard == kGuardSubmitting || g.guard == kGuardDraining) g.guard = kGuardIdle;
}

void CP_PostTxKeyResult(uint32_t code) {
    auto* p = static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_CP, KeyResultCall, sizeof(uint32_t)));
    *p = code;
    OS_SendCallMsg(OS_TASK_CP);
}

void CP_TxKeyResult(uint32_t code) {
    if (g.keying != kKeyPending) return;
    uint8_t result = 1;
    if (code >= 1 && code <= 4) {
        g.error_mask |= kKeyFailBits[code];
        result = 0;
    } else if (code == 5) {
        g.error_mask |= CP_TXERR_KEY_WARNING;
    } else if (code > 5) {
        SYSERR_Report(CP_TXERR_REPORT_KEY_CODE, SYSERR_HERE(), code, 0);
        return;
    }
    PostDrain();
    FinishAttempt(result);
}

void CP_TxDrainQueue(void) {
    if (g.guard != kGuardQueueing) return;
    g.guard = kGuardDraining;
    while (g.head != nullptr && g.keying != kKeyPending) {
        Entry* e = g.head;
        Start(&e->request, e->callback, e->argument);
        Unlink(e);
    }
    g.guard = g.head == nullptr ? kGuardIdle : kGuardQueueing;
}

uint8_t CP_TxStopBySlot(uint8_t slot) {
    for (Entry* e = g.head; e != nullptr; e = e->next) {
        if (e->request.slot != slot) continue;
        const Request r = e->request;
        CP_TxCallback* callback = e->callback;
        Unlink(e);
        CP_TxReportStarted(&r);
        CP_TxReportDone(&r);
        if (callback != nullptr) callback(0);
        return 1;
    }
    // Outside an attempt the current request holds no slot: nothing to end.
    if (slot != CP_TX_SLOT_NONE && g.current.slot == slot) {
        EndCurrent(false);
        PostDrain();
        return 1;
    }
    return 0;
}

// Both flushes end with the queue empty and the mask cleared, and post the
// drain: with requests queued behind a pending key the guard stays at
// "queueing" otherwise, and every later request would wait for ever.
void CP_TxAbortAll(void) {
    FlushQueue(true);
    if (g.current.slot != CP_TX_SLOT_NONE) EndCurrent(true);
    PostDrain();
}

void CP_TxReleaseAll(void) {
    FlushQueue(false);
    if (g.current.slot != CP_TX_SLOT_NONE) EndCurrent(false);
    PostDrain();
    if (CP_TxSessionBusy() != 0) {
        CP_TxEndRecord2();
        CP_TxEndRecord4();
        CP_TxEndRecord3();
        CP_TxEndRecord1();
    } else {
        OS_PostEvent(OS_TASK_PERS, 0x0C06, 0);
        OS_PostEvent(OS_TASK_PERS, 0x0C0D, 0);
    }
}

void CP_TxCancelQueued(void) {
    if (g.head == nullptr) return;
    FlushQueue(true);
    PostDrain();
}

void CP_TxRejectRequest(uint8_t slot, uint32_t request_kind, uint32_t record_type, uint32_t activity_kind,
                        uint8_t key_flag, uint8_t report_tag, uint32_t error_mask) {
    const Request r{request_kind, slot, record_type, activity_kind, 0, 0, key_flag, 0, report_tag};
    CP_TxReportResult(&r, error_mask);
    IdleHook();
}

void CP_TxSetIdleHook(CP_TxIdleHook* hook) { g.idle_hook = hook; }

// ---- error mask

uint32_t CP_TxGetErrorMask(void) { return g.error_mask; }
void CP_TxSetErrorBits(uint32_t bits) { g.error_mask |= bits; }
void CP_TxClearErrorBits(uint32_t bits) { g.error_mask &= ~bits; }
uint32_t CP_TxTakeErrorMask(void) {
    const uint32_t mask = g.error_mask;
    g.error_mask &= ~CP_TXERR_READ_CLEAR;
    return mask;
}

// ---- registry

uint8_t CP_TxAllocSlot(uint8_t tag, const CP_TxCompletionOps* ops) {
    for (uint8_t s = 0; s < CP_TX_SLOTS; ++s) {
        if (g_slots[s].free != 0) {
            g_slots[s] = CP_TxCompletionSlot{0, tag, ops};
            return s;
        }
    }
    SYSERR_Fatal(CP_TX_SLOTS, 0, SYSERR_HERE());  // a full registry
}

uint8_t CP_TxAllocSlotKind6(const CP_TxCompletionOps* ops) { return CP_TxAllocSlot(CP_TX_TAG_FREE, ops); }

uint8_t CP_TxFindSlotByTag(uint8_t tag) {
    for (uint8_t s = 0; s < CP_TX_SLOTS; ++s) {
        if (g_slots[s].tag == tag) return s;
    }
    return CP_TX_SLOTS;
}

void CP_TxReportResult(const CP_TxRequestRecord* request, uint32_t mask) {
    Report(Op::kResult, request, request->slot, mask, CP_TXERR_REPORT_RESULT_NONE);
}
void CP_TxReportStarted(const CP_TxRequestRecord* request) {
    Report(Op::kStarted, request, request->slot, 0, CP_TXERR_REPORT_STARTED_NONE);
}
void CP_TxReportDone(const CP_TxRequestRecord* request) {
    Report(Op::kDone, request, request->slot, 0, CP_TXERR_REPORT_DONE_NONE);
}
void CP_TxReportCancel(uint8_t slot) { Report(Op::kCancel, nullptr, slot, 0, CP_TXERR_REPORT_CANCEL_NONE); }

const CP_TxCompletionSlot* CP_TxGetSlot(uint8_t slot) { return slot < CP_TX_SLOTS ? &g_slots[slot] : nullptr; }

// ---- messages

void CP_TxOnErrorBits(const OS_Message* msg) {
    const uint32_t value = be::Get32(reinterpret_cast<const uint8_t*>(msg + 1));
    if (value == 0) {
        g.error_mask &= ~(CP_TXERR_HW_1 | CP_TXERR_HW_2 | CP_TXERR_STATE | CP_TXERR_LINK);
        return;
    }
    if (value == 1) g.error_mask |= CP_TXERR_HW_2;
    if (value == 2) g.error_mask |= CP_TXERR_LINK;
    CP_TxAbortSession();
}

// Body: the second word holds the tag in its top byte and a record type in
// bits 18..21, read byte by byte.
void CP_TxOnStopByTag(const OS_Message* msg) {
    const uint8_t* body = reinterpret_cast<const uint8_t*>(msg + 1);
    const uint8_t tag = body[4];
    const uint32_t record_type = (body[5] >> 2) & 0xF;
    uint8_t slot = tag;
    if (msg->number == 0x1806) {
        // A free slot carries tag 6: a lookup would find one and the
        // record-type step below would end another requester's activity.
        if (tag == CP_TX_TAG_FREE) {
            SYSERR_Report(CP_TXERR_REPORT_STOP_TAG6, SYSERR_HERE(), tag, 0);
            return;
        }
        slot = CP_TxFindSlotByTag(tag);
        if (slot == CP_TX_SLOTS) return;
    } else if (tag == CP_TX_SLOT_NONE) {
        SYSERR_Report(CP_TXERR_REPORT_STOP_SLOT11, SYSERR_HERE(), tag, 0);
    }
    if (CP_TxStopBySlot(slot) != 0) return;
    switch (record_type) {
        case 2: CP_TxStopRecord2Now(); break;
        case 3: CP_TxStopRecord3Now(); break;
        case 4:
            if (CP_TxRouteAKeep() != 0) CP_TxActivityEvent(13, 0);
            break;
        default: break;
    }
}

// ---- posting stubs and the test key

void CP_PostTxAllowKindZero(void) { OS_PostCall(OS_TASK_CP, AllowKindZero); }
void CP_PostTxForbidKindZero(void) { OS_PostCall(OS_TASK_CP, ForbidKindZero); }
uint8_t CP_TxKindZeroAllowed(void) { return g.kind0_allowed; }

void CP_PostTxBandwidth(uint32_t code) {
    auto* p = static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_CP, BandwidthCall, sizeof(uint32_t)));
    *p = code;
    OS_SendCallMsg(OS_TASK_CP);
}

void CP_PostTxTestKey(void) { OS_PostCall(OS_TASK_CP, TestKeyCall); }

void CP_TxTestKey(void) {
    Request r = kNoRequest;
    r.slot = CP_TxAllocSlot(CP_TX_TAG_FREE, &CP_TxPersOps);
    r.request_kind = 4;
    r.record_type = 2;
    r.activity_kind = 7;
    r.start_delay = be::Get16(SIG_GetSibtConfig() + 16);
    CP_TxRequest(&r, TestKeyAnswer, 0);
}

// ---- tests

void CP_TxGetAccessStateForTest(CP_TxAccessState* out) {
    uint32_t n = 0;
    for (const Entry* e = g.head; e != nullptr; e = e->next) ++n;
    *out = CP_TxAccessState{g.guard, g.keying, g.current, n, g.queued_mask};
}

void CP_TxAccessResetForTest(void) {
    while (g.head != nullptr) {
        Entry* e = g.head;
        g.head = e->next;
        OS_Free(e);
    }
    g = State{.current = kNoRequest};
    for (auto& s : g_slots) s = kFreeSlot;
}

}  // extern "C"
