// Messages, message rings, the task loop and the message history.
#include "system/os_msg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <plat/hooks.h>

#include "system/os_crash.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/util_text.h"
#include "system/os_time.h"
#include "system/syserr.h"

namespace {

// Message-layer state, kept in one block of words so that the crash record's
// dump ranges can name it.
struct MsgState {
    uint32_t queued_count;     // messages sent and not yet done, system-wide
    // Once a first wrap has happened, OS_TraceIdAdvance keeps this at 0x1000 or above;
    // OS_MsgResetState puts it back to 0, so the next advance gives 1.
    uint32_t trace_id;         // the trace-id counter (u16 value)
    uint32_t handling_chain;   // queue whose task most recently took a message
    uint32_t history_write;    // next history slot
    uint32_t history_oldest;   // oldest history slot
    uint32_t history_count;    // records written, at most 720
    uint32_t idle_queue;       // queue of the task waiting for the system to go idle
    uint32_t idle_semaphore;
    uint32_t pending_call_queue;  // call-message between OS_AllocCallMsg and OS_SendCallMsg
    // Kept beside the queue so that OS_SendCallMsg can check that it finishes the call-message
    // begun for the same task.
    uint32_t pending_call_task;
    uint32_t sent;             // messages sent so far
    uint32_t done;             // messages done so far
    uint32_t last_sender;      // sender address of the last message sent
};
// OS_MsgDumpRange addresses this block by word offset, so adding or moving a field means changing
// its table of range sizes too.
MsgState g_state;

OS_MsgHistoryRecord g_history[OS_MSG_HISTORY_RECORDS];

constexpr OS_DumpRange kDumpNone{0, 0};
OS_DumpRange g_dump_ranges[9];

OS_Queue* QueueAt(uint32_t address) { return OS_U32ToPtr<OS_Queue>(address); }

// The message starts right behind the 32-byte header. OS_TaskMain relies on the same layout when
// it steps back one block from a message.
OS_Message* MessageOf(OS_MessageBlock* block) { return reinterpret_cast<OS_Message*>(block + 1); }

// The unit must already be reduced to 0..C-1. Ring indexes run up to 2C, so callers subtract the
// capacity first.
uint8_t* UnitAddress(const OS_Queue* q, uint32_t unit) { return q->pool.get() + unit * OS_RING_UNIT; }

// The first two bytes at a read position are either a block's units field or the wrap marker
// 0xFFFF, which is why units must stay the first field of the header.
uint16_t FirstHalf(const uint8_t* unit) {
    uint16_t v;
    std::memcpy(&v, unit, sizeof v);
    return v;
}

// The guard fills the last unit of the block. With 7 units it lies at byte 48 of the 56, so units
// must be set before this is called.
uint32_t* GuardOf(OS_MessageBlock* block) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(block) +
                                       (block->units - 1u) * OS_RING_UNIT);
}

uint32_t Low32(uint64_t v) { return static_cast<uint32_t>(v); }

// For a call-message the function address tells more than the number all of them share, so the
// statistics, the history and the current-work query use it instead.
uint32_t WorkOf(OS_Message* msg) {
    if (msg->number == OS_MSG_CALL) {
        return reinterpret_cast<OS_CallMessage*>(msg)->function;
    }
    return msg->number;
}

[[noreturn]] void FatalZero() { SYSERR_Fatal(0, 0, SYSERR_CALLER()); }

// Both callers hold the scheduler lock, which keeps the slot and the three history indexes
// consistent.
void WriteHistory(const OS_MessageBlock* header, uint32_t net, OS_Queue* queue, uint32_t work) {
    OS_MsgHistoryRecord& r = g_history[g_state.history_write];
    r.header = *header;
    r.net = net;
    r.queue = queue;
    r.work = work;
    r.unused = 0;
    g_state.history_write = (g_state.history_write + 1) % OS_MSG_HISTORY_RECORDS;
    if (g_state.history_count < OS_MSG_HISTORY_RECORDS) {
        g_state.history_count++;
    } else {
        // With all 720 slots filled, the record just written replaced the oldest one. Record 721
        // goes to slot 0, the write index becomes 1, and slot 1 is now the oldest.
        g_state.history_oldest = g_state.history_write;
    }
}

// A queue is put on the chain at its head, but it may no longer be there when its message is done,
// because another task may have taken a message since. The rest of the chain is then searched for
// the predecessor.
void ChainUnlink(OS_Queue* q) {
    const uint32_t self = OS_PtrToU32(q);
    if (g_state.handling_chain == self) {
        g_state.handling_chain = q->chain_next.raw();
    } else {
        for (uint32_t at = g_state.handling_chain; at != 0; at = QueueAt(at)->chain_next.raw()) {
            if (QueueAt(at)->chain_next.raw() == self) {
                QueueAt(at)->chain_next = q->chain_next;
                break;
            }
        }
    }
    q->chain_next = nullptr;
}

// The sender's id in the trace-id rules: the task id, 18 or a context id.
uint16_t TraceIdFor(uint32_t sender) {
    // These sender ids share the current trace id without advancing it.
    if (sender >= 21 && sender <= 38) {
        return static_cast<uint16_t>(g_state.trace_id);
    }
    if (sender < OS_TASK_COUNT && OS_TaskHasQueue(sender)) {
        OS_Queue* q = OS_GetTaskQueue(sender);
        // A message sent while another is being handled inherits that one's trace id, so a whole
        // cascade of messages carries a single id.
        if (q->handling) {
            return q->handling->trace_id;
        }
        return static_cast<uint16_t>(g_state.trace_id);
    }
    // A sender without a queue of its own has nothing to inherit from and starts a new id.
    return OS_TraceIdAdvance();
}

uint32_t ReportCaller() { return SYSERR_CALLER(); }

}  // namespace

extern "C" {

// ------------------------------------------------------------------ trace ids

void OS_TraceIdSet(uint16_t value) { g_state.trace_id = value; }

// Read, step and store happen under one lock, so two callers do not get the same step. 0x1234
// becomes 0x1235, and 0xFFFF becomes 0x1000.
uint16_t OS_TraceIdAdvance(void) {
    OS_SchedLock lock;
    g_state.trace_id = (g_state.trace_id & 0xFFFF) == 0xFFFF ? 0x1000 : (g_state.trace_id + 1) & 0xFFFF;
    return static_cast<uint16_t>(g_state.trace_id);
}

uint16_t OS_TraceIdCurrent(void) { return static_cast<uint16_t>(g_state.trace_id); }

// ------------------------------------------------------------------ history

void OS_MsgResetState(void) {
    OS_SchedLock lock;
    // This also zeroes the history indexes and a pending call-message, but leaves the history
    // records themselves in place.
    g_state = MsgState{};
}

void OS_MsgHistoryReset(void) {
    OS_SchedLock lock;
    std::memset(g_history, 0, sizeof g_history);
    g_state.history_write = 0;
    g_state.history_oldest = 0;
    g_state.history_count = 0;
}

// Returns the live array, not a copy; each output pointer may be null. To read in order of time,
// start at the oldest index and step count records, modulo 720.
const OS_MsgHistoryRecord* OS_MsgHistory(uint16_t* write_index, uint16_t* oldest_index,
                                         uint32_t* count) {
    if (write_index) *write_index = static_cast<uint16_t>(g_state.history_write);
    if (oldest_index) *oldest_index = static_cast<uint16_t>(g_state.history_oldest);
    if (count) *count = g_state.history_count;
    return g_history;
}

void OS_HistoryRecordInit(OS_Queue* queue, const OS_MessageBlock* pseudo_header, uint32_t function) {
    OS_SchedLock lock;
    const uint64_t now = OS_GetRawTime();
    // Net time is the elapsed time less waiting and preemption. OS_TaskMain passes a wait of 1, so
    // 500 elapsed counts without preemption are recorded as 499.
    const uint32_t net = Low32(now - pseudo_header->allocated) - pseudo_header->queue_wait -
                         pseudo_header->preemption;
    WriteHistory(pseudo_header, net, queue, function);
}

// ------------------------------------------------------------------ queues

void OS_QueueCheck(const OS_Queue* q) {
    // Indexes run to 2C so that W minus R is the number of units in use even when the data wraps.
    // With C = 100, R = 90 and W = 130 is a valid ring with 40 units in use.
    const uint32_t c2 = 2u * q->capacity;
    if (q->magic != OS_QUEUE_MAGIC_OPEN || q->write_index > c2 || q->read_index > c2 ||
        q->read_index > q->write_index || q->write_index - q->read_index > q->capacity) {
        SYSERR_Fatal(0, 0, SYSERR_CALLER());
    }
}

// The pool stays the caller's and must hold units times 8 bytes. Whatever the queue held before is
// dropped without being counted down, so the queue must not be in use.
void OS_QueueInit(OS_Queue* q, uint8_t* pool, uint16_t units, uint32_t time_a, uint32_t time_b,
                  uint32_t time_c) {
    OS_SchedLock lock;
    *q = OS_Queue{};
    q->magic = OS_QUEUE_MAGIC_OPEN;
    q->pool = pool;
    q->capacity = units;
    q->time_a = time_a;
    q->time_b = time_b;
    q->time_c = time_c;
    OS_QueueCheck(q);
}

void OS_QueueClose(OS_Queue* q) {
    OS_SchedLock lock;
    OS_QueueCheck(q);
    // Messages still queued are never handled: they no longer count as
    // queued system-wide (the idle test of the deferral service relies on it).
    g_state.queued_count -= std::min<uint32_t>(q->queued, g_state.queued_count);
    q->queued = 0;
    q->magic = OS_QUEUE_MAGIC_CLOSED;
    q->pool = nullptr;
}

OS_MessageBlock* OS_MsgAlloc(OS_Queue* q, uint32_t bytes) {
    // This lock is not released here: OS_MsgEnqueue does it. Until then the receiver cannot see
    // the half-filled block, although the write index has already moved.
    cyg_scheduler_lock();
    // A 12-byte event takes 7 units: 4 for the header, 2 for the message rounded up to 16 bytes,
    // and 1 for the guard.
    const uint32_t n = OS_MsgUnits(bytes);
    const uint32_t c = q->capacity;
    const uint32_t w = q->write_index;
    const uint32_t r = q->read_index;
    uint32_t w2 = w + n;
    // In a sound ring W is never behind R and a block has at least 5 units, so the new write index
    // must lie beyond R.
    if (w2 <= r) {
        SYSERR_Fatal(w, r, SYSERR_CALLER());
    }
    uint32_t start;
    bool wrap = false;
    // Three placements, shown with C = 100 and 7 units. W = 40 starts at 40 and moves to 47. W =
    // 97 would cross the end, so the block starts at 0 and W becomes 107. W = 120 has wrapped
    // already and starts at 20.
    if (w < c && w2 <= c) {
        start = w;
    } else if (w < c) {
        wrap = true;
        start = 0;
        w2 = c + n;
    } else {
        start = w - c;
    }
    // Units skipped at the pool end count as used. In the wrapping case above, W becomes 107: R =
    // 10 gives 97 units and fits, R = 5 gives 102 and stops the system. A full ring is fatal; the
    // sender does not wait.
    if (w2 - r > c) {
        SYSERR_Fatal(w >= c ? OS_GetQueueCurrentWork(q) : c, bytes, SYSERR_CALLER());
    }
    // A closed queue has no pool: the block address lies outside RAM.
    auto* block = reinterpret_cast<OS_MessageBlock*>(UnitAddress(q, start));
    if (!UTIL_IsRamAddress(block) || !UTIL_IsRamAddress(reinterpret_cast<uint8_t*>(block) + n * OS_RING_UNIT - 1)) {
        SYSERR_Fatal(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block)), 0, SYSERR_CALLER());
    }
    // The marker goes where the reader will look next. It is written only after the space check,
    // and since W is below C there is at least one free unit to hold it.
    if (wrap) {
        const uint16_t marker = OS_RING_WRAP_MARKER;
        std::memcpy(UnitAddress(q, w), &marker, sizeof marker);
    }
    if (w2 - r > q->high_water) {
        q->high_water = static_cast<uint16_t>(w2 - r);
    }
    q->write_index = static_cast<uint16_t>(w2);
    *block = OS_MessageBlock{};
    block->units = static_cast<uint16_t>(n);
    block->allocated = OS_GetRawTime();
    block->queue_wait = 0xFFFFFFFFu;
    block->tag = OS_BLOCK_TAG_LIVE;
    // Needs the units field set above to find the end of the block.
    uint32_t* guard = GuardOf(block);
    guard[0] = OS_BLOCK_GUARD_LIVE_0;
    guard[1] = OS_BLOCK_GUARD_LIVE_1;
    // Counts the block for this queue; the system-wide count follows in OS_MsgEnqueue, under the
    // same hold of the lock.
    q->queued++;
    return block;
}

// Must run while the lock from OS_MsgAlloc is held. The trace id comes from what the sending task
// is handling at this moment.
void OS_MsgStamp(OS_MessageBlock* block, uint32_t sender_address) {
    const uint32_t sender = OS_GetCurrentTaskId();
    block->sender = static_cast<uint16_t>(sender);
    block->trace_id = TraceIdFor(sender);
    block->sender_address = sender_address;
    g_state.last_sender = sender_address;
}

void OS_MsgEnqueue(OS_Queue* q) {
    g_state.queued_count++;
    g_state.sent++;
    if (q->waiting_thread != 0) {
        const cyg_handle_t t = q->waiting_thread;
        // Cleared before the resume because the woken receiver treats a value still set as a fatal
        // error.
        q->waiting_thread = 0;
        cyg_thread_resume(t);
    }
    // Matches the lock taken in OS_MsgAlloc. A receiver resumed above can run only from here on,
    // when the message is complete.
    cyg_scheduler_unlock();
}

OS_MessageBlock* OS_QueueTake(OS_Queue* q) {
    OS_SchedLock lock;
    const uint32_t c = q->capacity;
    const uint32_t r = q->read_index;
    // A queue handles one message at a time, so nothing more is taken until OS_MsgDone clears the
    // current block.
    if (q->handling || r == q->write_index) {
        return nullptr;
    }
    uint32_t unit;
    // A marker at R means the block was moved to the pool start. R itself stays put here;
    // OS_MsgDone repeats this test when it advances R, so the marker must survive until then.
    if (r < c && FirstHalf(UnitAddress(q, r)) == OS_RING_WRAP_MARKER) {
        unit = 0;
    } else {
        unit = r < c ? r : r - c;
    }
    auto* block = reinterpret_cast<OS_MessageBlock*>(UnitAddress(q, unit));
    q->handling = block;
    // Pushing at the head makes chain_next the queue whose handling was under way when this one
    // took over. OS_MsgDone charges the time spent here to that queue.
    q->chain_next = QueueAt(g_state.handling_chain);
    g_state.handling_chain = OS_PtrToU32(q);
    block->queue_wait = Low32(OS_GetRawTime() - block->allocated);
    return block;
}

OS_MessageBlock* OS_QueueReceive(OS_Queue* q) {
    for (;;) {
        // Finding the ring empty and recording the waiter must happen under one lock, or a message
        // enqueued in between would wake nobody.
        cyg_scheduler_lock();
        if (OS_MessageBlock* block = OS_QueueTake(q)) {
            cyg_scheduler_unlock();
            return block;
        }
        // There is a single waiter slot, so a second thread receiving on the same queue is fatal.
        if (q->waiting_thread != 0) {
            SYSERR_Fatal(OS_PtrToU32(q), 0, SYSERR_CALLER());
        }
        const cyg_handle_t self = cyg_thread_self();
        q->waiting_thread = self;
        // With the scheduler locked the thread keeps running after this call; it stops at the
        // unlock below, once the waiter is recorded.
        cyg_thread_suspend(self);
        cyg_scheduler_unlock();
        // Woken by an enqueue, which clears the record.
        cyg_scheduler_lock();
        if (q->waiting_thread != 0) {
            SYSERR_Fatal(OS_PtrToU32(q), 0, SYSERR_CALLER());
        }
        cyg_scheduler_unlock();
    }
}

void OS_MsgDone(OS_Queue* q, uint32_t work) {
    OS_SchedLock lock;
    OS_MessageBlock* block = q->handling;
    if (block == nullptr) {
        SYSERR_Fatal(0, q->magic, SYSERR_CALLER());
    }
    const uint32_t* guard = GuardOf(block);
    if (q->magic != OS_QUEUE_MAGIC_OPEN) {
        SYSERR_Fatal(block->sender_address, q->magic, SYSERR_CALLER());
    }
    // The tag in front and the guard behind are both checked, so a handler that wrote past the end
    // of its message is caught here. The first message word goes into the fatal report to help
    // identify it.
    if (block->tag != OS_BLOCK_TAG_LIVE || guard[0] != OS_BLOCK_GUARD_LIVE_0 ||
        guard[1] != OS_BLOCK_GUARD_LIVE_1) {
        uint32_t first;
        std::memcpy(&first, MessageOf(block), sizeof first);
        SYSERR_Fatal(block->sender_address, first, SYSERR_CALLER());
    }
    // Marked before the history copy, so a record of a finished message carries the done tag.
    block->tag = OS_BLOCK_TAG_DONE;
    uint32_t* g = GuardOf(block);
    g[0] = OS_BLOCK_GUARD_DONE_0;
    g[1] = OS_BLOCK_GUARD_DONE_1;

    const uint64_t now = OS_GetRawTime();
    // Gross time runs from the take to now and includes more urgent handling; net leaves that out.
    // Allocated at 1000, taken at 1200 and done at 2000 with 300 of preemption gives 800 gross and
    // 500 net.
    const uint32_t gross = Low32(now - block->allocated) - block->queue_wait;
    const uint32_t net = gross - block->preemption;
    WriteHistory(block, net, q, work);
    // The interrupted message is charged the gross time, which already contains deeper preemption.
    // If C takes 100 inside B, and B takes 300 in all, A is charged 300. This must come before the
    // unlink, which clears chain_next.
    if (OS_Queue* next = q->chain_next.get(); next != nullptr && next->handling) {
        next->handling->preemption += gross;
    }
    ChainUnlink(q);

    // Each maximum is stored with the work that caused it. On a tie the earlier one stays.
    if (block->units > q->max_units) {
        q->max_units = block->units;
        q->max_units_work = work;
    }
    if (block->queue_wait > q->max_queue_wait) {
        q->max_queue_wait = block->queue_wait;
        q->max_queue_wait_work = work;
    }
    if (block->preemption > q->max_preemption) {
        q->max_preemption = block->preemption;
        q->max_preemption_work = work;
    }
    if (net > q->max_net) {
        q->max_net = net;
        q->max_net_work = work;
    }

    q->queued--;
    const uint32_t c = q->capacity;
    uint32_t r = q->read_index;
    // Skipped units at the pool end are given back together with the block. With C = 100, R = 97
    // at a marker and 7 units, R becomes 107 and then 7 below.
    if (r < c && FirstHalf(UnitAddress(q, r)) == OS_RING_WRAP_MARKER) {
        r = c + block->units;
    } else {
        r += block->units;
    }
    uint32_t w = q->write_index;
    // Both indexes drop by C together once R reaches it, so their difference is unchanged. W is
    // never behind R, so it cannot underflow. A block ending exactly at unit 100 brings R to 0.
    if (r >= c) {
        r -= c;
        w -= c;
    }
    q->read_index = static_cast<uint16_t>(r);
    q->write_index = static_cast<uint16_t>(w);

    g_state.queued_count--;
    g_state.done++;
    q->handling = nullptr;
    // The system counts as idle when all messages still queued belong to the waiter's own queue,
    // such as the one it is handling while it waits. The registration stays, so later messages
    // done in that state post again.
    if (g_state.idle_queue != 0 && g_state.queued_count == QueueAt(g_state.idle_queue)->queued) {
        cyg_semaphore_post(OS_U32ToPtr<cyg_sem_t>(g_state.idle_semaphore));
    }
}

// A null queue turns the idle test off. A queue must come with a semaphore, and both must outlive
// the registration because only their addresses are kept.
void OS_MsgSetIdleWaiter(OS_Queue* queue, cyg_sem_t* semaphore) {
    OS_SchedLock lock;
    g_state.idle_queue = queue ? OS_PtrToU32(queue) : 0;
    g_state.idle_semaphore = semaphore ? OS_PtrToU32(semaphore) : 0;
}

uint32_t OS_GetQueuedMessageCount(void) { return g_state.queued_count; }

// Gives 0 when no message is being handled, otherwise the message number or the function of a
// call-message.
uint32_t OS_GetQueueCurrentWork(OS_Queue* q) {
    OS_SchedLock lock;
    OS_QueueCheck(q);
    uint32_t work = 0;
    if (OS_MessageBlock* block = q->handling.get()) {
        work = WorkOf(MessageOf(block));
    }
    OS_QueueCheck(q);
    return work;
}

uint32_t OS_GetCurrentMessage(uint32_t task_id) {
    return OS_GetQueueCurrentWork(OS_GetTaskQueue(task_id));
}

// ------------------------------------------------------------------ validation

OS_Message* OS_MsgValidate(OS_Message* msg) {
    const uint32_t caller = ReportCaller();
    // Only an address outside RAM stops the system here. The checks below report an error and go
    // on, and the message is returned unchanged.
    if (!UTIL_IsRamAddress(msg)) {
        SYSERR_Fatal(OS_PtrToU32(msg), 0, caller);
    }
    const uint32_t number = msg->number;
    if (msg->length > 0x7FFE) {
        SYSERR_Report(100, caller, msg->length, number);
    }
    auto* call = reinterpret_cast<OS_CallMessage*>(msg);
    switch (msg->kind) {
        case OS_MSG_KIND_QUEUED:
            if (number == 0) SYSERR_Report(119, caller, number, msg->length);
            break;
        case OS_MSG_KIND_HEAP_PAYLOAD:
            if (number == 0) SYSERR_Report(106, caller, number, msg->length);
            if (!UTIL_IsRamAddress(call->payload.get())) SYSERR_Report(108, caller, call->payload.raw(), number);
            if (call->payload_size == 0) SYSERR_Report(109, caller, number, 0);
            if (call->payload_size > OS_MSG_MAX_BYTES) SYSERR_Report(115, caller, number, call->payload_size);
            break;
        // OS_ForwardMessage turns this kind into a queued one as it copies, so it is not expected
        // on a message in a ring.
        case OS_MSG_KIND_HEAP_BUILT:
            SYSERR_Report(103, caller, number, msg->length);
            break;
        default:
            SYSERR_Report(122, caller, msg->kind, number);
            break;
    }
    // The family is the number divided by 1024, so 0x9BFF (family 38) is the highest number
    // accepted and 0x9C00 is reported.
    if (number == 0 || OS_MsgFamily(number) > 38) {
        SYSERR_Report(125, caller, number, msg->length);
    }
    if (number == OS_MSG_CALL) {
        if (!UTIL_IsCodeAddress(call->function)) {
            SYSERR_Report(129, caller, call->function, number);
        }
        // A call-message without payload carries a null pointer and size 0.
        if (!call->payload) {
            if (call->payload_size != 0) SYSERR_Report(131, caller, call->payload_size, number);
        } else {
            if (!UTIL_IsRamAddress(call->payload.get())) SYSERR_Report(133, caller, call->payload.raw(), number);
            if (call->payload_size == 0) SYSERR_Report(134, caller, number, 0);
            if (call->payload_size > OS_MSG_MAX_BYTES) SYSERR_Report(140, caller, number, call->payload_size);
        }
    }
    return msg;
}

// ------------------------------------------------------------------ sending

[[gnu::noinline]] void OS_PostEvent(uint32_t task_id, uint16_t number, uint8_t arg) {
    // Taken here, in a function that is not inlined, so that the block records the address of the
    // code that asked for the send.
    const uint32_t caller = SYSERR_CALLER();
    OS_Queue* q = OS_GetTaskQueue(task_id);
    OS_MessageBlock* block = OS_MsgAlloc(q, sizeof(OS_EventMessage));
    OS_MsgStamp(block, caller);
    auto* ev = reinterpret_cast<OS_EventMessage*>(MessageOf(block));
    ev->header = OS_Message{sizeof(OS_EventMessage), number, OS_MSG_KIND_QUEUED};
    ev->arg = arg;
    ev->unused[0] = ev->unused[1] = ev->unused[2] = 0;
    OS_MsgEnqueue(q);
}

[[gnu::noinline]] void OS_PostMessage(uint32_t task_id, const OS_Message* msg) {
    const uint32_t caller = SYSERR_CALLER();
    if (msg->number == 0) {
        SYSERR_Report(299, caller, msg->length, 0);
    }
    OS_Queue* q = OS_GetTaskQueue(task_id);
    const uint32_t length = msg->length;
    // The copy always has room for a whole header, whatever the length says.
    OS_MessageBlock* block = OS_MsgAlloc(q, std::max<uint32_t>(length, sizeof(OS_Message)));
    OS_MsgStamp(block, caller);
    OS_Message* copy = MessageOf(block);
    std::memcpy(copy, msg, std::max<uint32_t>(length, sizeof(OS_Message)));
    // The copy is released as a plain queued message whatever kind the original had, so
    // OS_FreeMessage frees no heap payload for it. The original stays with the caller.
    copy->kind = OS_MSG_KIND_QUEUED;
    OS_MsgEnqueue(q);
}

[[gnu::noinline]] void OS_ForwardMessage(uint32_t task_id, uint16_t number, OS_Message* msg) {
    const uint32_t caller = SYSERR_CALLER();
    if (msg->kind != OS_MSG_KIND_HEAP_BUILT && msg->kind != OS_MSG_KIND_QUEUED) {
        SYSERR_Report(322, caller, msg->kind, number);
    }
    const uint32_t length = msg->length;
    if (length < sizeof(OS_Message)) {
        SYSERR_Report(323, caller, length, number);
    }
    if (length > OS_MSG_MAX_BYTES) {
        SYSERR_Report(324, caller, length, number);
    }
    // A length below a header would let the copy's header overwrite the
    // block guard, and one beyond the heap block would read past it: such a
    // message is not sent. The heap block is released in every case.
    uint32_t block_size = 0;
    if (OS_HeapArenaContains(msg)) {
        // The heap's own header sits directly in front of the message and gives the real size. A
        // message outside the arena or without the live tag leaves the size at 0, so nothing is
        // copied.
        const auto* hb = reinterpret_cast<const OS_HeapBlock*>(msg) - 1;
        if (OS_HeapArenaContains(hb) && hb->tag == OS_HEAP_TAG_LIVE) {
            block_size = hb->size;
        }
    }
    if (length >= sizeof(OS_Message) && length <= block_size) {
        OS_Queue* q = OS_GetTaskQueue(task_id);
        OS_MessageBlock* block = OS_MsgAlloc(q, length);
        OS_MsgStamp(block, caller);
        OS_Message* copy = MessageOf(block);
        std::memcpy(copy, msg, length);
        // The number passed in replaces the one the message was built with.
        copy->number = number;
        copy->kind = OS_MSG_KIND_QUEUED;
        OS_MsgEnqueue(q);
    }
    OS_Free(msg);
}

[[gnu::noinline]] void OS_PostCall(uint32_t task_id, OS_CallFunction* function) {
    const uint32_t caller = SYSERR_CALLER();
    OS_Queue* q = OS_GetTaskQueue(task_id);
    OS_MessageBlock* block = OS_MsgAlloc(q, sizeof(OS_CallMessage));
    OS_MsgStamp(block, caller);
    auto* call = reinterpret_cast<OS_CallMessage*>(MessageOf(block));
    call->header = OS_Message{sizeof(OS_CallMessage), OS_MSG_CALL, OS_MSG_KIND_QUEUED};
    call->payload_size = 0;
    call->pad = 0;
    call->payload = nullptr;
    // The function will be called with a null payload in the receiving task.
    call->function = OS_FnToU32(function);
    OS_MsgValidate(&call->header);
    OS_MsgEnqueue(q);
}

[[gnu::noinline]] void* OS_AllocCallMsg(uint32_t task_id, OS_CallFunction* function,
                                         uint32_t payload_size) {
    const uint32_t caller = SYSERR_CALLER();
    OS_Queue* q = OS_GetTaskQueue(task_id);
    void* heap_payload = nullptr;
    uint32_t length;
    // Small payloads are rounded up to 8 bytes and start at byte 24: a size of 5 makes a 32-byte
    // message, 16 makes 40. From 17 bytes on, the message holds only a pointer.
    if (payload_size <= OS_CALL_INLINE_MAX) {
        length = OS_CALL_INLINE_OFFSET + ((payload_size + 7u) & ~7u);
    } else {
        // Allocated before OS_MsgAlloc takes the scheduler lock. The receiver's OS_FreeMessage
        // releases it after the call.
        heap_payload = OS_Malloc(payload_size);
        length = sizeof(OS_CallMessage);
    }
    OS_MessageBlock* block = OS_MsgAlloc(q, length);  // the lock stays held until the send
    OS_MsgStamp(block, caller);
    auto* call = reinterpret_cast<OS_CallMessage*>(MessageOf(block));
    call->header.length = static_cast<uint16_t>(length);
    call->header.number = OS_MSG_CALL;
    call->pad = 0;
    call->payload_size = static_cast<uint16_t>(payload_size);
    call->function = OS_FnToU32(function);
    if (heap_payload != nullptr) {
        call->header.kind = OS_MSG_KIND_HEAP_PAYLOAD;
        call->payload = heap_payload;
    } else {
        call->header.kind = OS_MSG_KIND_QUEUED;
        call->payload = reinterpret_cast<uint8_t*>(call) + OS_CALL_INLINE_OFFSET;
    }
    OS_MsgValidate(&call->header);
    // One slot is enough because the scheduler stays locked until the send. The caller should only
    // fill in the payload in between, and must not block or begin another call-message.
    g_state.pending_call_queue = OS_PtrToU32(q);
    g_state.pending_call_task = task_id;
    return call->payload.get();
}

void OS_SendCallMsg(uint32_t task_id) {
    if (g_state.pending_call_queue == 0 || g_state.pending_call_task != task_id) {
        SYSERR_Fatal(0, task_id, SYSERR_CALLER());
    }
    OS_Queue* q = QueueAt(g_state.pending_call_queue);
    // Clearing the slot makes a second send without a new allocation fatal.
    g_state.pending_call_queue = 0;
    OS_MsgEnqueue(q);
}

// ------------------------------------------------------------------ receiving

OS_Message* OS_ReceiveMessage(OS_Queue* q) {
    OS_MessageBlock* block = OS_QueueReceive(q);
    return OS_MsgValidate(MessageOf(block));
}

void OS_FreeMessage(OS_Queue* q, OS_Message* msg) {
    // Read first, because the ring space may be reused once OS_MsgDone has released the block.
    const uint32_t work = WorkOf(msg);
    if (msg->kind == OS_MSG_KIND_HEAP_PAYLOAD) {
        OS_Free(reinterpret_cast<OS_CallMessage*>(msg)->payload.get());
    } else if (msg->kind != OS_MSG_KIND_QUEUED) {
        SYSERR_Fatal(msg->kind, 0, SYSERR_CALLER());
    }
    OS_MsgDone(q, work);
}

OS_Message* OS_ReceiveOwnMessage(void) {
    const uint32_t id = OS_GetCurrentTaskId();
    // Only a task that owns a queue may use this; any other context stops the system.
    if (id >= OS_TASK_COUNT || !OS_TaskHasQueue(id)) {
        FatalZero();
    }
    return OS_ReceiveMessage(OS_GetTaskQueue(id));
}

void OS_FreeOwnMessage(OS_Message* msg) {
    const uint32_t id = OS_GetCurrentTaskId();
    if (id >= OS_TASK_COUNT || !OS_TaskHasQueue(id)) {
        FatalZero();
    }
    OS_FreeMessage(OS_GetTaskQueue(id), msg);
}

void OS_TaskMain(uintptr_t task_record) {
    const auto* row = reinterpret_cast<const OS_TaskRecord*>(task_record);
    const uint32_t id = OS_TaskRowIndex(row);
    if (id >= OS_TASK_COUNT) {
        FatalZero();
    }
    OS_TaskControl* ctl = row->control.get();
    OS_Queue* q = &ctl->queue;
    char line[48];
    std::snprintf(line, sizeof line, "%s init", row->name.get());
    PLAT_BootLog(line);
    if (row->init) {
        // The init function runs without a message, so a made-up header lets its run time appear
        // in the history like that of a handled message.
        OS_MessageBlock pseudo{};
        pseudo.sender = static_cast<uint16_t>(OS_CONTEXT_STARTUP);
        pseudo.sender_address = OS_FnToU32(&cyg_user_start);
        pseudo.allocated = OS_GetRawTime();
        pseudo.queue_wait = 1;
        OS_SetContextMarker(id);
        OS_TraceIdAdvance();
        row->init.get()();
        OS_SetContextMarker(OS_CONTEXT_NONE);
        OS_HistoryRecordInit(q, &pseudo, row->init.raw());
    }
    // Reports that init is finished, then holds the task back until it is told to go, so its first
    // message is not handled before that.
    OS_PostTaskInitDone();
    OS_WaitTaskGo(id);

    for (;;) {
        OS_Message* msg = OS_ReceiveMessage(q);
        const uint16_t number = msg->number;
        ctl->current_message = number;
        PLAT_TraceMessage(reinterpret_cast<OS_MessageBlock*>(msg)[-1].sender, id, number);
        if (number == OS_MSG_TERMINATE) {
            {
                // One lock covers both the release and the close, so no sender can slip a message
                // in between. The terminate message is released first because OS_MsgDone needs an
                // open queue.
                OS_SchedLock lock;
                OS_FreeMessage(q, msg);
                OS_QueueClose(q);
                ctl->current_message = 0;
            }
            OS_PostTaskInitDone();
            return;
        }
        if (number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            ctl->current_message = call->function;
            reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(
                call->payload.get());
        } else if (number == OS_MSG_STOP_REQUEST) {
            if (row->stop_handler) {
                row->stop_handler.get()(msg);
            } else {
                // Without a stop handler the task posts the terminate message to itself. It lands
                // behind everything already in the ring, so those messages are still handled
                // first.
                OS_PostEvent(id, OS_MSG_TERMINATE, 0);
            }
        } else {
            ctl->handler.get()(msg);
        }
        ctl->current_message = 0;
        // The loop releases the message itself. A handler must not free it, since a second release
        // finds no block in handling and is fatal, and must not keep the pointer after returning.
        OS_FreeMessage(q, msg);
    }
}

// ------------------------------------------------------------------ dump ranges

const OS_DumpRange* OS_MsgDumpRange(uint32_t index) {
    if (index >= 9) {
        return &kDumpNone;
    }
    // Words of the message layer (queued count, trace id, handling chain,
    // history indices ...): nine ranges, thirteen words.
    static constexpr uint16_t kWords[9] = {1, 1, 1, 3, 2, 2, 1, 1, 1};
    // The range starts after the words of all earlier ranges. Index 4 skips 1 + 1 + 1 + 3 = 6
    // words and covers the two idle-waiter words.
    uint32_t offset = 0;
    for (uint32_t i = 0; i < index; ++i) offset += kWords[i];
    g_dump_ranges[index].base = OS_PtrToU32(reinterpret_cast<uint32_t*>(&g_state) + offset);
    g_dump_ranges[index].words = kWords[index];
    return &g_dump_ranges[index];
}

}  // extern "C"
