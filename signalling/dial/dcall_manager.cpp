// The DTMF call manager: four call records on a free list and an active
// list, the party registry, the type-33 channel contexts of the calls and
// the transactions they run.
//
// A call's context extra block points back at the call; when the call is
// freed, or starts another context, the older block is detached (its call
// pointer cleared), so a context that outlives its call neither reports nor
// touches a record that may already serve another call.
#include "signalling/dial/dcall_manager.h"

#include <cstring>

#include "callproc/context/cp_context.h"
#include "callproc/core/cp_channel_requests.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_services.h"
#include "pers/pers_host.h"
#include "signalling/dial/dcall_runner.h"
#include "storage/db_accessors.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Zero marks a free party slot, so a call whose key is 0 is not counted as a registered party.
constexpr uint32_t kNoKey = 0;
constexpr uint16_t kNoEntry = 0xFFFF;

// A record sits on exactly one of the two lists. DCALL_Start moves it from free_list to active,
// and FreeRecord moves it back once the call is over.
struct State {
    DCALL_Record records[DCALL_RECORDS];
    // Indexed by a record's position in records. Only the latest block is kept here, and an entry
    // is cleared by Detach or by ReleaseExtra, whichever comes first.
    DCALL_ContextExtra* contexts[DCALL_RECORDS];  // the latest context block of each record
    DCALL_Record* free_list;
    // Holds each record in use whatever its state, including idle ones that still wait for their
    // context to start.
    DCALL_Record* active;
    DCALL_Party parties[DCALL_PARTIES];
    // The activity last announced by DCALL_UpdateActive, kept so that notices normally go out on a
    // change only.
    bool active_state;
    bool initialised;
};
State g{};
DCALL_NoticeFn* g_notice = nullptr;

// Pointer subtraction gives the position, so r must point into g.records; the probe record of
// DCALL_Start must not come here.
uint32_t Index(const DCALL_Record* r) { return static_cast<uint32_t>(r - g.records); }

void Notice(uint32_t what, uint32_t a, uint32_t b) {
    if (g_notice != nullptr) g_notice(what, a, b);
}

// The result lives on this stack frame, so a receiver that needs it later must copy it, as
// PostResult does. The tag is cut to its low byte: 0x0123 is reported as 0x23.
void Report(const DCALL_Record* r, uint32_t cls, uint32_t code) {
    if (r->resultFn == nullptr) return;
    const DCALL_Result res{cls, code, r->word1, r->word2, static_cast<uint8_t>(r->tag), r->flag};
    r->resultFn(&res);
}

// Compares addresses without reading through r, so a pointer that arrived late in a message can be
// tested before its record is touched.
bool IsActive(const DCALL_Record* r) {
    for (DCALL_Record* a = g.active; a != nullptr; a = a->next) {
        if (a == r) return true;
    }
    return false;
}

// Cuts the link in both directions, from block to call and from table to block. The block's memory
// is not freed here.
void Detach(DCALL_Record* r) {
    DCALL_ContextExtra*& ctx = g.contexts[Index(r)];
    if (ctx != nullptr) ctx->record = nullptr;
    ctx = nullptr;
}

// Takes the record off the active list, releases what it owns (the timer and the text copy) and
// wipes it. Callers must read key, result pair and hooks before this, since nothing of them
// survives.
void FreeRecord(DCALL_Record* r) {
    if (r == nullptr) {
        SYSERR_Report(DCALL_ERR_FREE_NULL, SYSERR_HERE(), 0, 0);
        return;
    }
    if (!IsActive(r)) {
        SYSERR_Report(DCALL_ERR_FREE_INACTIVE, SYSERR_HERE(), Index(r), r->state);
        return;
    }
    // Walking the address of each link removes the head and a middle record in the same way. The
    // loop has no end test because IsActive has just shown that r is on the list.
    DCALL_Record** link = &g.active;
    while (*link != r) link = &(*link)->next;
    *link = r->next;
    // Must come before the wipe below, which would lose the only pointer to the timer.
    if (r->timer != nullptr) OS_TimerDelete(&r->timer);
    OS_Free(r->text);  // the copy goes with the record: a later text call starts clean
    Detach(r);
    *r = DCALL_Record{};
    // The wipe leaves entry at 0, which would pass for a real entry, so the "no entry" mark is put
    // back.
    r->entry = kNoEntry;
    r->next = g.free_list;
    g.free_list = r;
}

// An idle call has no transaction whose completion could still arrive. Running calls stay until
// DCALL_OnComplete, and established ones until they are finished.
void FreeWhenIdle(DCALL_Record* r) {
    if (r->state == DCALL_IDLE && IsActive(r)) FreeRecord(r);
}

// ---- the party registry

void Register(uint32_t key, uint16_t entry) {
    // A key already present keeps the entry it was first registered with; the new one is ignored.
    for (const DCALL_Party& p : g.parties) {
        if (p.key == key && key != kNoKey) {
            DCALL_UpdateActive(false);
            return;
        }
    }
    for (DCALL_Party& p : g.parties) {
        if (p.key == kNoKey) {
            p = DCALL_Party{key, entry};
            DCALL_UpdateActive(false);
            return;
        }
    }
    // Reached only when all four slots hold other keys. The completions that register a party call
    // KeepOnly afterwards, which brings the table back to one party.
    SYSERR_Fatal(key, entry, SYSERR_HERE());
}

void Unregister(uint32_t key) {
    bool found = false;
    for (DCALL_Party& p : g.parties) {
        if (p.key == key && key != kNoKey) {
            p = DCALL_Party{kNoKey, kNoEntry};
            found = true;
        }
    }
    // When the key was not registered the update is forced, so the listeners are told the activity
    // even though it has not changed. A set-up that fails with an empty registry thus still
    // announces "inactive".
    DCALL_UpdateActive(!found);
}

void KeepOnly(uint32_t key) {
    for (DCALL_Party& p : g.parties) {
        if (p.key != key) p = DCALL_Party{kNoKey, kNoEntry};
    }
    DCALL_UpdateActive(false);
}

// Ends every other established or running call: it hears (2, 7).
void EndOthers(DCALL_Record* keep) {
    DCALL_Record* r = g.active;
    while (r != nullptr) {
        // DCALL_Finish frees r and relinks it into the free list, so the successor must be read
        // first.
        DCALL_Record* next = r->next;
        if (r != keep) {
            // The pair is only stored here; DCALL_Finish is what reports it.
            r->resultClass = 2;
            r->resultCode = 7;
            if (r->state == DCALL_ESTABLISHED) {
                DCALL_Finish(r);
            } else if (r->state != DCALL_IDLE) {
                r->endRequested = 1;
            }
        }
        r = next;
    }
}

// ---- transactions

void ProgressCall(void* payload) { DCALL_OnProgress(*static_cast<DCALL_Record**>(payload)); }
// The payload is the record pointer in native layout followed by the result as four big-endian
// bytes, as PostComplete packs it. The pointer is copied out bytewise, so the payload needs no
// particular alignment.
void CompleteCall(void* payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    DCALL_Record* r = nullptr;
    std::memcpy(&r, p, sizeof r);
    DCALL_OnComplete(r, be::Get32(p + sizeof r));
}

// Touches nothing in the record and only carries its pointer to the "PERS task", where
// DCALL_OnProgress checks that the call is still active. Posting also keeps a completion raised
// during DTR_Start from freeing the record while RunTransaction's callers still use it.
void PostProgress(void* client) {
    auto* p = static_cast<DCALL_Record**>(OS_AllocCallMsg(OS_TASK_PERS, ProgressCall, sizeof(DCALL_Record*)));
    *p = static_cast<DCALL_Record*>(client);
    OS_SendCallMsg(OS_TASK_PERS);
}
void PostComplete(void* client, uint32_t result) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_PERS, CompleteCall, sizeof(DCALL_Record*) + 4));
    DCALL_Record* r = static_cast<DCALL_Record*>(client);
    std::memcpy(p, &r, sizeof r);
    be::Put32(p + sizeof r, result);
    OS_SendCallMsg(OS_TASK_PERS);
}
constexpr DTR_ClientOps kClientOps = {PostProgress, PostComplete};

// Single digits under paced control go to the data services directly;
// their callbacks carry the call's record.
DCALL_Record* RecordOf(uint32_t client) { return OS_U32ToPtr<DCALL_Record>(client); }
void DirectStarted(uint32_t client) { PostProgress(RecordOf(client)); }
void DirectFailed(uint32_t client, uint32_t word) {
    // These two words mean a refusal, as they do in the runner; any other word is a failure. The
    // difference matters to DCALL_OnComplete: a refused set-up goes on to a clear-down, while a
    // failed one ends the call.
    PostComplete(RecordOf(client), word == 0x800 || word == 0x80000 ? DTR_RESULT_REFUSED : DTR_RESULT_FAILED);
}
void DirectDone(uint32_t client) { PostComplete(RecordOf(client), DTR_RESULT_COMPLETED); }
void DirectCancelled(uint32_t client) { PostComplete(RecordOf(client), DTR_RESULT_FAILED); }
void DirectNothing(uint32_t) {}
constexpr RDS_DtmfCallbacks kDirect = {DirectStarted, DirectFailed, DirectDone, DirectCancelled, DirectNothing};

// Starts one transaction by one of two routes: digits straight to the data services, everything
// else through the runner. Both report back through PostProgress and PostComplete.
void RunTransaction(DCALL_Record* r, uint32_t state, uint32_t type) {
    // Set before the start, because DCALL_OnComplete chooses its reaction by this state.
    r->state = state;
    if (r->kind == DCALL_KIND_DIGITS) {
        // Big-endian kind at byte 0, type at 4 and key at 8, with the network flag in byte 16.
        // Bytes 12 to 15, where the runner puts a text pointer, stay zero.
        uint8_t record[RDS_DTMF_RECORD_BYTES] = {};
        be::Put32(record, r->kind);
        be::Put32(record + 4, type);
        be::Put32(record + 8, r->key);
        record[16] = CP_IsActiveNetworkId(r->entry) != 0 ? DTR_FLAG_ACTIVE_NETWORK : 0;
        const uint8_t h = RDS_StartDtmfTransaction(OS_PtrToU32(r), &kDirect, 0, record, DTR_REQUEST_VALUE,
                                                   RDS_IsServiceActive() ? 1 : 0);
        // Without a handle no callback will follow, so the refusal is posted here; otherwise the
        // call would stay in its running state and keep its record.
        if (h == RDS_NO_HANDLE) PostComplete(r, DTR_RESULT_REFUSED);
        return;
    }
    // The runner takes one transaction at a time. If it is busy it completes at once with
    // DTR_RESULT_FAILED, which reaches this call as a posted message.
    DTR_Start(type, r->key, r->kind, r->text, &kClientOps, r, r->entry);
}

void StartClearDown(DCALL_Record* r) { RunTransaction(r, DCALL_CLEARDOWN_RUNNING, DCALL_TYPE_CLEARDOWN); }

// The timer callback only posts the record to the "PERS task" and leaves the call's state alone.
void HoldExpired(uint32_t* arg) {
    struct {
        OS_Message header;
        uint32_t record;
    } m{};
    m.header = OS_Message{sizeof m, DCALL_MSG_HOLD_EXPIRED, OS_MSG_KIND_QUEUED};
    m.record = *arg;
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

// ---- result forwarding: a 20-byte record {class, code, word 1, word 2,
// tag, flag} handed to the "PERS task" as a call-message.

void SendResult(const uint8_t* p, bool b_variant) {
    // Both owner words are cut to their low byte here. The tag and flag in bytes 16 and 17 travel
    // along but are not read.
    PERS_SendMsg1C17(static_cast<uint8_t>(be::Get32(p + 8)), static_cast<uint8_t>(be::Get32(p + 12)), be::Get32(p),
                     be::Get32(p + 4), 2);
    if (b_variant) {
        Notice(DCALL_NOTICE_RADIO_EVENT_CLEARED, 0, 0);
        PERS_InvokeCallback1C(0, 1, 0);
    }
}
void SendResultA(void* payload) { SendResult(static_cast<const uint8_t*>(payload), false); }
void SendResultB(void* payload) { SendResult(static_cast<const uint8_t*>(payload), true); }

// Copies the fields into the message, so the caller's result may live on its stack.
void PostResult(const DCALL_Result* r, bool b_variant) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_PERS, b_variant ? SendResultB : SendResultA, 20));
    be::Put32(p, r->cls);
    be::Put32(p + 4, r->code);
    be::Put32(p + 8, r->word1);
    be::Put32(p + 12, r->word2);
    p[16] = r->tag;
    p[17] = r->flag;
    p[18] = p[19] = 0;
    OS_SendCallMsg(OS_TASK_PERS);
}

// Ends the call's own context when it is the current one (a context pushed
// on top of it belongs to another call).
void EndOwnContext(DCALL_Record* r, uint32_t reason) {
    DCALL_ContextExtra* x = g.contexts[Index(r)];
    if (x != nullptr && CP_GetContextExtra() == x) CP_EndContext(reason);
}

// ---- context blocks

// The call of a context block; null without a block or once detached.
DCALL_Record* CallOf(void* extra) {
    return extra != nullptr ? static_cast<DCALL_ContextExtra*>(extra)->record : nullptr;
}

uint32_t ReleaseExtra(void* extra) {
    auto* x = static_cast<DCALL_ContextExtra*>(extra);
    // An older block was detached and has no record, so its late release cannot clear the entry of
    // the newer block.
    if (x != nullptr && x->record != nullptr && g.contexts[Index(x->record)] == x) g.contexts[Index(x->record)] = nullptr;
    return 1;
}

constexpr CP_ContextCallbacks kContextCallbacks = {
    DCALL_OnContextStarted, DCALL_OnContextEnded, DCALL_EndFilter, DCALL_InterruptQuery,
    DCALL_OnContextDropped, ReleaseExtra,         nullptr,         nullptr,
};

// A call is identified by its key and both words. Entry, type and tag are not compared, so a later
// request with the same three values finds the existing call.
DCALL_Record* Find(uint32_t key, uint32_t word1, uint32_t word2) {
    for (DCALL_Record* r = g.active; r != nullptr; r = r->next) {
        if (r->key == key && r->word1 == word1 && r->word2 == word2) return r;
    }
    return nullptr;
}

}  // namespace

extern "C" {

void DCALL_Init(void) {
    g = State{};
    for (DCALL_Party& p : g.parties) p = DCALL_Party{kNoKey, kNoEntry};
    // Pushing from the last index down leaves record 0 at the head, so records are first handed
    // out in the order 0, 1, 2, 3.
    for (uint32_t i = DCALL_RECORDS; i-- > 0;) {
        g.records[i].entry = kNoEntry;
        g.records[i].next = g.free_list;
        g.free_list = &g.records[i];
    }
    g.initialised = true;
}

// Sends no digits itself. It finds or takes a record, gives it a fresh context block and asks for
// the channel context; the transaction begins in DCALL_OnContextStarted once that context runs.
void DCALL_Start(DCALL_ResultFn* resultFn, const DCALL_Ops* ops, uint32_t word1, uint32_t word2, uint16_t entry,
                 uint16_t tag, uint32_t key, uint32_t extra, uint32_t type, uint32_t kind, const char* text,
                 uint8_t flag) {
    if (!g.initialised) DCALL_Init();
    // Stands in for a record so that Report can answer requests refused before one is taken, or
    // when none is free.
    DCALL_Record probe{};
    probe.resultFn = resultFn;
    probe.word1 = word1;
    probe.word2 = word2;
    probe.tag = tag;
    probe.flag = flag;
    if (type > DCALL_TYPE_SINGLE) {
        // A request of an unknown type is refused like any call that cannot
        // be served, rather than stopping the radio.
        Report(&probe, 1, 8);
        return;
    }
    // Text and digit kinds need no database entry; any higher kind, such as 2, must have a match
    // for this entry and key.
    if (kind > DCALL_KIND_DIGITS && !DB_AnyEntry0144Match(entry, key)) {
        Report(&probe, 1, 5);
        return;
    }
    if (!DTR_IsInitialised()) DTR_Init();
    DCALL_Record* r = Find(key, word1, word2);
    if (r != nullptr) {
        // During a running transaction a new tag is just stored for the final result. A repeat
        // with the same tag goes on to a new context, which is answered with (1, 4) if the
        // transaction still runs when it starts.
        if (r->tag != tag) {
            r->tag = tag;
            if (r->state != DCALL_IDLE && r->state != DCALL_ESTABLISHED) return;  // a running call goes on
        }
    } else {
        r = g.free_list;
        if (r == nullptr) {
            Report(&probe, 1, 8);
            return;
        }
        // The link must be read before the wipe on the next line clears it.
        g.free_list = r->next;
        *r = DCALL_Record{};
        r->next = g.active;
        g.active = r;
        r->resultFn = resultFn;
        r->ops = ops;
        r->word1 = word1;
        r->word2 = word2;
        r->entry = entry;
        r->tag = tag;
        r->key = key;
        r->extra = extra;
        r->kind = kind;
        r->flag = flag;
        if (kind == DCALL_KIND_TEXT && text != nullptr) {
            if (r->text != nullptr) SYSERR_Fatal(Index(r), 0, SYSERR_HERE());
            // The count includes the terminating zero. The copy lets the caller's string go away
            // while the call waits for its context; FreeRecord releases it.
            const uint32_t n = static_cast<uint32_t>(std::strlen(text)) + 1;
            r->text = static_cast<char*>(OS_Malloc(n));
            std::memcpy(r->text, text, n);
        }
    }
    // A set-up request for a call already in progress turns into a clear-down. For an established
    // call (state 3), type 0 is stored as 1; a new record is idle and keeps type 0.
    r->type = type == DCALL_TYPE_SETUP && r->state != DCALL_IDLE ? DCALL_TYPE_CLEARDOWN : type;
    // Must precede the new block: callbacks of the earlier context then find no call and cannot
    // report on or free this record.
    Detach(r);
    auto* x = static_cast<DCALL_ContextExtra*>(OS_Malloc(sizeof(DCALL_ContextExtra)));
    *x = DCALL_ContextExtra{r, 0};
    g.contexts[Index(r)] = x;
    // For a call that already existed, the entry from its first request is used, not the one
    // passed now.
    CP_StartContext(r->entry, DCALL_CONTEXT_TYPE, word1, word2, x, &kContextCallbacks);
}

void DCALL_End(DCALL_Record* r) {
    if (r == nullptr) {
        SYSERR_Report(DCALL_ERR_END_NULL, SYSERR_HERE(), 0, 0);
        return;
    }
    // A record that has already been freed is ignored silently, while a null pointer is reported.
    if (!IsActive(r)) return;
    switch (r->state) {
    // A transaction under way is not stopped; the request is only noted, and the completion of a
    // set-up acts on it.
    case DCALL_SINGLE_RUNNING:
    case DCALL_SETUP_RUNNING:
    case DCALL_CLEARDOWN_RUNNING: r->endRequested = 1; break;
    case DCALL_ESTABLISHED:
        // The key must be used before DCALL_Finish wipes the record.
        Unregister(r->key);
        DCALL_Finish(r);
        return;
    default: break;
    }
    // Has an effect only on an idle call, which is freed without reporting a result. If its
    // context starts later, DCALL_OnContextStarted finds no call and ends it.
    FreeWhenIdle(r);
}

// Empties the registry only; the calls themselves and their hold timers go on.
void DCALL_ClearRegistry(void) {
    for (DCALL_Party& p : g.parties) p = DCALL_Party{kNoKey, kNoEntry};
    DCALL_UpdateActive(false);
}

// Returns the occupied slot with the lowest index. Either output may be null, and both are left
// untouched when the result is false.
bool DCALL_FirstParty(uint32_t* key, uint16_t* entry) {
    for (const DCALL_Party& p : g.parties) {
        if (p.key != kNoKey) {
            if (key != nullptr) *key = p.key;
            if (entry != nullptr) *entry = p.entry;
            return true;
        }
    }
    return false;
}

bool DCALL_AnyParty(void) { return DCALL_FirstParty(nullptr, nullptr); }

void DCALL_OnContextStarted(void* extra, uint32_t) {
    if (extra == nullptr) SYSERR_Report(DCALL_ERR_NO_EXTRA, SYSERR_HERE(), 0, 0);
    DCALL_Record* r = CallOf(extra);
    if (r == nullptr) {  // no block, or its call has gone meanwhile
        CP_EndContext(DCALL_END_FAILED);
        return;
    }
    if (r->entry == kNoEntry) {
        // Report first, since freeing wipes the result function. Freeing also detaches the block
        // before the context ends, so DCALL_OnContextEnded does not report a second time.
        Report(r, 1, 2);
        FreeRecord(r);
        CP_EndContext(DCALL_END_FAILED);
        return;
    }
    // An established call has no transaction running, so it can start one just as an idle call
    // can.
    const bool free_to_start = r->state == DCALL_IDLE || r->state == DCALL_ESTABLISHED;
    switch (r->type) {
    case DCALL_TYPE_CLEARDOWN:
        if (free_to_start) StartClearDown(r);
        else Report(r, 1, 4);
        break;
    case DCALL_TYPE_SINGLE:
        if (free_to_start) RunTransaction(r, DCALL_SINGLE_RUNNING, DCALL_TYPE_SINGLE);
        else Report(r, 1, 4);
        break;
    // A set-up never dials again for an established call; it is cleared down instead, matching the
    // conversion in DCALL_Start.
    case DCALL_TYPE_SETUP:
        if (r->state == DCALL_IDLE) RunTransaction(r, DCALL_SETUP_RUNNING, DCALL_TYPE_SETUP);
        else if (r->state == DCALL_ESTABLISHED) StartClearDown(r);
        else Report(r, 1, 4);
        break;
    default:
        Report(r, 1, 8);
        FreeRecord(r);
        CP_EndContext(DCALL_END_FAILED);
        break;
    }
}

// Reports the loss of the context, but a call with a transaction running keeps its record until
// that transaction completes.
void DCALL_OnContextEnded(uint32_t, uint32_t, void* extra, uint32_t) {
    DCALL_Record* r = CallOf(extra);
    if (r == nullptr) return;  // the call has gone (or moved to a newer context)
    Report(r, 1, 2);
    FreeWhenIdle(r);
}

void DCALL_OnContextDropped(uint32_t, uint32_t, void* extra) {
    DCALL_Record* r = CallOf(extra);
    if (r == nullptr) return;
    Report(r, 2, 7);
    FreeWhenIdle(r);
}

// Returning 1 lets the context end. After a set-up the block is still attached, so DCALL_END_DONE
// gives 0 unless DCALL_InterruptQuery has marked a waiting request; that mark is used up here.
// DCALL_Finish detaches the block first and so gets 1.
uint32_t DCALL_EndFilter(uint32_t reason, void* extra) {
    auto* x = static_cast<DCALL_ContextExtra*>(extra);
    if (x == nullptr) return 1;
    x->ending = 1;
    if (reason != DCALL_END_DONE || x->record == nullptr) return 1;
    if (x->record->waiting == 0) return 0;
    x->record->waiting = 0;
    return 1;
}

uint32_t DCALL_InterruptQuery(uint32_t, uint32_t candidate_type, void* extra) {
    if (candidate_type != DCALL_CONTEXT_TYPE || CP_GetContextType() != DCALL_CONTEXT_TYPE) {
        return CP_IsContextChannelDataType();
    }
    auto* x = static_cast<DCALL_ContextExtra*>(extra);
    DCALL_Record* r = x != nullptr ? x->record : nullptr;
    // A newer request on the same record has already detached this block, so such a request ends
    // up here.
    if (r == nullptr) return 0;
    auto* queued = static_cast<DCALL_ContextExtra*>(CP_GetQueuedContextExtra());
    if (queued == nullptr || queued->record == nullptr) return 1;
    // The queued call is compared by key alone: another party gives 2, while the same party
    // depends on this call's kind and on whether its context is already ending.
    if (queued->record->key != r->key) return 2;
    if (r->kind == DCALL_KIND_DIGITS || x->ending != 0) return 0;
    // Read and cleared by DCALL_EndFilter, which then lets this context end for the queued call.
    r->waiting = 1;
    return 1;
}

const CP_ContextCallbacks* DCALL_ContextCallbacks(void) { return &kContextCallbacks; }

void DCALL_OnProgress(DCALL_Record* r) {
    // The message may arrive after the call was freed, so the pointer is checked before use.
    if (r == nullptr || !IsActive(r)) return;
    // A single sequence sends no progress message, but its progress hook below is still called.
    if (r->type != DCALL_TYPE_SINGLE) {
        struct {
            OS_Message header;
            uint8_t body[16];
        } m{};
        m.header = OS_Message{sizeof m, DCALL_MSG_PROGRESS, OS_MSG_KIND_QUEUED};
        m.body[0] = static_cast<uint8_t>(r->word2);
        m.body[4] = 100;
        m.body[12] = static_cast<uint8_t>(r->extra);
        be::Put16(m.body + 14, r->entry);
        OS_PostMessage(OS_TASK_PERS, &m.header);
    }
    if (r->ops != nullptr && r->ops->progress != nullptr) r->ops->progress();
}

// Judges a transaction's result by the state the call is in. A call that is not running a
// transaction gets an error report and is left unchanged.
void DCALL_OnComplete(DCALL_Record* r, uint32_t result) {
    if (r == nullptr) {
        SYSERR_Report(DCALL_ERR_COMPLETE_NULL_CALL, SYSERR_HERE(), result, 0);
        return;
    }
    if (!IsActive(r)) {
        SYSERR_Report(DCALL_ERR_COMPLETE_NO_RECORD, SYSERR_HERE(), Index(r), result);
        return;
    }
    const bool running = r->state == DCALL_SINGLE_RUNNING || r->state == DCALL_SETUP_RUNNING ||
                         r->state == DCALL_CLEARDOWN_RUNNING;
    if (result == DTR_RESULT_FAILED) {
        if (!running) {
            SYSERR_Report(DCALL_ERR_FAILED_IDLE, SYSERR_HERE(), r->state, result);
            return;
        }
        Unregister(r->key);
        r->resultClass = 1;
        r->resultCode = 8;
        // The context must be ended here to carry DCALL_END_FAILED, because DCALL_Finish would end
        // it with DCALL_END_DONE. The state still says running, so a context callback arriving now
        // leaves the record to DCALL_Finish.
        EndOwnContext(r, DCALL_END_FAILED);
        DCALL_Finish(r);
        return;
    }
    // A refused clear-down is let through to the switch below and handled as a completed one, so a
    // refusal cannot start clear-downs in a loop.
    if (result == DTR_RESULT_REFUSED && r->state != DCALL_CLEARDOWN_RUNNING) {
        if (r->state == DCALL_SINGLE_RUNNING) {
            Unregister(r->key);
            DCALL_Finish(r);
        } else if (r->state == DCALL_SETUP_RUNNING) {
            // The same record runs a second transaction, so the call hears its result only when
            // that clear-down completes.
            StartClearDown(r);
        } else {
            SYSERR_Report(DCALL_ERR_REFUSED_IDLE, SYSERR_HERE(), r->state, result);
        }
        return;
    }
    switch (r->state) {
    case DCALL_SINGLE_RUNNING:
        Unregister(r->key);
        Notice(DCALL_NOTICE_RESULT, r->key, 0);
        DCALL_Finish(r);
        break;
    case DCALL_SETUP_RUNNING: {
        // Registering before the others are dropped keeps the registry from being empty in
        // between. With A registered and B completing, it goes from A to A and B to B, so no
        // "inactive" notice is sent.
        Register(r->key, r->entry);
        EndOthers(r);
        KeepOnly(r->key);
        Notice(DCALL_NOTICE_RESULT, r->key, DB_GetValueVia0144(r->entry, r->key, 1) != 0 ? 1 : 0);
        r->state = DCALL_ESTABLISHED;
        // An end requested during the set-up takes effect now: the party is removed and the call
        // finishes with (0, 0), without a clear-down transaction or a hold timer.
        if (r->endRequested != 0) {
            r->endRequested = 0;
            r->resultClass = 0;
            r->resultCode = 0;
            Unregister(r->key);
            DCALL_Finish(r);
            return;
        }
        // The timer belongs to the record: DCALL_Finish stops it and FreeRecord deletes it.
        if (r->timer == nullptr) r->timer = OS_TimerCreateWithArg(HoldExpired, OS_PtrToU32(r));
        OS_TimerStart(r->timer, DCALL_HOLD_MS);
        EndOwnContext(r, DCALL_END_DONE);
        break;
    }
    case DCALL_CLEARDOWN_RUNNING:
        // The finished clear-down keeps its own party only, as a set-up
        // does, so clear-downs for many parties never fill the registry.
        Register(r->key, r->entry);
        EndOthers(r);
        KeepOnly(r->key);
        Notice(DCALL_NOTICE_RESULT, r->key, 0);
        DCALL_Finish(r);
        break;
    default: SYSERR_Report(DCALL_ERR_DONE_IDLE, SYSERR_HERE(), r->state, result); break;
    }
}

// Common end of a call. Hooks and result come first, then the record is freed, so callers must not
// use r afterwards.
void DCALL_Finish(DCALL_Record* r) {
    r->state = DCALL_IDLE;
    r->endRequested = 0;
    if (r->timer != nullptr) OS_TimerStop(r->timer);
    if (r->ops != nullptr && r->ops->finished != nullptr) r->ops->finished();
    Report(r, r->resultClass, r->resultCode);
    DCALL_ContextExtra* x = g.contexts[Index(r)];
    // Worked out before FreeRecord, which clears the table entry this comparison needs.
    const bool current = x != nullptr && CP_GetContextExtra() == x;
    FreeRecord(r);  // idle: back to the free list, its context block detached
    if (current) CP_EndContext(DCALL_END_DONE);  // a detached block lets its context end
}

void DCALL_UpdateActive(bool force) {
    const bool active = DCALL_AnyParty();
    // Sent on each update while a party is registered, even without a change; the notices below go
    // out only on a change or when forced.
    if (active) PERS_SendRadioEventOwn(2, 0, 0);
    if (active == g.active_state && !force) return;
    g.active_state = active;
    Notice(DCALL_NOTICE_DATA_SERVICES, active ? 1 : 0, 0);
    Notice(DCALL_NOTICE_APPLICATION, active ? 1 : 0, 0);
    if (!active) PERS_SendRadioEventOwn(1, 5, 0);
}

void DCALL_PostResultA(const DCALL_Result* result) { PostResult(result, false); }

void DCALL_PostResultB(const DCALL_Result* result) {
    // A (1, 8) result is dropped here when its flag is 0; DCALL_PostResultA forwards it
    // regardless.
    if (result->cls == 1 && result->code == 8 && result->flag == 0) return;
    PostResult(result, true);
}

void DCALL_SetNoticeHook(DCALL_NoticeFn* fn) { g_notice = fn; }

const DCALL_Party* DCALL_GetParties(void) { return g.parties; }
bool DCALL_IsActive(void) { return g.active_state; }
DCALL_Record* DCALL_FirstActive(void) { return g.active; }
// Gives 4 after DCALL_Init with no calls, and 0 before it, because the list has not been built
// yet.
uint32_t DCALL_FreeCount(void) {
    uint32_t n = 0;
    for (DCALL_Record* r = g.free_list; r != nullptr; r = r->next) ++n;
    return n;
}

// Forgets everything without freeing: the heap may already be a new
// boot's.
void DCALL_ResetForTest(void) {
    // This also clears the initialised mark, so the next DCALL_Start builds the free list again.
    g = State{};
    g_notice = nullptr;
}

}  // extern "C"
