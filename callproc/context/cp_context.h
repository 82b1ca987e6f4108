// Channel contexts: all the application's work on a conventional
// channel (a data or text transaction, a status send, a test activity, a
// channel operation, a signalling exchange) runs as a context. Exactly one
// context is current: the top of a stack of at most five (the ones below it
// are suspended); the others wait in a queue of at most 50, by priority and
// first in, first out within one priority. When a context becomes current
// the manager moves the radio to its channel if its type asks for it, opens
// a channel activity if its type asks for one, and then calls its started
// slot; ending tears this down in reverse and starts the next queued one.
//
// Everything runs in the "PERS task"; steps that must not run inside the
// caller's chain (starting the next queued context, finishing the end of the
// bottom context) are posted to that task as call-messages.
#pragma once

#include <cstdint>

// Flag bits of a context type.
inline constexpr uint32_t CP_CTX_NEEDS_CHANNEL = 0x01;
inline constexpr uint32_t CP_CTX_NEEDS_ACTIVITY = 0x02;
inline constexpr uint32_t CP_CTX_UNIQUE = 0x04;
inline constexpr uint32_t CP_CTX_HANDOVER = 0x08;
inline constexpr uint32_t CP_CTX_NESTS = 0x10;
inline constexpr uint32_t CP_CTX_END22 = 0x20;
inline constexpr uint32_t CP_CTX_OPERATION = 0x40;
inline constexpr uint32_t CP_CTX_FLAG80 = 0x80;

inline constexpr uint32_t CP_CONTEXT_TYPES = 46;
inline constexpr uint32_t CP_CONTEXT_STACK = 5;
inline constexpr uint32_t CP_CONTEXT_QUEUE = 50;
inline constexpr uint32_t CP_NO_ACTIVITY = 5;  // activity handle: none

// End reasons the manager itself gives.
inline constexpr uint32_t CP_END_REFUSED = 1;
inline constexpr uint32_t CP_END_BAD_CHANNEL = 5;
inline constexpr uint32_t CP_END_PREEMPTED = 15;
inline constexpr uint32_t CP_END_OPERATION = 23;
inline constexpr uint32_t CP_END_ACTIVITY_FAILED = 25;

// Error reports.
inline constexpr uint32_t CP_ERR_STACK_FULL = 304;
inline constexpr uint32_t CP_ERR_PUSH_VANISHED = 337;

// The owner's eight slots; a null slot is skipped, except `started`, which
// every owner fills.
struct CP_ContextCallbacks {
    void (*started)(void* extra, uint32_t zero);
    void (*ended)(uint32_t owner1, uint32_t owner2, void* extra, uint32_t reason);
    // 0 refuses the end, 1 ends this context only, 2 also hands the reason
    // down to the suspended context below (the default without the slot).
    uint32_t (*end_filter)(uint32_t reason, void* extra);
    // Another context wants the radio: 0 end me now (reason 15), 1 let it
    // wait (the default), 2 push it on top of me, 3 drop it.
    uint32_t (*interrupt_query)(uint32_t mode, uint32_t candidate_type, void* extra);
    void (*dropped)(uint32_t owner1, uint32_t owner2, void* extra);
    // Non-zero (or no slot): the extra block is freed with the context.
    uint32_t (*release_extra)(void* extra);
    void (*end_accepted)(void* extra);
    // Non-zero with *channel set: the channel this context wants.
    uint8_t (*channel_query)(void* extra, uint16_t* channel);
};

struct CP_ChannelContext {
    uint32_t owner1;
    uint32_t owner2;
    uint16_t channel;  // entry of table 0x0105; 0xFFFF none
    uint32_t type;
    uint32_t priority;
    uint32_t flags;
    uint32_t level;
    uint32_t activity_handle;  // 0..4, CP_NO_ACTIVITY none
    uint8_t starting;
    uint8_t ending;        // the end has been carried out
    uint8_t end_accepted;  // CP_EndContext accepted an end
    uint32_t pending_end_reason;
    void* extra;
    uint32_t end_reason;
    CP_ContextCallbacks callbacks;
};

struct CP_ContextTypeRow {
    uint32_t type;
    uint32_t priority;
    uint32_t flags;
    uint32_t level;
};

// A queue predicate: non-zero picks the entry.
typedef uint32_t CP_ContextPredicate(uint32_t arg, CP_ChannelContext* entry);

extern "C" {
// The constant type table, in its search order.
const CP_ContextTypeRow* CP_ContextTypeTable(void);

// 0: the type is unknown, the context was dropped, or it became current
// and either ran at once or was aborted at its start; 1: it waits (queue,
// channel change or activity).
uint8_t CP_StartContext(uint16_t channel, uint32_t type, uint32_t owner1, uint32_t owner2, void* extra,
                        const CP_ContextCallbacks* callbacks);
bool CP_EndContext(uint32_t reason);
// Asks the current context to end (the record is not used here): at once,
// or, while the context is still starting, as soon as it runs. 1 when the
// end was taken or is waiting, 0 with no context or a refused end.
uint8_t CP_RequestContextEnd(uint32_t reason, const void* record);
void CP_AbortContext(uint32_t reason);

uint32_t CP_GetContextType(void);
uint16_t CP_GetContextChannel(void);
void* CP_GetContextExtra(void);
bool CP_GetContextOwnerWords(uint32_t* owner1, uint32_t* owner2);
uint16_t CP_GetContextSystemType(void);
uint32_t CP_IsContextChannelDataType(void);
void* CP_GetQueuedContextExtra(void);
uint16_t CP_GetQueuedContextChannel(void);
bool CP_IsQueuedHeadSameAsCurrent(void);
uint32_t CP_AskContext(void);
bool CP_NotifyBusyContext(void);
bool CP_CancelBusyContexts(void);
bool CP_HasQueuedBusyContext(void);
// A queued or current context of a busy type; a busy current context is
// ended first (reason 15).
bool CP_ContextIsBusy(void);
bool CP_RemoveClearableContexts(void);
bool CP_IsBusyContextType(uint32_t type);
bool CP_IsClearableContextType(uint32_t type);
bool CP_ContextChannelQuery(uint16_t* channel);

// Steps used by the other channel modules.
uint32_t CP_AskCurrentContext(uint32_t mode, CP_ChannelContext* candidate);
uint8_t CP_CheckPreemption(void);
uint8_t CP_PromoteQueuedContext(void);
uint8_t CP_ContinueContextStart(uint32_t result);
uint32_t CP_ContextRunning(uint32_t resumed);
void CP_FinishContextEnd(uint32_t reason);
void CP_ContextEndDone(void);
void CP_DeferredEndContext(void);
void CP_PopContext(void);
void CP_CompleteContext(CP_ChannelContext* record, uint32_t reason);
void CP_ReleaseContext(CP_ChannelContext* record);
void CP_DropContext(CP_ChannelContext* record);
void CP_SetContextTop(CP_ChannelContext* record);

// The queue.
uint32_t CP_QueueInsertContext(CP_ChannelContext* record);
CP_ChannelContext* CP_QueueRemoveAt(uint32_t index);
CP_ChannelContext* CP_QueuePopHead(void);
CP_ChannelContext* CP_QueuePeekHead(void);
// Removes and drops every entry picked; the last non-zero answer.
uint32_t CP_QueueRemoveMatching(uint32_t arg, CP_ContextPredicate* predicate);
// The first non-zero answer from the head / from the tail.
uint32_t CP_QueueFindFirst(uint32_t arg, CP_ContextPredicate* predicate);
uint32_t CP_QueueFindLast(uint32_t arg, CP_ContextPredicate* predicate);

// The current context (null when none), the stack depth (0 when empty) and
// the queue count: for the channel modules and the tests.
CP_ChannelContext* CP_CurrentContext(void);
uint32_t CP_ContextDepth(void);
uint32_t CP_QueuedContextCount(void);
// Frees every context (start-up and tests); of the owners only the release
// slots are asked.
void CP_ResetContexts(void);
// Tests: contexts of an earlier boot live in that boot's heap: forgotten,
// not freed.
void CP_ForgetContextsForTest(void);
}
