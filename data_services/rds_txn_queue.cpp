// The data transactions of the data session job and runner over the
// context manager.
#include "data_services/rds_txn_queue.h"

#include <cstring>

#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_tx.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

struct Entry {
    uint8_t used;
    uint8_t started;
    uint8_t released;
    uint8_t current;  // started and not ended
    uint32_t generation;
    const RDS_TxnCallbacks* callbacks;
};
Entry g_entries[RDS_TXN_ENTRIES] = {};
uint32_t g_generation = 0;

// The job block the context manager owns: which entry, and which use of it.
struct Job {
    uint32_t handle;
    uint32_t generation;
};

Entry* Find(void* extra) {
    const auto* job = static_cast<const Job*>(extra);
    if (job == nullptr || job->handle >= RDS_TXN_ENTRIES) return nullptr;
    Entry& e = g_entries[job->handle];
    return e.used != 0 && e.generation == job->generation ? &e : nullptr;
}

void Free(Entry* e) { *e = Entry{}; }

void Started(void* extra, uint32_t) {
    Entry* e = Find(extra);
    if (e == nullptr) return;
    e->started = 1;
    e->current = 1;
    if (e->released != 0) {
        CP_EndContext(RDS_TXN_END_RELEASED);
        return;
    }
    if (e->callbacks->start != nullptr) e->callbacks->start();
}

void Ended(uint32_t, uint32_t, void* extra, uint32_t) {
    Entry* e = Find(extra);
    if (e == nullptr) return;
    const Entry was = *e;
    Free(e);
    if (was.released != 0) return;
    if (was.started != 0) {
        if (was.callbacks->end != nullptr) was.callbacks->end();
    } else if (was.callbacks->fail != nullptr) {
        was.callbacks->fail();
    }
}

void Dropped(uint32_t, uint32_t, void* extra) {
    Entry* e = Find(extra);
    if (e == nullptr) return;
    const Entry was = *e;
    Free(e);
    if (was.released == 0 && was.callbacks->fail != nullptr) was.callbacks->fail();
}

// A transaction ends alone: its end is never handed to the context below.
uint32_t EndFilter(uint32_t, void*) { return 1; }

constexpr CP_DataTransactionCallbacks kCallbacks{Started, Ended, EndFilter, nullptr, Dropped, nullptr, nullptr, nullptr};

void RunDone(void* payload) {
    RDS_TxnDone* done = nullptr;
    std::memcpy(&done, payload, sizeof done);
    if (done != nullptr) done();
}

uint32_t Queue(uint32_t kind, uint32_t value1, uint32_t value2, uint8_t* handle, const RDS_TxnCallbacks* callbacks,
               uint16_t channel) {
    (void)kind;
    *handle = RDS_TXN_NONE;
    // A released transaction's entry is free again: its context may still
    // end later, unheard (the use count no longer matches).
    uint32_t i = 0;
    while (i < RDS_TXN_ENTRIES && g_entries[i].used != 0 && g_entries[i].released == 0) ++i;
    if (i == RDS_TXN_ENTRIES || callbacks == nullptr) return RDS_TXN_REFUSED;
    Entry& e = g_entries[i];
    e = Entry{};
    e.used = 1;
    e.generation = ++g_generation;
    e.callbacks = callbacks;
    *handle = static_cast<uint8_t>(i);
    auto* job = static_cast<Job*>(OS_Malloc(sizeof(Job)));
    job->handle = i;
    job->generation = e.generation;
    // The context manager answers 1 when the context waits; a refusal calls
    // the ended slot at once (the fail notice).
    return CP_StartDataTransaction(channel, RDS_TXN_CONTEXT_TYPE, value1, value2, job, &kCallbacks) ? 1 : 0;
}

}  // namespace

extern "C" {

uint32_t RDS_QueueTransaction(uint32_t kind, uint32_t value1, uint32_t value2, uint32_t /*value3*/, uint8_t* handle,
                              const RDS_TxnCallbacks* callbacks, uint16_t channel) {
    return Queue(kind, value1, value2, handle, callbacks, channel);
}

uint32_t RDS_QueueTransactionOnCurrent(uint32_t kind, uint32_t value1, uint32_t value2, uint32_t /*value3*/,
                                       uint8_t* handle, const RDS_TxnCallbacks* callbacks) {
    return Queue(kind, value1, value2, handle, callbacks, 0xFFFF);
}

bool RDS_ReleaseTransaction(uint8_t handle, uint32_t /*a*/, uint32_t /*b*/, RDS_TxnDone* done) {
    if (handle >= RDS_TXN_ENTRIES) return false;
    Entry& e = g_entries[handle];
    if (e.used == 0 || e.released != 0) return false;
    e.released = 1;
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, RunDone, sizeof done);
    std::memcpy(payload, &done, sizeof done);
    OS_SendCallMsg(OS_TASK_PERS);
    if (e.current != 0 && CP_GetContextType() == RDS_TXN_CONTEXT_TYPE) CP_EndContext(RDS_TXN_END_RELEASED);
    return true;
}

void RDS_ForgetTransaction(uint8_t handle) {
    if (handle < RDS_TXN_ENTRIES) Free(&g_entries[handle]);
}

void RDS_ResetTransactionQueue(void) {
    for (Entry& e : g_entries) e = Entry{};
}
}
