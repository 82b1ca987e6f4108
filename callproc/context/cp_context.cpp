// Channel contexts: the type table, the stack of five and the queue of 50,
// promotion, pre-emption, push, end with its filter and handed-down
// reasons, the deferred end, hand-over, the busy and clearable cleanups and
// the current-channel provider.
#include "callproc/context/cp_context.h"

#include <cstring>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_activity.h"
#include "callproc/context/cp_list_reports.h"
#include "callproc/context/cp_current_channel.h"
#include "callproc/context/cp_list_change.h"
#include "callproc/core/cp_channel_requests.h"
#include "pers/pers_host.h"
#include "storage/db_accessors.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Each row is {type, priority, flags, level}. Row order is not type order (31 follows 10), so a
// row is found by searching, not by indexing. {28, 3, 0x09, 5} reads as priority 3, needs a
// channel, can hand over, level 5. The operation types 43 to 45 have neither 0x01 nor 0x02, so
// they run as soon as they are promoted.
constexpr CP_ContextTypeRow kTypes[CP_CONTEXT_TYPES] = {
    {1, 3, 0x00, 0},  {2, 1, 0x03, 5},  {3, 1, 0x03, 5},   {4, 1, 0x03, 5},   {5, 1, 0x01, 5},
    {6, 1, 0x03, 5},  {7, 2, 0x10, 5},  {8, 9, 0x00, 8},   {9, 9, 0x03, 8},   {10, 1, 0x03, 5},
    {31, 8, 0x8B, 8}, {11, 1, 0x03, 5}, {12, 9, 0x03, 8},  {13, 1, 0x03, 5},  {14, 1, 0x03, 5},
    {15, 1, 0x03, 5}, {16, 1, 0x03, 5}, {17, 3, 0x03, 5},  {18, 3, 0x03, 5},  {19, 3, 0x03, 5},
    {20, 1, 0x03, 5}, {21, 3, 0x01, 5}, {22, 3, 0x01, 5},  {23, 5, 0x01, 5},  {24, 3, 0x01, 5},
    {25, 3, 0x01, 5}, {26, 3, 0x01, 5}, {27, 5, 0x01, 5},  {28, 3, 0x09, 5},  {29, 3, 0x01, 5},
    {30, 9, 0x01, 8}, {32, 3, 0x05, 5}, {33, 3, 0x0B, 5},  {34, 3, 0x01, 5},  {35, 3, 0x00, 5},
    {36, 3, 0x00, 5}, {37, 3, 0x00, 5}, {38, 3, 0x00, 5},  {39, 3, 0x00, 5},  {40, 3, 0x00, 5},
    {41, 3, 0x00, 5}, {42, 2, 0x10, 5}, {43, 10, 0x40, 0}, {44, 10, 0x40, 0}, {45, 10, 0x40, 0},
    {46, 3, 0x00, 5},
};

// g_stack[g_top] is the current context and may be null; the slots below it hold suspended ones.
CP_ChannelContext* g_stack[CP_CONTEXT_STACK] = {};
// Index of the top slot, not a count: it is 0 both with no context and with exactly one.
uint32_t g_top = 0;
// Kept sorted by falling priority with the head at index 0; slots from g_count upwards are null.
CP_ChannelContext* g_queue[CP_CONTEXT_QUEUE] = {};
uint32_t g_count = 0;
uint8_t g_provider_installed = 0;
// An end asked of a context while it was still starting: carried out once
// it runs.
struct EndRequest {
    // Compared by address only, so CP_ReleaseContext must clear the request when this record is
    // freed.
    CP_ChannelContext* context;
    uint32_t reason;
};
EndRequest g_end_request{};

CP_ChannelContext* Current() { return g_stack[g_top]; }
CP_ChannelContext* QueueHead() { return CP_QueuePeekHead(); }

const CP_ContextTypeRow* FindType(uint32_t type) {
    for (const CP_ContextTypeRow& row : kTypes) {
        if (row.type == type) return &row;
    }
    return nullptr;
}

bool ValidChannel(uint16_t channel) {
    uint16_t index = 0;
    return DB_CheckIndex0105(channel, &index);
}

// Frees the owner's extra block unless its release slot keeps it.
void ReleaseExtra(const CP_ContextCallbacks& cb, void* extra) {
    // The slot is asked even when extra is null. Answer 0 leaves the block with the owner;
    // otherwise it goes to OS_Free, so it must come from that heap.
    const bool keep = cb.release_extra != nullptr && cb.release_extra(extra) == 0;
    if (extra != nullptr && !keep) OS_Free(extra);
}

// ---- activity callbacks of a context

void ActivityRunning(uint32_t /*handle*/, uint32_t /*owner1*/, uint32_t /*owner2*/) {
    // Finishes the start that CP_ContinueContextStart left waiting for the activity. The handle is
    // ignored: the callback concerns whichever context is current.
    if (Current() != nullptr) CP_ContextRunning(0);
    else CP_AbortContext(CP_END_REFUSED);
}

// The context ends with the failure code as its end reason.
void ActivityFailed(uint32_t /*handle*/, uint32_t code, uint32_t /*owner1*/, uint32_t /*owner2*/) {
    CP_FinishContextEnd(code);
}

constexpr CP_ActivityCallbacks kActivityCallbacks = {ActivityRunning, ActivityFailed, nullptr, nullptr, nullptr};

// Second half of CP_FinishContextEnd, run once the activity has stopped.
void ActivityStopped(uint32_t /*handle*/, uint32_t /*value1*/, uint32_t /*value2*/, uint32_t /*argument*/) {
    CP_ContextEndDone();
}

// A late answer to the channel change resumes the start at the same step that an immediate answer
// takes in CP_PromoteQueuedContext.
void ChannelChangeDone(uint32_t result) { CP_ContinueContextStart(result); }

uint32_t IsBusy(uint32_t, CP_ChannelContext* c) { return CP_IsBusyContextType(c->type) ? 1 : 0; }
uint32_t IsClearable(uint32_t, CP_ChannelContext* c) { return CP_IsClearableContextType(c->type) ? 1 : 0; }

void PromoteCall(void* /*unused*/) { CP_PromoteQueuedContext(); }
void DeferredEndCall(void* /*unused*/) { CP_DeferredEndContext(); }

}  // namespace

extern "C" {

const CP_ContextTypeRow* CP_ContextTypeTable(void) { return kTypes; }

// Types 1, 19, 31 and everything from 35 upwards are not busy.
bool CP_IsBusyContextType(uint32_t type) {
    return (type >= 2 && type <= 18) || (type >= 20 && type <= 30) || (type >= 32 && type <= 34);
}

bool CP_IsClearableContextType(uint32_t type) { return (type >= 35 && type <= 41) || type == 46; }

// Takes over extra on every path: failures also pass it to ReleaseExtra, so the caller must not
// free it afterwards. The callbacks are copied into the record, so the caller's structure need not
// outlive the call. A new context goes through the queue even when nothing is current, which keeps
// the priority order intact.
uint8_t CP_StartContext(uint16_t channel, uint32_t type, uint32_t owner1, uint32_t owner2, void* extra,
                        const CP_ContextCallbacks* callbacks) {
    if (g_provider_installed == 0) {
        g_provider_installed = 1;
        CP_InstallChannelProvider(CP_ContextChannelQuery);
    }
    const CP_ContextTypeRow* row = FindType(type);
    if (row == nullptr) {
        // The owner hears of the refusal before extra is released, because the slot still receives
        // that pointer.
        if (callbacks->ended != nullptr) callbacks->ended(owner1, owner2, extra, CP_END_REFUSED);
        ReleaseExtra(*callbacks, extra);
        return 0;
    }
    auto* rec = static_cast<CP_ChannelContext*>(OS_Malloc(sizeof(CP_ChannelContext)));
    if (rec == nullptr) {  // the checked heap has reported it
        if (callbacks->ended != nullptr) callbacks->ended(owner1, owner2, extra, CP_END_REFUSED);
        ReleaseExtra(*callbacks, extra);
        return 0;
    }
    std::memset(rec, 0, sizeof *rec);
    rec->owner1 = owner1;
    rec->owner2 = owner2;
    rec->channel = channel;
    rec->type = type;
    rec->priority = row->priority;
    rec->flags = row->flags;
    rec->level = row->level;
    // Zero would be a valid activity handle, so the cleared field has to be set to 5 explicitly.
    rec->activity_handle = CP_NO_ACTIVITY;
    rec->extra = extra;
    rec->callbacks = *callbacks;
    if ((rec->flags & CP_CTX_UNIQUE) != 0) {
        // Compares by type alone, whatever the channel, against the current context and the queue.
        // A duplicate is reported through the dropped slot, not through ended.
        bool duplicate = Current() != nullptr && Current()->type == type;
        for (uint32_t i = 0; i < g_count && !duplicate; ++i) duplicate = g_queue[i]->type == type;
        if (duplicate) {
            CP_DropContext(rec);
            return 0;
        }
    }
    // With a full queue the record is already completed and freed when this returns, so rec must
    // not be touched from here on.
    const uint32_t became_head = CP_QueueInsertContext(rec);
    // This starts the head of the queue, which can be an older or higher context than the one just
    // inserted.
    if (Current() == nullptr) return CP_PromoteQueuedContext();
    // Only a new head can change the outcome of the pre-emption check; an entry further back
    // simply waits.
    if (became_head != 0) return CP_CheckPreemption();
    return 1;
}

// Answers with the codes of the interrupt_query slot: 0 end the current one, 1 wait, 2 push, 3
// drop. With nothing current it is 0.
uint32_t CP_AskCurrentContext(uint32_t mode, CP_ChannelContext* candidate) {
    const CP_ChannelContext* cur = Current();
    if (cur == nullptr) return 0;
    // A context whose end is accepted lets every candidate wait, also before
    // the end is carried out on a later turn: nothing may be pushed on top
    // of it, or the deferred end would tear down the pushed one instead.
    if (cur->ending != 0 || cur->end_accepted != 0 || cur->starting != 0) return 1;
    // Nesting types (7 and 42) are pushed without asking the owner, but only after the check above
    // for a context that is starting or ending.
    if (candidate != nullptr && (candidate->flags & CP_CTX_NESTS) != 0) return 2;
    if (cur->callbacks.interrupt_query == nullptr) return 1;
    // Without a candidate the owner is asked as if type 1 wanted the radio.
    return cur->callbacks.interrupt_query(mode, candidate != nullptr ? candidate->type : 1, cur->extra);
}

uint8_t CP_CheckPreemption(void) {
    CP_ChannelContext* head = QueueHead();
    if (head == nullptr) return 0;
    CP_ChannelContext* cur = Current();
    if (cur == nullptr) return 1;
    // A lower head waits without the owner being asked, except at priority 2, which in the table
    // belongs to the nesting types 7 and 42. A type 7 head (2) over a current type 43 (10)
    // therefore passes on and is pushed, while a type 2 head (1) waits. Equal priorities also go
    // on to the question.
    if (head->priority < cur->priority && head->priority != 2) return 1;
    switch (CP_AskCurrentContext(1, head)) {
        // The head is not started here. It stays queued until the end has been carried out and the
        // stack popped.
        case 0: CP_EndContext(CP_END_PREEMPTED); return 1;
        case 2:
            // At index 4 all five slots are taken; the head stays in the queue.
            if (g_top == CP_CONTEXT_STACK - 1) {
                SYSERR_Report(CP_ERR_STACK_FULL, SYSERR_HERE(), head->type, g_top);
                return 1;
            }
            // The question ran owner code, which may have changed the stack or the queue. The push
            // is valid only for the same pair that was asked about.
            if (Current() != cur || QueueHead() != head) {
                SYSERR_Report(CP_ERR_PUSH_VANISHED, SYSERR_HERE(), 0, 0);
                return 1;
            }
            // The new top slot is empty, which CP_PromoteQueuedContext requires before it takes
            // the head.
            ++g_top;
            // On the same channel the pushed context works on what the suspended one already
            // holds. Type 33, for example, goes from flags 0x0B to 0x08 and so starts with no
            // channel change and no activity of its own.
            if ((head->flags & CP_CTX_HANDOVER) != 0 && head->channel == cur->channel) {
                head->flags &= ~(CP_CTX_NEEDS_CHANNEL | CP_CTX_NEEDS_ACTIVITY);
            }
            CP_PromoteQueuedContext();
            return 1;
        // The 0 travels back through CP_StartContext and tells its caller that the context is
        // gone.
        case 3: CP_DropContext(CP_QueuePopHead()); return 0;
        default: return 1;
    }
}

uint8_t CP_PromoteQueuedContext(void) {
    if (Current() != nullptr) return 0;
    CP_ChannelContext* rec = CP_QueuePopHead();
    if (rec == nullptr) return 0;
    g_stack[g_top] = rec;
    // Set before the channel change, so that an end requested meanwhile is parked in g_end_request
    // and other candidates are told to wait.
    rec->starting = 1;
    if ((rec->flags & CP_CTX_NEEDS_CHANNEL) == 0) return CP_ContinueContextStart(0);
    if (!ValidChannel(rec->channel)) {
        CP_AbortContext(CP_END_BAD_CHANNEL);
        return 0;
    }
    // Pending leaves the start to ChannelChangeDone; the two accepted answers continue within this
    // call.
    const uint32_t answer = CP_RequestChannelChange(rec->channel, ChannelChangeDone, 0);
    switch (answer) {
        case CP_CHANGE_PENDING: return 1;
        case CP_CHANGE_SAME:
        case CP_CHANGE_OTHER: return CP_ContinueContextStart(answer);
        default: CP_AbortContext(CP_END_REFUSED); return 0;
    }
}

uint8_t CP_ContinueContextStart(uint32_t result) {
    // Still pending: the context stays in its starting state until another result arrives.
    if (result == CP_CHANGE_PENDING) return 1;
    if (result == 3 || result == 4) {
        CP_AbortContext(CP_END_REFUSED);
        return 0;
    }
    CP_ChannelContext* cur = Current();
    // The context may be gone by the time a late answer arrives.
    if (cur == nullptr) return 0;
    if (result == CP_CHANGE_OTHER) cur->flags |= CP_CTX_NEEDS_ACTIVITY;  // the radio moves through the activity
    if ((cur->flags & CP_CTX_NEEDS_ACTIVITY) == 0) {
        CP_ContextRunning(0);
        return 0;
    }
    if (!ValidChannel(cur->channel)) {
        CP_AbortContext(CP_END_BAD_CHANNEL);
        return 0;
    }
    CP_ChannelInfo info{};
    // The level is only ever raised: a type level of 5 on a channel with level 8 gives 8, while a
    // channel level of 3 leaves 5.
    if (CP_GetChannelInfo(&info) && info.level > cur->level) cur->level = info.level;
    const uint32_t r = CP_StartContextActivity(cur->level, cur->owner1, cur->owner2, cur->type == 31 ? 0 : 1,
                                               &cur->activity_handle, &kActivityCallbacks, cur->channel,
                                               CP_IsActiveNetworkId(cur->channel));
    if (r == CP_SUBMIT_REFUSED) {
        // cur is compared, not read: if it was ended during the submission, the record is already
        // freed and must not be aborted a second time.
        if (Current() == cur) CP_AbortContext(CP_END_REFUSED);
        return 0;
    }
    return 1;
}

// resumed is 0 for a first run, which calls the started slot, and 1 for a context uncovered by a
// pop, which instead looks for a reason handed down to it. If no end follows, both check whether
// the queue's head may now take over.
uint32_t CP_ContextRunning(uint32_t resumed) {
    CP_ChannelContext* cur = Current();
    if (cur == nullptr) return 0;
    // Cleared before the started slot runs, so an end the owner requests from inside it is carried
    // out instead of being parked.
    cur->starting = 0;
    if (resumed == 0) {
        if (cur->callbacks.started != nullptr) cur->callbacks.started(cur->extra, 0);
        // The started slot may already have ended this context, hence the second look at the
        // current one before the parked end is used.
        if (g_end_request.context == cur && Current() == cur) {
            const uint32_t reason = g_end_request.reason;
            g_end_request = EndRequest{};
            // If the end is refused, the parked request is gone and the context carries on.
            if (CP_EndContext(reason)) return 1;
        }
    } else if (cur->pending_end_reason != 0) {
        const uint32_t reason = cur->pending_end_reason;
        cur->pending_end_reason = 0;
        if (CP_EndContext(reason)) return 1;
    }
    CP_CheckPreemption();
    return 1;
}

uint8_t CP_RequestContextEnd(uint32_t reason, const void* /*record*/) {
    CP_ChannelContext* cur = Current();
    if (cur == nullptr) return 0;
    if (cur->starting != 0) {
        // There is room for one request: a second one during the same start replaces the reason of
        // the first.
        g_end_request = EndRequest{cur, reason};
        return 1;
    }
    return CP_EndContext(reason) ? 1 : 0;
}

bool CP_EndContext(uint32_t reason) {
    CP_ChannelContext* cur = Current();
    // An accepted end at the bottom of the stack waits for a later turn; until then further ends
    // are refused.
    if (cur == nullptr || cur->end_accepted != 0) return false;
    // No row of the type table sets CP_CTX_END22, so a context with its table flags refuses reason
    // 22.
    if (reason == 22 && (cur->flags & CP_CTX_END22) == 0) return false;
    if (reason >= 23 && reason <= 27 && (cur->flags & CP_CTX_OPERATION) == 0) return false;
    const uint32_t filter = cur->callbacks.end_filter != nullptr ? cur->callbacks.end_filter(reason, cur->extra) : 2;
    if (filter == 0) return false;
    // The context below acts on the reason when it is resumed. With reason 15 and no filters, a
    // pushed context ends, the one below finds 15 pending and ends too, and so on down the stack.
    // A reason of 0 hands nothing down.
    if (filter != 1 && g_top > 0 && g_stack[g_top - 1] != nullptr) g_stack[g_top - 1]->pending_end_reason = reason;
    if (cur->callbacks.end_accepted != nullptr) cur->callbacks.end_accepted(cur->extra);
    cur->end_accepted = 1;
    // The bottom context remains current until the posted call runs, while a nested one is
    // finished within this call. Both finish with reason 0, so the ended slot is not called unless
    // a failure code arrives during the stop.
    if (g_top == 0) OS_PostCall(OS_TASK_PERS, DeferredEndCall);
    else CP_FinishContextEnd(0);
    return true;
}

void CP_DeferredEndContext(void) {
    CP_ChannelContext* cur = Current();
    CP_ChannelContext* head = QueueHead();
    if (cur != nullptr && (cur->flags & CP_CTX_HANDOVER) != 0 && head != nullptr && head->type == cur->type &&
        head->channel == cur->channel) {
        // Hand-over: the next context of the same type and channel inherits the open activity, so
        // it is neither stopped nor opened again. The handle must be copied before the old record
        // is freed, and the new one goes straight to its started slot.
        head->activity_handle = cur->activity_handle;
        CP_ReleaseContext(cur);
        g_stack[g_top] = CP_QueuePopHead();
        CP_ContextRunning(0);
        return;
    }
    CP_FinishContextEnd(0);
}

void CP_FinishContextEnd(uint32_t reason) {
    CP_ChannelContext* cur = Current();
    if (cur == nullptr) {
        CP_PopContext();
        return;
    }
    // Stored before the check below, so a failure reported while the activity is still stopping
    // replaces the earlier reason. An end begun with 0 that then receives 25 is reported to the
    // owner as 25.
    cur->end_reason = reason;
    if (cur->ending != 0) return;
    cur->ending = 1;
    // When the stop is accepted, ActivityStopped continues later; otherwise, or without an
    // activity, the end continues at once.
    if (cur->activity_handle != CP_NO_ACTIVITY &&
        CP_RequestActivityStop(cur->activity_handle, 0, 0, ActivityStopped, 0)) {
        return;
    }
    CP_ContextEndDone();
}

void CP_ContextEndDone(void) {
    CP_ChannelContext* cur = Current();
    if (cur != nullptr) {
        cur->activity_handle = CP_NO_ACTIVITY;
        // Must come before the release, while this context is still the current one.
        if ((cur->flags & CP_CTX_NEEDS_CHANNEL) != 0) CP_CheckAndNotifyContext();
        // Only a non-zero reason reaches the ended slot; an end accepted by CP_EndContext normally
        // carries 0 and just frees the record.
        if (cur->end_reason != 0) CP_CompleteContext(cur, cur->end_reason);
        else CP_ReleaseContext(cur);
    }
    CP_PopContext();
}

void CP_PopContext(void) {
    // At the bottom the next queued context starts from a posted call, after the present call
    // chain has unwound.
    if (g_top == 0) {
        OS_PostCall(OS_TASK_PERS, PromoteCall);
        return;
    }
    // The slot being left must already be null, since nothing here clears it; CP_ReleaseContext
    // and CP_AbortContext do that beforehand.
    --g_top;
    CP_ContextRunning(1);
}

// Also serves records that never reached the stack, such as one turned away by a full queue. The
// record is freed on return.
void CP_CompleteContext(CP_ChannelContext* rec, uint32_t reason) {
    rec->end_reason = reason;
    rec->activity_handle = CP_NO_ACTIVITY;
    if (rec->callbacks.ended != nullptr) rec->callbacks.ended(rec->owner1, rec->owner2, rec->extra, reason);
    CP_ReleaseContext(rec);
}

void CP_ReleaseContext(CP_ChannelContext* rec) {
    // A later record could be allocated at the same address and would otherwise inherit this
    // parked end.
    if (g_end_request.context == rec) g_end_request = EndRequest{};
    ReleaseExtra(rec->callbacks, rec->extra);
    // A queued or dropped record is not in the top slot, so the stack stays as it is.
    if (g_stack[g_top] == rec) g_stack[g_top] = nullptr;
    OS_Free(rec);
}

void CP_DropContext(CP_ChannelContext* rec) {
    if (rec->callbacks.dropped != nullptr) rec->callbacks.dropped(rec->owner1, rec->owner2, rec->extra);
    CP_ReleaseContext(rec);
}

// The slot is then popped like an ended context's: the context below runs
// again, or at the bottom the next queued one starts on a later turn, so an
// abort never leaves the queue or a suspended context waiting for an
// unrelated start.
void CP_AbortContext(uint32_t reason) {
    CP_ChannelContext* rec = g_stack[g_top];
    // Emptied before the owner is told, so the context queries answer "none" during its ended
    // slot. With an already empty slot nothing is popped either.
    g_stack[g_top] = nullptr;
    if (rec == nullptr) return;
    CP_CompleteContext(rec, reason);
    CP_PopContext();
}

void CP_SetContextTop(CP_ChannelContext* rec) {
    if (g_stack[g_top] != nullptr) OS_Free(g_stack[g_top]);
    g_stack[g_top] = rec;
}

// ---- queue

// Before the first entry of lower priority: first in, first out within a
// priority. 1 when the record became the head; a full queue ends it with
// reason 1.
uint32_t CP_QueueInsertContext(CP_ChannelContext* rec) {
    // This check also keeps the shift below inside the array.
    if (g_count == CP_CONTEXT_QUEUE) {
        CP_CompleteContext(rec, CP_END_REFUSED);
        return 0;
    }
    // With priorities 9, 3, 1 queued, a new 3 passes the 9 and the older 3, stops at index 2, and
    // the 1 moves to index 3.
    uint32_t i = 0;
    while (i < g_count && g_queue[i]->priority >= rec->priority) ++i;
    std::memmove(&g_queue[i + 1], &g_queue[i], (g_count - i) * sizeof g_queue[0]);
    g_queue[i] = rec;
    ++g_count;
    return i == 0 ? 1 : 0;
}

// Ownership passes to the caller, who must start, drop or release the record; no slot is called
// here.
CP_ChannelContext* CP_QueueRemoveAt(uint32_t index) {
    if (index >= g_count) return nullptr;
    CP_ChannelContext* rec = g_queue[index];
    std::memmove(&g_queue[index], &g_queue[index + 1], (g_count - index - 1) * sizeof g_queue[0]);
    g_queue[--g_count] = nullptr;
    return rec;
}

CP_ChannelContext* CP_QueuePopHead(void) { return CP_QueueRemoveAt(0); }
CP_ChannelContext* CP_QueuePeekHead(void) { return g_count != 0 ? g_queue[0] : nullptr; }

uint32_t CP_QueueRemoveMatching(uint32_t arg, CP_ContextPredicate* predicate) {
    uint32_t last = 0;
    uint32_t i = 0;
    while (i < g_count) {
        const uint32_t answer = predicate(arg, g_queue[i]);
        if (answer != 0) {
            last = answer;
            CP_DropContext(CP_QueueRemoveAt(i));  // the next entry moved into place i
        } else {
            ++i;
        }
    }
    return last;
}

uint32_t CP_QueueFindFirst(uint32_t arg, CP_ContextPredicate* predicate) {
    for (uint32_t i = 0; i < g_count; ++i) {
        if (const uint32_t answer = predicate(arg, g_queue[i])) return answer;
    }
    return 0;
}

uint32_t CP_QueueFindLast(uint32_t arg, CP_ContextPredicate* predicate) {
    for (uint32_t i = g_count; i > 0; --i) {
        if (const uint32_t answer = predicate(arg, g_queue[i - 1])) return answer;
    }
    return 0;
}

// ---- queries

uint32_t CP_GetContextType(void) { return Current() != nullptr ? Current()->type : 0; }
uint16_t CP_GetContextChannel(void) { return Current() != nullptr ? Current()->channel : 0xFFFF; }
void* CP_GetContextExtra(void) { return Current() != nullptr ? Current()->extra : nullptr; }

bool CP_GetContextOwnerWords(uint32_t* owner1, uint32_t* owner2) {
    const CP_ChannelContext* cur = Current();
    if (cur == nullptr) return false;
    *owner1 = cur->owner1;
    *owner2 = cur->owner2;
    return true;
}

uint16_t CP_GetContextSystemType(void) {
    // 7 is the answer when no context is current.
    return Current() != nullptr ? DB_GetLinkedKind(Current()->channel) : 7;
}

uint32_t CP_IsContextChannelDataType(void) {
    // The callback is consulted only for a channel whose linked kind is 6.
    if (Current() == nullptr || DB_GetLinkedKind(Current()->channel) != 6) return 0;
    return PERS_InvokeCallback1C(0, 1, 0) ? 1 : 0;
}

void* CP_GetQueuedContextExtra(void) { return QueueHead() != nullptr ? QueueHead()->extra : nullptr; }
uint16_t CP_GetQueuedContextChannel(void) { return QueueHead() != nullptr ? QueueHead()->channel : 0xFFFF; }

bool CP_IsQueuedHeadSameAsCurrent(void) {
    const CP_ChannelContext* cur = Current();
    const CP_ChannelContext* head = QueueHead();
    return cur != nullptr && head != nullptr && head->type == cur->type && head->channel == cur->channel;
}

uint32_t CP_AskContext(void) { return CP_AskCurrentContext(0, nullptr); }

// The owner's answer 0 asks to be ended now, as from the pre-emption check.
bool CP_NotifyBusyContext(void) {
    if (Current() == nullptr || !CP_IsBusyContextType(Current()->type)) return false;
    // Any other answer leaves the context running, yet the result is still true: it says that a
    // busy context was current, not that it ended.
    if (CP_AskCurrentContext(0, nullptr) == 0) CP_EndContext(CP_END_PREEMPTED);
    return true;
}

bool CP_CancelBusyContexts(void) {
    // The queue is cleared first, so none of the busy entries can follow the current context once
    // it ends. Both steps are stored separately so that the second runs even when the first found
    // something.
    const bool removed = CP_QueueRemoveMatching(0, IsBusy) != 0;
    const bool current = CP_NotifyBusyContext();
    return removed || current;
}

bool CP_HasQueuedBusyContext(void) { return CP_QueueFindFirst(0, IsBusy) != 0; }

bool CP_ContextIsBusy(void) {
    const bool current = Current() != nullptr && CP_IsBusyContextType(Current()->type);
    // The owner is not asked through interrupt_query here, but its end filter can still refuse.
    // The result was taken beforehand, because the end may already have freed the record.
    if (current) CP_EndContext(CP_END_PREEMPTED);
    return current || CP_HasQueuedBusyContext();
}

bool CP_RemoveClearableContexts(void) { return CP_QueueRemoveMatching(0, IsClearable) != 0; }

bool CP_ContextChannelQuery(uint16_t* channel) {
    *channel = 0xFFFF;
    bool answered = false;
    // Goes from the tail to the head, so the entry that would run last is asked first, and the
    // current context only if no queued one answers. The first non-zero answer stops the search
    // even if it left the channel at 0xFFFF, which then gives false.
    for (uint32_t i = g_count; i > 0 && !answered; --i) {
        const CP_ChannelContext* q = g_queue[i - 1];
        answered = q->callbacks.channel_query != nullptr && q->callbacks.channel_query(q->extra, channel) != 0;
    }
    const CP_ChannelContext* cur = Current();
    if (!answered && cur != nullptr && cur->callbacks.channel_query != nullptr) {
        cur->callbacks.channel_query(cur->extra, channel);
    }
    return *channel != 0xFFFF;
}

CP_ChannelContext* CP_CurrentContext(void) { return Current(); }

uint32_t CP_ContextDepth(void) {
    uint32_t n = 0;
    // Counts filled slots because g_top cannot tell an empty stack from one context.
    for (const CP_ChannelContext* c : g_stack) n += c != nullptr ? 1 : 0;
    return n;
}

uint32_t CP_QueuedContextCount(void) { return g_count; }

void CP_ResetContexts(void) {
    for (CP_ChannelContext*& c : g_stack) {
        if (c != nullptr) {
            // Neither ended nor dropped is called, so owners are not told that their contexts are
            // gone.
            ReleaseExtra(c->callbacks, c->extra);
            OS_Free(c);
        }
        c = nullptr;
    }
    for (uint32_t i = 0; i < g_count; ++i) {
        ReleaseExtra(g_queue[i]->callbacks, g_queue[i]->extra);
        OS_Free(g_queue[i]);
        g_queue[i] = nullptr;
    }
    g_count = 0;
    g_top = 0;
    // The next CP_StartContext installs the channel provider again.
    g_provider_installed = 0;
}

void CP_ForgetContextsForTest(void) {
    // Not even the release slots are called: the old pointers must not be followed.
    for (CP_ChannelContext*& c : g_stack) c = nullptr;
    for (CP_ChannelContext*& c : g_queue) c = nullptr;
    g_count = 0;
    g_top = 0;
    g_provider_installed = 0;
}

}  // extern "C"
