// Messages, message rings and the task loop.
//
// Every task with a queue owns one ring of 8-byte units and runs OS_TaskMain.
// Senders copy a message into the receiver's ring under the scheduler lock;
// the receiver takes it, dispatches it and releases it. Every block in a ring
// has a hidden 32-byte header in front and an 8-byte guard behind; a block
// never wraps inside the pool (a wrap marker sends it to the pool start).
// Corruption is always a fatal stop; field errors of otherwise sound messages
// are error reports and the message is still delivered.
// Sends: any task, and timer or call-after functions (under the scheduler
// lock); taking and releasing a message: only the ring's own task.
#pragma once

#include <cstdint>

#include <cyg/kernel/kapi.h>

#include "system/os_ptr32.h"

// ---- message formats

inline constexpr uint32_t OS_MSG_KIND_QUEUED = 40;
inline constexpr uint32_t OS_MSG_KIND_HEAP_PAYLOAD = 90;
inline constexpr uint32_t OS_MSG_KIND_HEAP_BUILT = 126;

inline constexpr uint16_t OS_MSG_CALL = 0x9400;
inline constexpr uint16_t OS_MSG_STOP_REQUEST = 0x9401;
inline constexpr uint16_t OS_MSG_TERMINATE = 0x9402;

// Largest message (and call-message payload) the system sends.
inline constexpr uint32_t OS_MSG_MAX_BYTES = 2999;
// Call-message payloads up to this size travel inside the message.
inline constexpr uint32_t OS_CALL_INLINE_MAX = 16;

struct OS_Message {
    uint16_t length;  // total bytes including this 8-byte header
    uint16_t number;  // 0 is not allowed
    uint32_t kind;    // OS_MSG_KIND_*
    // body follows
};
static_assert(sizeof(OS_Message) == 8);

inline constexpr uint32_t OS_MsgFamily(uint32_t number) { return number >> 10; }

struct OS_EventMessage {
    OS_Message header;  // length 12, kind 40
    uint8_t arg;
    uint8_t unused[3];
};
static_assert(sizeof(OS_EventMessage) == 12);

typedef void OS_CallFunction(void* payload);

struct OS_CallMessage {
    OS_Message header;  // number 0x9400
    uint16_t payload_size;
    uint16_t pad;
    OS_Ptr32<void> payload;
    uint32_t function;  // OS_CallFunction, as a 32-bit code address
    // inline payload (at most 16 bytes) from byte 24
};
static_assert(sizeof(OS_CallMessage) == 20);
inline constexpr uint32_t OS_CALL_INLINE_OFFSET = 24;

// ---- ring blocks

inline constexpr uint16_t OS_BLOCK_TAG_LIVE = 0x1DEA;
inline constexpr uint16_t OS_BLOCK_TAG_DONE = 0x1E55;
inline constexpr uint32_t OS_BLOCK_GUARD_LIVE_0 = 0xDEF1EAED;
inline constexpr uint32_t OS_BLOCK_GUARD_LIVE_1 = 0xDEBAC1E5;
inline constexpr uint32_t OS_BLOCK_GUARD_DONE_0 = 0xEC0C1DE5;
inline constexpr uint32_t OS_BLOCK_GUARD_DONE_1 = 0xED1F1CE5;
inline constexpr uint16_t OS_RING_WRAP_MARKER = 0xFFFF;
inline constexpr uint32_t OS_RING_UNIT = 8;

// Hidden header in front of every message in a ring (4 ring units).
struct OS_MessageBlock {
    uint16_t units;           // block size in 8-byte units (header, message, guard)
    uint16_t sender;          // task id, 18, or a context id
    uint32_t sender_address;  // return address of the caller of the send function
    uint64_t allocated;       // raw time of the allocation
    uint32_t queue_wait;      // raw counts until taken; 0xFFFFFFFF until then
    uint32_t preemption;      // raw counts of more urgent handling meanwhile
    uint16_t trace_id;
    uint16_t tag;             // OS_BLOCK_TAG_LIVE or OS_BLOCK_TAG_DONE
    uint32_t unused;
};
static_assert(sizeof(OS_MessageBlock) == 32);
static_assert(sizeof(OS_MessageBlock) == 4 * OS_RING_UNIT);

// Units a message of length bytes takes in a ring.
inline constexpr uint32_t OS_MsgUnits(uint32_t length) {
    return length == 0 ? 5u : (length - 1u) / 8u + 6u;
}

// ---- queues

inline constexpr uint32_t OS_QUEUE_MAGIC_OPEN = 0xDEB055ED;
inline constexpr uint32_t OS_QUEUE_MAGIC_CLOSED = 0xF0CACC1A;

struct OS_Queue {
    uint32_t magic;
    OS_Ptr32<uint8_t> pool;   // null once closed
    uint16_t capacity;        // C, in 8-byte units
    uint16_t write_index;     // W, 0..2C
    uint16_t read_index;      // R, 0..2C
    OS_Ptr32<OS_MessageBlock> handling;  // block being handled, null when none
    OS_Ptr32<OS_Queue> chain_next;       // next queue on the handling chain
    uint32_t waiting_thread;             // kernel handle of the waiting receiver
    uint16_t queued;                     // blocks allocated and not yet done
    uint16_t max_units;                  // largest block handled
    uint32_t max_units_work;
    uint32_t max_net;                    // longest net handling time (raw counts)
    uint32_t max_net_work;
    uint32_t max_preemption;
    uint32_t max_preemption_work;
    uint32_t max_queue_wait;
    uint32_t max_queue_wait_work;
    uint32_t time_a;                     // the task row's three values x 1024
    uint32_t time_b;
    uint32_t time_c;
    uint16_t high_water;                 // most units in use at once
};

// ---- history

struct OS_MsgHistoryRecord {
    OS_MessageBlock header;  // as it was when the message was done
    uint32_t net;            // raw counts
    OS_Ptr32<OS_Queue> queue;
    uint32_t work;           // message number, or the function of a call-message
    uint32_t unused;
};
static_assert(sizeof(OS_MsgHistoryRecord) == 48);
inline constexpr uint32_t OS_MSG_HISTORY_RECORDS = 720;

// ---- node addressing

struct OS_NodeRecord {
    uint8_t id;  // 0xFF unused
    char text[32];
    char text2[32];
};
inline constexpr uint32_t OS_NODE_RECORDS = 5;

extern "C" {
// ---- sending (task ids 0..17 naming a task with a queue)
void OS_PostEvent(uint32_t task_id, uint16_t number, uint8_t arg);
void OS_PostMessage(uint32_t task_id, const OS_Message* msg);
void OS_ForwardMessage(uint32_t task_id, uint16_t number, OS_Message* heap_msg);
void OS_PostCall(uint32_t task_id, OS_CallFunction* function);
// Returns the payload with the scheduler locked; OS_SendCallMsg unlocks.
void* OS_AllocCallMsg(uint32_t task_id, OS_CallFunction* function, uint32_t payload_size);
void OS_SendCallMsg(uint32_t task_id);

// ---- receiving
struct OS_TaskRecord;
void OS_TaskMain(uintptr_t task_record);
OS_Message* OS_ReceiveMessage(OS_Queue* queue);
void OS_FreeMessage(OS_Queue* queue, OS_Message* msg);
OS_Message* OS_ReceiveOwnMessage(void);
void OS_FreeOwnMessage(OS_Message* msg);
uint32_t OS_GetCurrentMessage(uint32_t task_id);
uint32_t OS_GetQueueCurrentWork(OS_Queue* queue);
uint32_t OS_GetQueuedMessageCount(void);

// ---- ring primitives
void OS_QueueInit(OS_Queue* queue, uint8_t* pool, uint16_t units, uint32_t time_a,
                  uint32_t time_b, uint32_t time_c);
void OS_QueueClose(OS_Queue* queue);
void OS_QueueCheck(const OS_Queue* queue);
OS_MessageBlock* OS_MsgAlloc(OS_Queue* queue, uint32_t bytes);  // leaves the lock held
void OS_MsgStamp(OS_MessageBlock* block, uint32_t sender_address);
void OS_MsgEnqueue(OS_Queue* queue);  // releases the lock
OS_MessageBlock* OS_QueueTake(OS_Queue* queue);
OS_MessageBlock* OS_QueueReceive(OS_Queue* queue);
void OS_MsgDone(OS_Queue* queue, uint32_t number_or_function);
OS_Message* OS_MsgValidate(OS_Message* msg);
void OS_HistoryRecordInit(OS_Queue* queue, const OS_MessageBlock* pseudo_header,
                          uint32_t function);
// Clears the message layer's counters and registrations (system-wide queued
// count, handling chain, idle waiter), as at a reset.
void OS_MsgResetState(void);
void OS_MsgHistoryReset(void);
const OS_MsgHistoryRecord* OS_MsgHistory(uint16_t* write_index, uint16_t* oldest_index,
                                         uint32_t* count);

// ---- trace ids (0xFFFF advances to 0x1000)
void OS_TraceIdSet(uint16_t value);
uint16_t OS_TraceIdAdvance(void);
uint16_t OS_TraceIdCurrent(void);

// ---- idle waiter (the "BUSY_BEE task"'s system-idle wait)
void OS_MsgSetIdleWaiter(OS_Queue* queue, cyg_sem_t* semaphore);

// Dump ranges of the message layer's state for the crash record (0..8).
struct OS_DumpRange;
const OS_DumpRange* OS_MsgDumpRange(uint32_t index);

// ---- node addressing
uint8_t OS_NodeIdForPlatform(uint32_t platform_id);
uint8_t OS_GetLocalNodeId(void);
uint8_t OS_GetLocalSubAddress(void);
bool OS_IsLocalNode(uint8_t id);
uint8_t OS_NodeIdToSlot(uint8_t id);
void OS_NodeTableInit(void);
const char* OS_FindNodeRecord(uint8_t id);
const char* OS_FindNodeRecordTail(uint8_t id);
bool OS_IsNodeListEmpty(void);
void OS_NodeInfoReceived(const OS_Message* msg);
}
