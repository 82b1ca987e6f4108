// Location zone actions, the request queue and the radio-event filter.
// "PERS task".
#include "location/zones/loc_actions.h"

#include <cstring>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_current_channel.h"
#include "pers/pers_startup.h"
#include "storage/db_accessors.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kErrQueueMissing = 61;
constexpr uint32_t kErrQueueKind = 0x11A;
constexpr uint32_t kErrCallKind = 0x11F;

constexpr uint32_t kQueueGrowth = 2;
constexpr uint16_t kNoZone = 0xFFFF;
constexpr uint16_t kNoDestination = 0xFFFE;
constexpr uint32_t kDirectoryList = 49;

// Outcomes of a call request.
constexpr uint32_t kSetUp = 1;
constexpr uint32_t kCompleted = 2;
constexpr uint32_t kFailed = 3;
constexpr uint32_t kAborted = 4;

// Call-request states.
constexpr uint32_t kIdle = 0;
// A request goes from kIdle to kSent when posted and to kInCall once set up. A failure with
// lifetime left leads to kRetrying, and the timer brings it back to kIdle; the other endings go
// straight to kIdle.
constexpr uint32_t kSent = 1;
constexpr uint32_t kInCall = 2;
constexpr uint32_t kRetrying = 3;

// Levels of action codes 6 and 7 by value 0..5.
constexpr uint32_t kNamedLevels[6] = {13, 14, 15, 16, 48, 49};
constexpr uint32_t kMaxLevel = 65;
// Pair codes of a code-16 list by value 0..4.
constexpr uint32_t kPairCodes[5] = {1, 2, 4, 3, 6};

// Messages the filter reads.
constexpr uint16_t kMsgRadioEvent = 0x1C0F;
constexpr uint16_t kMsgCallRecord = 0x1C13;
constexpr uint16_t kMsg1C14 = 0x1C14;
constexpr uint16_t kMsgValues = 0x1C17;
constexpr uint16_t kMsg1C1C = 0x1C1C;
constexpr uint16_t kMsg1C1D = 0x1C1D;
constexpr uint16_t kMsgEndReason = 0x1C3D;
constexpr uint16_t kMsgResult = 0x1C48;
constexpr uint16_t kMsgDisplay3 = 0x1C86;

// One queued action. The lifetime counts from start, which means something only once started is
// set; the coordinates stay zero when the caller gave none.
struct Request {
    uint32_t kind;
    // Value in the upper 16 bits, zone in the lower 16, as LOC_ValueWord packs them.
    uint32_t valueWord;
    LOC_CoordinateRecord longitude;
    LOC_CoordinateRecord latitude;
    uint64_t start;
    uint32_t lifetime;
    uint8_t started;
    uint8_t sequence;
};

// Everything the actions, queue and filter share. Records enter through LOC_Enqueue, and
// LOC_ProcessQueue works on the head alone: it finishes it at once or leaves it in place, marked
// started, until an outcome, a completion or its lifetime lets it go. For calls,
// LOC_FilterPersMessage turns incoming messages into outcomes, and RequestOutcome moves callState
// and resumes the queue. The state has no lock, so callbacks from timers or other tasks are posted
// to the "PERS task" before they touch it.
struct State {
    Request* queue;
    uint32_t count;
    uint32_t capacity;
    uint8_t sequence;
    // While this is not kIdle, a call record at the head holds back everything queued behind it.
    uint32_t callState;
    OS_Timer* retryTimer;
    uint8_t filterEnabled;
    // Kept apart from filterEnabled, which message 0x1C86 can switch on later; CallDestination
    // goes on giving kNoDestination while this is set.
    uint8_t filterDisable;
    uint8_t linkedKind;
    LOC_Action lastCode16[LOC_CODE16_MAX];
    uint32_t lastCode16Count;
    uint8_t code16Outstanding;
    uint8_t flagsEnabled;
    uint8_t flagA;
    uint8_t flagB;
    // Borrowed from the caller of LOC_SetDefaults, not copied.
    const LOC_Action* defaults;
    uint32_t defaultCount;
    LOC_LevelConsumer* consumer;
};

void ResetCode16(State& s) {
    std::memset(s.lastCode16, 0, sizeof s.lastCode16);
    s.lastCode16[0] = LOC_Action{16, 0, kNoZone};
    s.lastCode16Count = 1;
    s.code16Outstanding = 0;
}

// The list queued last starts as the single entry {16, 0, no zone}.
State Initial() {
    State s{};
    ResetCode16(s);
    return s;
}
State g = Initial();

uint16_t ValueOf(uint32_t word) { return static_cast<uint16_t>(word >> 16); }
uint16_t ZoneOf(uint32_t word) { return static_cast<uint16_t>(word); }

// The node address block at bytes 8..11.
void Address(uint8_t* m, uint8_t dn, uint8_t ds, uint8_t sn, uint8_t ss) {
    m[8] = dn;
    m[9] = ds;
    m[10] = sn;
    m[11] = ss;
}

// Zeroes the whole block first, so fields a caller does not set go out as 0.
OS_Message* NewHeapMessage(uint32_t bytes, uint16_t number) {
    auto* p = static_cast<uint8_t*>(OS_Malloc(bytes));
    std::memset(p, 0, bytes);
    auto* msg = reinterpret_cast<OS_Message*>(p);
    *msg = OS_Message{static_cast<uint16_t>(bytes), number, OS_MSG_KIND_HEAP_BUILT};
    return msg;
}

// Writes the header over the start of the buffer as the last step, so callers fill only the bytes
// from 8 on. They pass local arrays here, unlike the heap blocks from NewHeapMessage.
void PostCopy(uint8_t* m, uint32_t bytes, uint16_t number) {
    auto* msg = reinterpret_cast<OS_Message*>(m);
    *msg = OS_Message{static_cast<uint16_t>(bytes), number, OS_MSG_KIND_QUEUED};
    OS_PostMessage(OS_TASK_PERS, msg);
}

// Without a consumer the request is dropped, not kept for later. The record lives on this stack
// frame, so a consumer must not hold on to the pointer.
void Level(uint32_t level, uint8_t flag) {
    if (g.consumer == nullptr) return;
    const LOC_LevelRequest r{level, flag};
    g.consumer(&r);
}

void PostNotice() {
    OS_Message* msg = NewHeapMessage(LOC_NOTICE_BYTES, LOC_MSG_NOTICE);
    auto* m = reinterpret_cast<uint8_t*>(msg);
    Address(m, 4, 2, 4, 2);
    be::Put32(m + 12, 18);
    be::Put32(m + 16, 1);
    OS_ForwardMessage(OS_TASK_PERS, LOC_MSG_NOTICE, msg);
}

void PostMode(uint8_t on) {
    uint8_t m[LOC_MODE_BYTES] = {};
    Address(m, 4, 2, 4, 2);
    m[12] = on;
    PostCopy(m, sizeof m, LOC_MSG_MODE);
}

// ---- the queue

bool Expired(const Request& r) {
    // A record that was never started cannot expire. The limit itself still counts as alive: with
    // a lifetime of 10000 ms, an age of 10000 passes and 10001 is expired.
    return r.started != 0 && static_cast<uint32_t>(OS_GetTimeMs() - r.start) > r.lifetime;
}

void MarkStarted(Request& r) {
    r.started = 1;
    r.start = OS_GetTimeMs();
}

// Closes the gap by shifting the later records down one place, so i must be below count.
// References into the queue then show the next record, and a loop that removes must look at the
// same index again.
void RemoveAt(uint32_t i) {
    std::memmove(&g.queue[i], &g.queue[i + 1], (g.count - i - 1) * sizeof(Request));
    g.count--;
}

// Picks the destination from the applied selection. Kind 3 gives its first value directly, and
// kind 4 resolves that value through the database. An empty selection, another kind or a failed
// lookup falls back to the current channel.
uint16_t CallDestination() {
    if (g.filterDisable != 0) return kNoDestination;
    const uint16_t current = CP_GetCurrentChannel();
    const LOC_Selection applied = LOC_GetAppliedSelection();
    if (applied.count == 0) return current;
    if (applied.kind == 3) return applied.values[0];
    if (applied.kind == 4) {
        uint16_t entry = 0xFFFF;
        if (!DB_ResolveListEntry(applied.values[0], &entry)) return current;
        CP_ChannelInfo info{};
        // When the resolved entry is the channel already in use, the answer is the current
        // channel's own number from CP_GetCurrentChannel.
        if (CP_GetChannelInfo(&info) && info.channel == entry) return current;
        return entry;
    }
    return current;
}

void PostCallRequest(uint16_t value, uint16_t destination, uint8_t linkedKind) {
    OS_Message* msg = NewHeapMessage(LOC_CALL_REQUEST_BYTES, LOC_MSG_CALL_REQUEST);
    auto* m = reinterpret_cast<uint8_t*>(msg);
    const uint8_t node = OS_GetLocalNodeId();
    Address(m, node, LOC_REPLY_SUB_ADDRESS, node, OS_GetLocalSubAddress());
    be::Put32(m + 16, kDirectoryList);
    be::Put16(m + 20, value);
    uint32_t mode = 0;
    // Word 24 stays 0 outside conventional mode; within it, linked kinds 5 and 6 give 2 and the
    // others 1.
    if (PERS_IsConventionalMode()) mode = linkedKind == 5 || linkedKind == 6 ? 2 : 1;
    be::Put32(m + 24, mode);
    be::Put16(m + 28, destination);
    be::Put32(m + 32, 1);
    m[36] = 1;
    OS_ForwardMessage(OS_TASK_PERS, LOC_MSG_CALL_REQUEST, msg);
}

void SendCallRequest(const Request& head) {
    // Allows one call at a time, and none while the filter is off. LOC_ProcessQueue marks the
    // record started even when nothing was sent, so its lifetime runs while it waits.
    if (g.callState != kIdle || g.filterEnabled == 0) return;
    switch (head.kind) {
        case 13: {
            const uint16_t destination = CallDestination();
            const uint8_t kind = DB_GetLinkedKind(destination);
            PostCallRequest(ValueOf(head.valueWord), destination, kind);
            // Remembered because the filter later reads a 0x1C17 with word 12 equal to 0 as a
            // completion only for linked kind 1.
            g.linkedKind = kind;
            g.callState = kSent;
            break;
        }
        case 14: case 15: break;  // nothing is sent; the record runs out its lifetime
        default: SYSERR_Report(kErrCallKind, SYSERR_HERE(), head.kind, 0); break;
    }
}

// Clearing the flag is what lets LOC_ProcessQueue drop the started list at the head and go on to
// the next record.
void Code16Done(void*) {
    g.code16Outstanding = 0;
    LOC_ProcessQueue();
}

// The completion 0x143A carries: its receiver may call it from any task.
void Code16Completion() { OS_PostCall(OS_TASK_PERS, Code16Done); }

// Merges the queued kind-16 records into one message, pair p at bytes 12 + 8p (code) and 16 + 8p
// (zone). A code is listed once, with the zone of its first record: values 2, 2, 0 in zones 10,
// 11, 12 give the pairs (4, 10) and (1, 12).
void SendCode16List() {
    uint8_t m[LOC_CODE16_BYTES] = {};
    const uint8_t node = OS_GetLocalNodeId();
    Address(m, node, LOC_REPLY_SUB_ADDRESS, node, LOC_REPLY_SUB_ADDRESS);
    uint32_t pairs = 0;
    uint32_t gathered = 0;
    uint32_t codes[LOC_CODE16_PAIRS] = {};
    for (uint32_t i = 0; i < g.count && gathered < LOC_CODE16_MAX; ++i) {
        if (g.queue[i].kind != 16) continue;
        gathered++;
        const uint16_t value = ValueOf(g.queue[i].valueWord);
        const uint32_t code = value < 5 ? kPairCodes[value] : 0;
        // Values of 5 and above have no code and are left out, though they still count towards
        // gathered. If no pair remains, the message is still sent with a count of 0, and its
        // completion releases the records.
        if (code == 0 || pairs == LOC_CODE16_PAIRS) continue;
        bool present = false;
        for (uint32_t p = 0; p < pairs; ++p) present = present || codes[p] == code;
        if (present) continue;
        codes[pairs] = code;
        be::Put32(m + 12 + 8 * pairs, code);
        be::Put32(m + 16 + 8 * pairs, ZoneOf(g.queue[i].valueWord));
        pairs++;
    }
    be::Put16(m + 92, static_cast<uint16_t>(pairs));
    be::Put32(m + 96, OS_FnToU32(&Code16Completion));
    // Set before the post, so the completion cannot clear the flag ahead of it being set.
    g.code16Outstanding = 1;
    PostCopy(m, sizeof m, LOC_MSG_CODE16_LIST);
}

// Builds the selection of the head's kind from every queued record of it.
bool ApplySelectionAtHead() {
    const Request& head = g.queue[0];
    LOC_Selection s{};
    // The coordinates come from the head alone; the other records of its kind add only their
    // values.
    s.longitude = head.longitude;
    s.latitude = head.latitude;
    s.kind = head.kind;
    for (uint32_t i = 0; i < g.count && s.count < LOC_MAX_SELECTION; ++i) {
        if (g.queue[i].kind == head.kind) s.values[s.count++] = ValueOf(g.queue[i].valueWord);
    }
    return LOC_ApplySelection(&s, false);
}

void DropAndIdle() {
    LOC_DropHead();
    g.callState = kIdle;
}

void StopRetry() {
    if (g.retryTimer != nullptr) OS_TimerStop(g.retryTimer);
}

// Applies an outcome to the call at the head. If the message was not consumed, the outcome is not
// taken as this request's: callState stays as it is, and outcomes 2 to 4 merely give the queue
// another run.
void RequestOutcome(uint32_t outcome, bool consumed) {
    if (!consumed) {
        if (outcome >= kCompleted && outcome <= kAborted) LOC_ProcessQueue();
        return;
    }
    switch (outcome) {
        case kSetUp:
            if (g.callState == kSent) g.callState = kInCall;
            break;
        case kCompleted:
            DropAndIdle();
            LOC_ProcessQueue();
            break;
        case kFailed: {
            // A failure counts only while a request is out. In kRetrying a second one would
            // restart the timer, and in kIdle it would drop a head that was never sent.
            if (g.callState != kSent && g.callState != kInCall) break;
            StopRetry();
            const uint32_t window = LOC_GetRetryWindowMs();
            bool room = false;
            if (g.count > 0) {
                const Request& head = g.queue[0];
                const uint64_t since = head.started != 0 ? OS_GetTimeMs() - head.start : 0;
                // Retries only if the wait would end before the lifetime does. With a window of
                // 5000 ms and a lifetime of 10000, a failure at 3000 retries (8000 is less than
                // 10000), while one at 5000 drops the record.
                room = window + since < head.lifetime;
            }
            if (room) {
                g.callState = kRetrying;
                if (g.retryTimer != nullptr) OS_TimerStart(g.retryTimer, window);
            } else {
                DropAndIdle();
                LOC_ProcessQueue();
            }
            break;
        }
        case kAborted:
            StopRetry();
            DropAndIdle();
            LOC_ProcessQueue();
            break;
        default: break;
    }
}

// Goes back to kIdle first, because LOC_ProcessQueue returns at once for a call record in another
// state. In kSent or kInCall a late expiry is ignored, so it cannot disturb a request already
// running.
void RetryInPers(void*) {
    if (g.callState == kIdle) {
        LOC_ProcessQueue();
    } else if (g.callState == kRetrying) {
        g.callState = kIdle;
        LOC_ProcessQueue();
    }
}

// Timer callback: it only hands the work over to the "PERS task", which owns the queue.
void RetryExpired() { OS_PostCall(OS_TASK_PERS, RetryInPers); }

// ---- the filter's reads

const uint8_t* Bytes(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }
// A field that does not fit within the message length reads as 0, so short messages end in the
// zero cases of the filter rather than reading past their end.
uint32_t Word(const OS_Message* msg, uint32_t at) {
    return at + 4 <= msg->length ? be::Get32(Bytes(msg) + at) : 0;
}
uint8_t Byte(const OS_Message* msg, uint32_t at) { return at < msg->length ? Bytes(msg)[at] : 0; }

// Outcome of a 0x1C3D end reason 3..33.
constexpr uint8_t kEndReasons[31] = {2, 2, 2, 2, 2, 2, 2, 3, 1, 3, 0, 2, 3, 0, 3, 2, 2,
                                     4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 4};

// Maps words 12 and 16 of a radio event to an outcome, 0 meaning no effect. Kind 1 with sub 5 is
// no outcome; it sets *process, which asks the caller to run the queue.
uint32_t RadioEventOutcome(const OS_Message* msg, bool* process) {
    const uint32_t kind = Word(msg, 12);
    const uint32_t sub = Word(msg, 16);
    if (kind == 1) {
        if (sub == 7 || sub == 8 || sub == 29) return kCompleted;
        if (sub == 5) {
            *process = true;
            return 0;
        }
        if (sub == 25 || sub == 26) return kFailed;
        return 0;
    }
    if (kind == 3) return kSetUp;
    if (kind == 6 || kind == 7) {
        // Sub 0 is ignored while the request is only sent, since the call has not been set up yet;
        // in any other state it aborts.
        if (sub == 0) return g.callState == kSent ? 0 : kAborted;
        if (sub == 23) return kAborted;
        return kFailed;
    }
    return 0;
}

// Word 12 selects the reading: for 1, word 16 gives the stage and word 20 matters only at stage 5;
// otherwise word 20 decides alone. For example 1, 5, 2 is kAborted and 1, 5, 4 is kFailed.
uint32_t ResultOutcome(const OS_Message* msg) {
    const uint32_t w12 = Word(msg, 12);
    const uint32_t w16 = Word(msg, 16);
    const uint32_t w20 = Word(msg, 20);
    if (w12 == 1) {
        if (w16 == 1) return kSetUp;
        if (w16 == 3 || w16 == 4) return kCompleted;
        if (w16 == 5) {
            if (w20 == 1 || (w20 >= 4 && w20 <= 10)) return kFailed;
            if (w20 == 2 || w20 == 3) return kAborted;
        }
        return 0;
    }
    if (w20 == 3) return kAborted;
    if (w20 == 4) return kFailed;
    if (w20 == 2 && g.callState == kSent) return kAborted;
    return 0;
}

}  // namespace

extern "C" {

// Value 5 in zone 3 gives 0x00050003; ValueOf and ZoneOf take it apart again.
uint32_t LOC_ValueWord(uint16_t value, uint16_t zone) { return uint32_t{value} << 16 | zone; }

// ---- immediate actions

void LOC_RunActions(const LOC_Action* actions, uint32_t count, const LOC_CoordinateRecord*,
                    const LOC_CoordinateRecord*) {
    // Carries out the codes that need no queue and skips the rest without a report, so a mixed
    // list can be passed here and to LOC_QueueCallRequests, which picks out 13 to 15.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t value = actions[i].value;
        switch (actions[i].code) {
            // Codes 6 and 7 go through the table, so value 4 means level 48; codes 8 and 9 take
            // the value as the level itself, 1 to 65. The flag is 1 for 6 and 8, 0 for 7 and 9.
            case 6: if (value <= 5) Level(kNamedLevels[value], 1); break;
            case 7: if (value <= 5) Level(kNamedLevels[value], 0); break;
            case 8: if (value != 0 && value <= kMaxLevel) Level(value, 1); break;
            case 9: if (value != 0 && value <= kMaxLevel) Level(value, 0); break;
            case 10: PostNotice(); break;
            case 11: PostMode(1); break;
            case 12: PostMode(0); break;
            case 19: LOC_SetFlagB(); break;
            case 20: LOC_ClearFlagB(); break;
            default: break;
        }
    }
}

void LOC_QueueCallRequests(const LOC_Action* actions, uint32_t count, const LOC_CoordinateRecord* longitude,
                           const LOC_CoordinateRecord* latitude) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t code = actions[i].code;
        if (code < 13 || code > 15) continue;
        LOC_Enqueue(code, LOC_ValueWord(actions[i].value, actions[i].zone), LOC_GetRequestLifetimeMs(), longitude,
                    latitude);
    }
    // Run once after the loop, so the whole list is queued in order before the first request goes
    // out.
    LOC_ProcessQueue();
}

void LOC_QueueCode16List(const LOC_Action* entries, uint32_t count, const LOC_CoordinateRecord* longitude,
                         const LOC_CoordinateRecord* latitude) {
    if (count > LOC_CODE16_MAX) count = LOC_CODE16_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        // Lifetime 0 is enough because kind 16 is released by its completion and never checked for
        // expiry. Queuing all entries before the queue runs lets SendCode16List gather them into
        // one message.
        LOC_Enqueue(16, LOC_ValueWord(entries[i].value, entries[i].zone), 0, longitude, latitude);
    }
    // Remembers the list as given, cut to LOC_CODE16_MAX, even where LOC_Enqueue skipped a
    // repeated entry.
    std::memset(g.lastCode16, 0, sizeof g.lastCode16);
    std::memcpy(g.lastCode16, entries, count * sizeof(LOC_Action));
    g.lastCode16Count = count;
    LOC_ProcessQueue();
}

// ---- the queue

void LOC_CreateQueue(void) {
    // A second call keeps the existing queue and its records.
    if (g.queue != nullptr) return;
    g.queue = static_cast<Request*>(OS_Malloc(kQueueGrowth * sizeof(Request)));
    g.capacity = kQueueGrowth;
    g.count = 0;
}

void LOC_DestroyQueue(void) {
    if (g.queue == nullptr) {
        SYSERR_Report(kErrQueueMissing, SYSERR_HERE(), 0, 0);
        return;
    }
    OS_Free(g.queue);
    g.queue = nullptr;
    g.count = 0;
    g.capacity = 0;
}

// Appends a record and does not start it; callers run LOC_ProcessQueue afterwards. The queue must
// exist, otherwise this is a fatal stop. Growing moves the array, so references into the queue do
// not survive this call.
void LOC_Enqueue(uint32_t kind, uint32_t valueWord, uint32_t lifetimeMs, const LOC_CoordinateRecord* longitude,
                 const LOC_CoordinateRecord* latitude) {
    if (g.queue == nullptr) SYSERR_Fatal(kErrQueueMissing, kind, SYSERR_HERE());
    const bool callRequest = kind >= 13 && kind <= 15;
    // Only the last record is compared: A, A becomes A, but A, B, A stays as three. The record
    // already queued keeps its coordinates. Call requests are exempt, so equal ones each get their
    // own call.
    if (!callRequest && g.count > 0) {
        const Request& last = g.queue[g.count - 1];
        if (last.kind == kind && last.valueWord == valueWord) return;
    }
    // Tested before the append, so the length can reach LOC_QUEUE_MAX + 1; from then on each new
    // record replaces the last one, and the head being worked on stays.
    if (g.count > LOC_QUEUE_MAX) g.count--;  // the newest goes
    if (g.count == g.capacity) {
        auto* grown = static_cast<Request*>(OS_Malloc((g.capacity + kQueueGrowth) * sizeof(Request)));
        std::memcpy(grown, g.queue, g.count * sizeof(Request));
        OS_Free(g.queue);
        g.queue = grown;
        g.capacity += kQueueGrowth;
    }
    Request& r = g.queue[g.count++];
    r = Request{};
    r.kind = kind;
    r.valueWord = valueWord;
    if (longitude != nullptr) r.longitude = *longitude;
    if (latitude != nullptr) r.latitude = *latitude;
    r.lifetime = lifetimeMs;
    r.sequence = g.sequence++;
}

// Removes the head and, for kinds 1 to 5 and 16, every other record of that kind, because one
// selection or list was built from them together. Kinds 2, 13, 2 thus leave only 13; a call
// request goes alone.
void LOC_DropHead(void) {
    if (g.queue == nullptr || g.count == 0) return;
    const uint32_t kind = g.queue[0].kind;
    RemoveAt(0);
    if (kind != 16 && (kind < 1 || kind > 5)) return;
    for (uint32_t i = 0; i < g.count;) {
        if (g.queue[i].kind == kind) {
            RemoveAt(i);
        } else {
            ++i;
        }
    }
}

// Works through the queue until it is empty or the head has to wait. Each pass either returns or
// removes the head, so the loop ends. It is called again after each event that may free the head:
// an outcome, a completion, a retry or new records.
void LOC_ProcessQueue(void) {
    while (g.queue != nullptr && g.count > 0) {
        Request& head = g.queue[0];
        const uint32_t kind = head.kind;
        if (kind >= 13 && kind <= 15) {
            // A request in progress is not checked for expiry here; its outcome or the retry
            // decides.
            if (g.callState != kIdle) return;
            if (Expired(head)) {
                LOC_DropHead();
                continue;
            }
            SendCallRequest(head);
            if (head.started == 0) MarkStarted(head);
            return;
        }
        if (kind == LOC_KIND_ZONE_ENTERED || kind == LOC_KIND_ZONE_LEFT) {
            // Copied because LOC_DropHead shifts the next record into the slot that head refers
            // to.
            const Request r = head;
            LOC_DropHead();
            if (kind == LOC_KIND_ZONE_ENTERED) {
                LOC_RecordZoneEntered(ZoneOf(r.valueWord), &r.longitude, &r.latitude);
            } else {
                LOC_RecordZoneLeft(ZoneOf(r.valueWord), &r.longitude, &r.latitude);
            }
            continue;
        }
        if (kind == 16) {
            if (head.started != 0) {
                // Started with the flag still set means the completion has not arrived, so the
                // queue waits; once it is clear, the list is done.
                if (g.code16Outstanding != 0) return;
                LOC_DropHead();
                continue;
            }
            MarkStarted(head);
            SendCode16List();
            return;
        }
        if (kind >= 1 && kind <= 5) {
            if (head.started != 0) {
                // A selection that took effect holds the head for its lifetime, and later records
                // wait behind it. One that could not be applied is dropped at once below.
                if (!Expired(head)) return;
                LOC_DropHead();
                continue;
            }
            if (ApplySelectionAtHead()) {
                // Indexed afresh instead of through head, which would dangle if the array had been
                // regrown during the call.
                MarkStarted(g.queue[0]);
                return;
            }
            LOC_DropHead();
            continue;
        }
        // An unknown kind is reported and dropped; left at the head, it would block the queue for
        // good.
        SYSERR_Report(kErrQueueKind, SYSERR_HERE(), kind, 0);
        LOC_DropHead();
    }
}

// ---- radio-event filter

bool LOC_FilterPersMessage(const OS_Message* msg) {
    // Reads a message for its effect on the call request and returns whether it was consumed.
    // Normally that means byte 9 holds LOC_REPLY_SUB_ADDRESS; some numbers set their own rule. The
    // answer is fixed before RequestOutcome runs, because that changes the callState it may depend
    // on.
    if (msg == nullptr) return false;
    const bool toUs = msg->length > 9 && Bytes(msg)[9] == LOC_REPLY_SUB_ADDRESS;
    bool consumed = toUs;
    uint32_t outcome = 0;
    bool hasOutcome = true;
    switch (msg->number) {
        case kMsgRadioEvent: {
            bool process = false;
            // During a call, radio events count as consumed even when addressed elsewhere.
            consumed = toUs || g.callState == kInCall;
            outcome = RadioEventOutcome(msg, &process);
            if (process) {
                hasOutcome = false;
                LOC_ProcessQueue();
            }
            break;
        }
        case kMsgCallRecord: outcome = kSetUp; break;
        case kMsg1C14: case kMsg1C1C: hasOutcome = false; break;
        case kMsgValues:
            switch (Word(msg, 12)) {
                case 0: outcome = g.linkedKind == 1 ? kCompleted : 0; break;
                case 1: outcome = Word(msg, 16) == 11 ? kAborted : kFailed; break;
                case 2: outcome = kFailed; break;
                default: outcome = 0; break;
            }
            break;
        case kMsg1C1D:
            consumed = g.callState == kInCall;
            hasOutcome = false;
            break;
        case kMsgEndReason: {
            const uint32_t i = Word(msg, 16);
            // The table starts at reason 3, so reason 11 reads index 8 and gives kSetUp; reasons
            // outside 3 to 33 count as failed.
            outcome = i >= 3 && i <= 33 ? kEndReasons[i - 3] : kFailed;
            break;
        }
        case kMsgResult:
            if (!toUs) return false;
            outcome = ResultOutcome(msg);
            hasOutcome = outcome != 0;
            break;
        case kMsgDisplay3:
            // Only switches the filter and is never consumed. Turning it on runs the queue, since
            // a call request may have been held back; turning it off leaves a running request
            // alone.
            if (Byte(msg, 16) != 0) {
                const uint32_t w = Word(msg, 20);
                if ((w == 3 || w == 5) && g.filterEnabled == 0) {
                    g.filterEnabled = 1;
                    LOC_ProcessQueue();
                } else if (w == 4) {
                    g.filterEnabled = 0;
                }
            }
            return false;
        default:
            return false;
    }
    if (hasOutcome) RequestOutcome(outcome, consumed);
    return consumed;
}

// The argument works inversely to the name: nonzero turns the filter off, 0 turns it on. The retry
// timer is made on the first call and kept, and the queue is not run from here.
void LOC_SetFilterEnabled(uint8_t disable) {
    if (g.retryTimer == nullptr) g.retryTimer = OS_TimerCreate(RetryExpired);
    g.filterDisable = disable;
    g.filterEnabled = disable != 0 ? 0 : 1;
}

void LOC_StopFilter(void) {
    // Forgets the running request but leaves the queued records in place.
    g.callState = kIdle;
    if (g.retryTimer != nullptr) OS_TimerDelete(&g.retryTimer);
    g.filterEnabled = 0;
}

// ---- zone flags

void LOC_SendZoneFlags(void) {
    // While sending is disabled the flags are still recorded, and go out with the next change
    // after enabling.
    if (g.flagsEnabled == 0) return;
    uint8_t m[LOC_ZONE_FLAGS_BYTES] = {};
    Address(m, 4, 2, 0, 0);
    m[12] = g.flagA;
    m[13] = g.flagB;
    PostCopy(m, sizeof m, LOC_MSG_ZONE_FLAGS);
}

void LOC_SetPositionFlag(uint8_t valid) {
    g.flagA = valid != 0 ? 1 : 0;
    // Flag B cannot stay set without flag A, so losing the position clears both in one message.
    if (g.flagA == 0) g.flagB = 0;
    LOC_SendZoneFlags();
}

void LOC_SetFlagB(void) {
    g.flagB = 1;
    LOC_SendZoneFlags();
}

void LOC_ClearFlagB(void) {
    g.flagB = 0;
    LOC_SendZoneFlags();
}

// Clears silently: nothing is sent, and sending stays off until LOC_EnableZoneFlags.
void LOC_ClearZoneFlags(void) {
    g.flagsEnabled = 0;
    g.flagA = 0;
    g.flagB = 0;
}

void LOC_EnableZoneFlags(uint8_t enabled) { g.flagsEnabled = enabled != 0 ? 1 : 0; }

// ---- defaults

void LOC_SetDefaults(const LOC_Action* defaults, uint32_t count) {
    // Only the pointer is stored, so the array must stay valid until it is replaced or cleared. It
    // is set before the event is posted, so the receiver finds the new list.
    g.defaults = defaults;
    g.defaultCount = defaults != nullptr ? count : 0;
    OS_PostEvent(OS_TASK_PERS, LOC_EVT_DEFAULTS_CHANGED, 0);
}

void LOC_ClearDefaults(void) {
    g.defaults = nullptr;
    g.defaultCount = 0;
    // Also puts the remembered code-16 list back to its single starting entry and stops waiting
    // for a completion.
    ResetCode16(g);
    OS_PostEvent(OS_TASK_PERS, LOC_EVT_DEFAULTS_CHANGED, 0);
}

const LOC_Action* LOC_GetDefaults(uint32_t* count) {
    *count = g.defaultCount;
    return g.defaults;
}

const LOC_Action* LOC_GetLastCode16List(uint32_t* count) {
    *count = g.lastCode16Count;
    // Points at the live array, which the next queued list overwrites.
    return g.lastCode16;
}

void LOC_SetLevelConsumer(LOC_LevelConsumer* consumer) { g.consumer = consumer; }

// ---- tests

uint32_t LOC_QueueLengthForTest(void) { return g.count; }
uint32_t LOC_CallStateForTest(void) { return g.callState; }
void LOC_ActionsResetForTest(void) {
    // The queue and timer are released first, because the fresh state holds null pointers and
    // would lose them.
    if (g.queue != nullptr) OS_Free(g.queue);
    if (g.retryTimer != nullptr) OS_TimerDelete(&g.retryTimer);
    g = Initial();
}
}
