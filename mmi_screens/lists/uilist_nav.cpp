// List navigation in the "PERS task" (see the header).
#include "mmi_screens/lists/uilist_nav.h"

#include <cstring>

#include "data_services/rds_store.h"
#include "location/gps/gps_driver.h"
#include "mmi/display/uimmi_tones.h"
#include "mmi_screens/lists/standin_list_kinds.h"
#include "mmi_screens/lists/uilist_directory.h"
#include "mmi_screens/lists/uilist_kinds.h"
#include "mmi_screens/lists/uilist_dir_edit.h"
#include "mmi_screens/lists/uilist_pers_services.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "net/portmgr.h"
#include "pers/accessory/acc_alerts.h"
#include "pers/accessory/acc_inputs.h"
#include "pers/pers_models.h"
#include "pers/pers_startup.h"
#include "pers/pers_task.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_supervision.h"
#include "trunked_app/trkapp_chanlist_providers.h"
#include "trunked_app/trkapp_list_providers.h"
#include "trunked_app/trkapp_listmsgs.h"
#include "trunked_app/trkapp_supervision.h"

namespace {
// Stamped into the kind field of the replies that NewReply builds; it has nothing to do with the
// list kinds 0, 1, 2 and so on that the rest of the code switches on.
constexpr uint32_t kKindStorage = 126;

// Error reports, one per site.
constexpr uint32_t kErrSelectKind = 3411;      // select: a kind without an action, or a free context
constexpr uint32_t kErrSelectShort = 3412;     // select: fewer items than the offset
constexpr uint32_t kErrSelectChanged = 3413;   // select: the kind changed under the request
constexpr uint32_t kErrOperationKind = 3414;   // operation: a kind without one, or a free context
constexpr uint32_t kErrOperationShort = 3415;  // operation: fewer items than the offset
constexpr uint32_t kErrStatusShort = 3416;     // status lists: fewer items than the offset
constexpr uint32_t kErrSelectListShort = 3417; // list choice: fewer items than the offset

typedef void ModelHandler(OS_Message* msg);
// Indexed directly by g_model_state, so the order of the entries is the numbering of the states. A
// state added without an entry here would leave a null pointer that still passes the range check
// in UILIST_NavHandleMessage.
constexpr ModelHandler* kModels[UILIST_MODEL_STATES] = {
    PERS_ModelHandleUnset,         // 0 mode not yet known
    PERS_ModelHandleConventional,  // 1 conventional
    UILIST_HandleTrunkedModel,     // 2 trunked
    UILIST_HandleListMessage,      // 3..6 the request dispatcher
    UILIST_HandleListMessage,
    UILIST_HandleListMessage,
    UILIST_HandleListMessage,
};

uint32_t g_model_state = 0;  // written only through UILIST_SetModelState
// Null until UILIST_NavInit or the first UILIST_StartGuardTimer creates it;
// UILIST_GuardTimerRunning answers false until then.
OS_Timer* g_guard = nullptr;
UILIST_NavObserver* g_observer = nullptr;
constexpr uint32_t kOpenedEmptyBytes = 12;  // 0x1D11: header and address block
// While this is set, OpenProvider asks it for the provider, RunAction takes the least actions, and
// neither the class filters nor the category provider of kind 50 is used.
UILIST_KindOpener* g_test_opener = nullptr;
const UILIST_ProviderOps* g_test_ops = nullptr;

// The guard only has to run out: its expiry does nothing.
void GuardExpired() {}

const uint8_t* Bytes(const OS_Message* m) { return reinterpret_cast<const uint8_t*>(m); }
// The end is one past the last byte to be read: Has(msg, 20) covers bytes 0 to 19 and so allows a
// u32 at byte 16.
bool Has(const OS_Message* m, uint32_t end) { return m->length >= end; }

// The call alerts the main display shows are the received message store's
// entries: 0x1C8B steps to the previous (u32 at 16 = 0) or next entry, and
// stops at either end (the store answers "at the end", which stops the
// display's stepping); 0x1C8C deletes the current entry (u32 at 12 = 1) or
// all of them (0). Each change is published again as 0x1C94, byte 16 of
// the delete request passed on as the publication's notification byte.
void StepStoredAlert(const OS_Message* msg) {
    // The direction word fills bytes 16 to 19, so a shorter message is dropped before it is read.
    if (!Has(msg, 20)) return;
    if (be::Get32(reinterpret_cast<const uint8_t*>(msg) + 16) == 0) {
        RDS_StorePrev();
    } else {
        RDS_StoreNext();
    }
}

void DeleteStoredAlert(const OS_Message* msg) {
    // Byte 16, the notification byte, is the last one read, which makes 17 the least length; the
    // u32 at 12 lies within it.
    if (!Has(msg, 17)) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    if (be::Get32(m + 12) == 0) {
        RDS_StoreClear(m[16]);
    } else {
        RDS_StoreDeleteCurrent(m[16]);
    }
}

// A reply on the heap: addressed to the requester (bytes 8, 9 of the
// request), from the local node.
uint8_t* NewReply(uint16_t number, uint32_t length, uint8_t node, uint8_t sub) {
    auto* msg = static_cast<OS_Message*>(OS_Malloc(length));
    auto* m = reinterpret_cast<uint8_t*>(msg);
    // Zeroed because the reply builders fill in just the fields they use; the gaps between them,
    // and unused page items, must not carry old heap contents to the receiver.
    std::memset(m, 0, length);
    msg->length = static_cast<uint16_t>(length);
    msg->number = number;
    msg->kind = kKindStorage;
    m[8] = node;
    m[9] = sub;
    m[10] = OS_GetLocalNodeId();
    m[11] = OS_GetLocalSubAddress();
    return m;
}

void Send(uint8_t* m) {
    auto* msg = reinterpret_cast<OS_Message*>(m);
    // The reply goes to the PERS task whoever asked; the requester's address travels in bytes 8
    // and 9. The message is handed over here, so the builders neither touch nor free it
    // afterwards.
    OS_ForwardMessage(OS_TASK_PERS, msg->number, msg);
}

void ReplyOpened(uint8_t node, uint8_t sub, uint8_t result, uint8_t index, uint32_t kind, uint32_t count,
                 uint32_t ordinal) {
    // Result 1 comes with a valid context index, result 0 with UILIST_NO_CONTEXT. The index sits
    // at byte 13 here, but at byte 12 in the result and page replies.
    uint8_t* m = NewReply(UILIST_MSG_OPENED, UILIST_OPENED_BYTES, node, sub);
    m[12] = result;
    m[13] = index;
    be::Put32(m + 16, kind);
    be::Put32(m + 20, count);
    be::Put32(m + 24, ordinal);
    Send(m);
}

void ReplyResult(uint8_t node, uint8_t sub, uint8_t index, uint8_t result, uint32_t kind, uint32_t word,
                 uint32_t status) {
    uint8_t* m = NewReply(UILIST_MSG_RESULT, UILIST_RESULT_BYTES, node, sub);
    m[12] = index;
    // Byte 13 is the inverse of the status word: status 0 gives 1 here, any other status gives 0.
    // The result of the action itself travels separately in byte 14.
    m[13] = status == 0 ? 1 : 0;
    m[14] = result;
    be::Put32(m + 16, kind);
    be::Put32(m + 20, word);
    be::Put32(m + 24, status);
    Send(m);
}

// ---- the kinds

bool Refused(uint32_t kind) {
    // Kinds listed here, and numbers from UILIST_KINDS upward, get no provider.
    // UILIST_OpenListByKind then answers them just like a provider that failed to open, with
    // result 0.
    switch (kind) {
        case 5: case 7: case 8: case 33: case 34: case 35: case 36: case 37: case 38: case 40: case 43: case 44:
        case 47: case 48: case 51: case 53: case 54:
            return true;
        default: return kind >= UILIST_KINDS;
    }
}

ListProvider* OpenProvider(uint32_t kind, uint16_t value, uint32_t argument, uint8_t wrap) {
    if (g_test_opener != nullptr) {
        ListProvider* p = g_test_opener(kind, value, argument, wrap);
        // The operations are replaced only when the test gave some, and a null provider is passed
        // on untouched so that a test can also play a refused open.
        if (p != nullptr && g_test_ops != nullptr) p->ops = g_test_ops;
        return p;
    }
    switch (kind) {
        case 9: return TRKAPP_OpenFlatList(value);
        case 57: return TRKAPP_OpenFlatList(0);  // from the trunked default
        case 10: return TRKAPP_OpenSelectionList();
        case 11: return TRKAPP_OpenGroupedList();
        // The argument is reduced to a flag: 0 stays 0, and any other value, say 5, becomes 1.
        case 14: return TRKAPP_OpenDialList(argument != 0 ? 1 : 0);
        case 15: return TRKAPP_OpenNumberList();
        case 29: return TRKAPP_OpenSelectionList();
        case 45: return TRKAPP_OpenZoneList(argument);
        case 46: return TRKAPP_OpenChannelList(argument);
        case 49: case 52: return UILIST_DirNewProvider(argument, kind, value);
        // Kind 50 does not come this way in normal running: its provider needs the list's handle
        // and a busy flag, so UILIST_OpenListByKind opens it itself.
        default: return UILIST_OpenKindProvider(kind, value, argument, wrap);
    }
}

// A test's providers have no class: their actions are recorded.
uint32_t RunAction(uint32_t kind, uint32_t operation, const OS_Message* msg) {
    return g_test_opener != nullptr ? UILIST_RunLeastAction(kind, operation, msg)
                                    : UILIST_RunKindAction(kind, operation, msg);
}

// ---- filters

bool EntryTypeIsList(void* argument) {
    auto* p = static_cast<ListProvider*>(argument);
    // Just the type is wanted, but get_item fills in all its outputs, so the text gets the
    // smallest useful buffer and the rest is thrown away.
    char text[2];
    uint8_t length = 0, type = 0, first = 0, last = 0;
    uint32_t value = 0;
    p->ops->get_item(p, text, sizeof text, &length, &type, &first, &last, &value);
    return type == 2 || type == 9;
}

// These five wrappers turn the untyped argument of a filter back into the provider. That is sound
// only because PushKindFilters passes the list's own provider as the argument to UILIST_AddFilter.
bool FlatPasses(void* p) { return TRKAPP_IsFlatItemSelectable(static_cast<ListProvider*>(p)); }
bool GroupedPasses(void* p) { return TRKAPP_IsGroupedItemSelectable(static_cast<ListProvider*>(p)); }
bool NumberPasses(void* p) { return TRKAPP_IsNumberSelectable(static_cast<ListProvider*>(p)); }
bool ZonePasses(void* p) { return TRKAPP_IsZoneItemSelectable(static_cast<ListProvider*>(p)); }
bool ChannelPasses(void* p) { return TRKAPP_IsChannelItemSelectable(static_cast<ListProvider*>(p)); }

// The filter tables are handed to UILIST_AddFilter by address, so they must stay at namespace
// scope and outlive the lists that use them.
constexpr UILIST_FilterOps kEntryTypeFilter = {EntryTypeIsList, nullptr};
constexpr UILIST_FilterOps kLeastFilter = {UILIST_LeastFilterPasses, nullptr};
constexpr UILIST_FilterOps kFlatFilter = {FlatPasses, nullptr};
constexpr UILIST_FilterOps kGroupedFilter = {GroupedPasses, nullptr};
constexpr UILIST_FilterOps kNumberFilter = {NumberPasses, nullptr};
constexpr UILIST_FilterOps kZoneFilter = {ZonePasses, nullptr};
constexpr UILIST_FilterOps kChannelFilter = {ChannelPasses, nullptr};
constexpr UILIST_FilterOps kDirEntryFilter = {UILIST_DirIsEntryOffered, nullptr};
constexpr UILIST_FilterOps kDirCategoryFilter = {UILIST_DirCategoryFilter, nullptr};

// Filters of the classes still to come: how many the kind pushes.
uint32_t LeastFilters(uint32_t kind) {
    switch (kind) {
        case 6: case 12: case 13: case 18: case 19: return 1;
        case 20: case 28: return 2;
        case 27: return 3;
        case 21: return 4;
        default: return 0;
    }
}

void PushKindFilters(const UILIST_ListHandle* h, ListProvider* p) {
    // The name is narrower than the use: the two directory filters go through this pointer as
    // well. A kind matched in the switch gets exactly one filter and never reaches the class or
    // least filters below.
    const UILIST_FilterOps* trunked = nullptr;
    switch (h->kind) {
        case 0: UILIST_AddFilter(h, &kEntryTypeFilter, p); return;
        case 9: case 57: trunked = &kFlatFilter; break;
        case 11: trunked = &kGroupedFilter; break;
        case 15: trunked = &kNumberFilter; break;
        case 45: trunked = &kZoneFilter; break;
        case 46: trunked = &kChannelFilter; break;
        case 49: case 52: trunked = &kDirEntryFilter; break;
        case 50: trunked = &kDirCategoryFilter; break;
        default: break;
    }
    if (trunked != nullptr) {
        UILIST_AddFilter(h, trunked, p);
        return;
    }
    // The test opener is checked first, so the class filters are never pushed on a test's
    // provider. When the class has pushed its own, the least filters must not be added on top.
    if (g_test_opener == nullptr && UILIST_PushClassFilters(h, p)) return;
    const uint32_t n = LeastFilters(h->kind);
    if (n == 0) return;
    // Reached when no class took the kind. Kind 21, for example, attaches with a count of 4 and
    // then adds the same filter four times; a kind with a count of 0 has returned above without
    // attaching.
    UILIST_AttachLeastFilter(h->kind, n);
    for (uint32_t i = 0; i < n; ++i) UILIST_AddFilter(h, &kLeastFilter, p);
}

// ---- open

struct OpenJob {
    // Holds the handle by value, because the request and the caller's local handle may be gone by
    // the time the list has been repositioned. OpenRepositioned owns the job and frees it.
    UILIST_ListHandle handle;
    uint8_t node, sub;
};

void OpenRepositioned(uint32_t argument, int32_t) {
    auto* job = OS_U32ToPtr<OpenJob>(argument);
    // Copied out and freed at once, so that no later return can leak the job. If the list was
    // closed while it was being repositioned, no reply is sent.
    const OpenJob j = *job;
    OS_Free(job);
    if (!UILIST_IsHandleValid(&j.handle)) return;
    uint32_t count = 0;
    uint32_t ordinal = 0;
    // Kind 32 alone reports its context value and the ordinal of its current item; the other kinds
    // answer zero for both.
    if (j.handle.kind == 32) {
        count = UILIST_GetContextValue(j.handle.index);
        ordinal = UILIST_GetOrdinal(&j.handle);
    }
    ReplyOpened(j.node, j.sub, 1, j.handle.index, j.handle.kind, count, ordinal);
}

// ---- pages

struct PageState {
    // Must stay the first member: PageDone is given a pointer to the job and casts it back to the
    // PageState in order to free the whole block.
    UILIST_PageJob job;
};

void ReplyPage(const UILIST_PageJob* job) {
    // The reply has the full page length whatever the count. Without an item array the count is 0,
    // which still tells the requester how far the walk moved.
    uint8_t* m = NewReply(UILIST_MSG_PAGE, UILIST_PAGE_BYTES, job->request.node, job->request.sub);
    m[12] = job->request.index;
    m[13] = job->request.tag;
    be::Put32(m + 16, job->request.origin);
    be::Put16(m + 20, static_cast<uint16_t>(job->request.steps));
    be::Put16(m + 22, static_cast<uint16_t>(job->moved));
    be::Put32(m + 24, job->request.mode);
    m[28] = job->request.stale;
    uint32_t count = job->items != nullptr ? job->filled : 0;
    // The reply has room for UILIST_PAGE_ITEMS entries, while the item array is sized by the
    // request. Without this limit the copy loop would write past the end of the message.
    if (count > UILIST_PAGE_ITEMS) {
        SYSERR_Report(UILIST_ERR_PAGE_ITEMS, SYSERR_HERE(), count, job->request.index);
        count = UILIST_PAGE_ITEMS;
    }
    be::Put16(m + 30, static_cast<uint16_t>(count));
    for (uint32_t i = 0; i < count; ++i) UILIST_PutPageItem(m + 32 + i * UILIST_PAGE_ITEM_BYTES, &job->items[i]);
    Send(m);
}

void PageDone(UILIST_PageJob* job) {
    // All ways out of a page request end here: a list closed on the way, a request for no items,
    // and a filled page. The reply must be built before the items it reads are freed.
    ReplyPage(job);
    if (job->items != nullptr) OS_Free(job->items);
    OS_Free(reinterpret_cast<PageState*>(job));
}

void PageWalked(uint32_t argument, int32_t moved) {
    auto* s = OS_U32ToPtr<PageState>(argument);
    UILIST_PageJob* job = &s->job;
    // Stored before the early exit, so that a request of size 0, which wants the move and no
    // items, still learns how many steps were made.
    job->moved = static_cast<int16_t>(moved);
    if (job->request.size == 0 || !UILIST_IsHandleValid(&job->handle)) {
        PageDone(job);
        return;
    }
    job->size = job->request.size;
    job->items = static_cast<UILIST_PageItem*>(OS_Malloc(sizeof(UILIST_PageItem) * job->size));
    std::memset(static_cast<void*>(job->items), 0, sizeof(UILIST_PageItem) * job->size);
    // UILIST_FillPage is given nothing but the job, so the completion has to be in place before
    // the call. From there on the job belongs to the fill and is freed by PageDone.
    job->completion = PageDone;
    UILIST_FillPage(job);
}

void PageTyped(uint32_t argument, int32_t) {
    auto* s = OS_U32ToPtr<PageState>(argument);
    // The list may have been closed during the type-ahead, so the handle is tested again before
    // the walk. The reply then carries no items and a move of 0, left from the zeroed state.
    if (!UILIST_IsHandleValid(&s->job.handle)) {
        PageDone(&s->job);
        return;
    }
    UILIST_WalkAsync(&s->job.handle, s->job.request.origin, s->job.request.steps, 0, PageWalked, argument);
}

// ---- select and item operations

// The context of a request, or null (reported) when it is free or the
// requester's node does not own it.
bool RequestHandle(const OS_Message* msg, UILIST_ListHandle* h) {
    const uint8_t* m = Bytes(msg);
    // Byte 12 is the context index and byte 8 the requester's node. Nothing is reported here; the
    // select and operation handlers each report a false answer under their own code.
    if (!UILIST_MakeHandle(m[12], h) || h->node != m[8]) return false;
    return true;
}

// Scrolls by the offset from the current item; true when the full offset was moved.
bool ScrollBy(const UILIST_ListHandle& h, int16_t offset) {
    // The offset is signed, and a partial move counts as failure: 2 steps made out of 3 answer
    // false. The scroll moves the context itself, so callers save the position first.
    return UILIST_ScrollContext(h.index, h.node, UILIST_ORIGIN_CURRENT, offset, 0) == offset;
}

void NotifyListsOf(const OS_Message* msg, uint16_t number) {
    // The notice is on the stack and is gone on return, so UILIST_NotifyAll must finish with it
    // during the call. The request's first 8 bytes are the template; length, number and address
    // are then set.
    uint8_t m[12] = {};
    std::memcpy(m, msg, 8);
    auto* notice = reinterpret_cast<OS_Message*>(m);
    notice->length = sizeof m;
    notice->number = number;
    m[8] = Bytes(msg)[8];
    m[9] = Bytes(msg)[9];
    UILIST_NotifyAll(notice);
}

// The kind was read at the dispatch; a different kind now is reported.
bool SameKind(const UILIST_ListHandle& h, uint32_t code) {
    if (UILIST_GetContextTag(h.index) == h.kind) return true;
    SYSERR_Report(code, SYSERR_HERE(), h.kind, UILIST_GetContextTag(h.index));
    return false;
}

uint32_t ItemValue(const UILIST_ListHandle& h) {
    // Reads the item the provider stands on, so it must be called after ScrollBy and before the
    // saved position is put back.
    ListProvider* p = UILIST_GetContextProvider(h.index, h.node);
    char text[2];
    uint8_t length = 0, type = 0, first = 0, last = 0;
    uint32_t value = 0;
    p->ops->get_item(p, text, sizeof text, &length, &type, &first, &last, &value);
    return value;
}

// Carries an operation of kind 45 or 46 across its walk. It owns the copied request;
// AsyncOperationWalked frees both, also when the list has been closed meanwhile.
struct AsyncOperation {
    UILIST_ListHandle handle;
    uint32_t position;
    int16_t offset;
    uint32_t argument;
    OS_Message* msg;  // a copy of the request
};

void AsyncOperationWalked(uint32_t argument, int32_t moved) {
    auto* op = OS_U32ToPtr<AsyncOperation>(argument);
    if (UILIST_IsHandleValid(&op->handle)) {
        // A short walk is reported, but the action still runs on the item that was reached. The
        // position saved before the walk is restored after the action, which needs the context to
        // stand on that item.
        if (moved != op->offset) SYSERR_Report(kErrOperationShort, SYSERR_HERE(), op->handle.kind, moved);
        RunAction(op->handle.kind, 1, op->msg);
        UILIST_SetContextPosition(op->handle.index, op->handle.node, op->position);
    }
    OS_Free(op->msg);
    OS_Free(op);
}

// ---- the trunked-mode handler's test of the trunked list module

bool TrunkedListConsumes(OS_Message* msg) {
    // The order matters: the second handler sees the message only when the first has answered 0.
    return TRKAPP_HandleListModelMessage(msg) != 0 || TRKAPP_HandleListUiRequest(msg) != 0;
}

void ApplicationHandlers(const OS_Message* msg) {
    PERS_AccHandleMessage(msg);
    PERS_AlertHandleMessage(msg);
}
}  // namespace

extern "C" {

void UILIST_NavInit(void) {
    PORTMGR_InitPorts();  // the ports and their default service before any binding
    g_model_state = 0;
    PERS_AccInit();
    PERS_AlertInit();
    g_guard = OS_TimerCreate(GuardExpired);  // once per start
    UILIST_InitContexts();
    UILIST_SelectorInit();
    // Comes last, when the ports, the guard timer, the contexts and the selector are already set
    // up.
    PERS_StartFromBootMode();
}

void UILIST_NavHandleMessage(OS_Message* msg, uint32_t prefiltered) {
    if (g_observer != nullptr) g_observer(msg);
    PERS_RouteReplyFamily(msg);
    // A nonzero prefiltered skips just this copy; the other handlers still see the message.
    if (prefiltered == 0) PERS_CopyToMmiEngine(msg);
    PERS_AppHandleMessage(msg);
    // The state is read after the handlers above have run, so a change they make through
    // UILIST_SetModelState already decides who handles this same message. The test keeps a bad
    // value from indexing past the table.
    if (g_model_state >= UILIST_MODEL_STATES) SYSERR_Fatal(0, g_model_state, SYSERR_HERE());
    kModels[g_model_state](msg);
}

void UILIST_HandleTrunkedModel(OS_Message* msg) {
    const uint16_t n = msg->number;
    // These numbers skip the trunked and application handlers. The dispatcher acts on none of
    // them, since both 0 and anything above 0x9BFF lie outside its two ranges.
    if (n == 0 || n > 0x9BFF) {
        UILIST_HandleListMessage(msg);
        return;
    }
    switch (OS_MsgFamily(n)) {
        case OS_MsgFamily(0x2000): ApplicationHandlers(msg); return;
        case OS_MsgFamily(0x1C00):
            // The trunked list module has first call, and the dispatcher gets what it leaves. The
            // application handlers run either way, so a consumed message still reaches the
            // accessories and alerts.
            if (!TrunkedListConsumes(msg)) UILIST_HandleListMessage(msg);
            ApplicationHandlers(msg);
            return;
        case OS_MsgFamily(0x2C00):
            if (!TrunkedListConsumes(msg)) {
                // 0x2C25 becomes a supervision event instead of going to the dispatcher, and only
                // when the trunked list module did not consume it.
                if (n == 0x2C25) {
                    TRKAPP_SupervisionEvent(0);
                } else {
                    UILIST_HandleListMessage(msg);
                }
            }
            // In this family the accessory handler sees just these two numbers, while the alert
            // handler sees all of them, consumed or not.
            if (n == 0x2C3C || n == 0x2C3D) PERS_AccHandleMessage(msg);
            PERS_AlertHandleMessage(msg);
            return;
        default: UILIST_HandleListMessage(msg); return;
    }
}

void UILIST_HandleListMessage(OS_Message* msg) {
    if (msg == nullptr) return;
    const uint16_t n = msg->number;
    // Other numbers are dropped here: 0x1D54 passes, 0x2000 does not. In model states 3 to 6 this
    // function is the whole handler, so such messages go no further there.
    if (!((n >= 0x1C00 && n <= 0x1FFF) || (n >= 0x2C00 && n <= 0x2FFF))) return;
    const uint8_t* m = Bytes(msg);
    switch (n) {
        case UILIST_MSG_OPEN: UILIST_OpenListByKind(msg); return;
        case UILIST_MSG_GET_PAGE: UILIST_HandlePageRequest(msg); return;
        case UILIST_MSG_CLOSE: UILIST_HandleCloseRequest(msg); return;
        case UILIST_MSG_SELECT: UILIST_HandleSelectRequest(msg); return;
        case UILIST_MSG_OPERATION: UILIST_HandleOperationRequest(msg); return;
        case 0x1C6E: {
            UIMMI_ApplyToneOptions(msg);
            uint8_t* r = NewReply(0x1C71, 28, OS_GetLocalNodeId(), 0);
            // Clears the local sub-address that NewReply has just written, so both address pairs
            // of this reply hold the local node with sub-address 0.
            r[11] = 0;
            be::Put32(r + 12, 4);
            // Byte 30 is optional: a request shorter than 31 bytes is still answered, with 0 in
            // its place.
            r[16] = Has(msg, 31) ? m[30] : 0;
            be::Put32(r + 20, 3);
            Send(r);
            return;
        }
        case 0x1C7C: UILIST_HandleRadioInfoRequest(msg); return;
        case 0x1C8B: StepStoredAlert(msg); return;
        case 0x1C8C: DeleteStoredAlert(msg); return;
        case 0x1C8F: UILIST_HandleCallProcRequest(msg); return;
        case 0x1CA0: UIMMI_OnToneRequestMessage(msg); return;
        case 0x1CA1: UIMMI_OnToneOptionRequest(msg); return;
        case 0x1CCA: case 0x1CC5: UILIST_HandleKeypadRequest(msg); return;
        case 0x1D2C: UILIST_DirActOnEntry(msg); return;
        case 0x1D2D: UILIST_DirSendText(msg); return;
        case 0x1D2E: UILIST_DirSendStatus(msg); return;
        case UILIST_MSG_DIR_EDIT: UILIST_DirEditRequest(msg); return;
        case 0x1D54: UILIST_HandleEntryMessage(msg); return;
        case 0x2C10: UILIST_TakeTrunkedList(msg); return;  // the trunked list's copy nobody took
        // The device lists' updates and the selector's pair and selection
        // (already written by the model handler) reach every open list.
        case 0x2C0F: case 0x2C16: case 0x2C45:
        case 0x2C46: case 0x2C47: case 0x2C4A: case 0x2C4C: case 0x2C4D: UILIST_NotifyAll(msg); return;
        case TRKAPP_EVT_SUP_SENSOR:
            if (Has(msg, 9)) TRKAPP_SupervisionArm(m[8]);
            return;
        default: return;
    }
}

void UILIST_OpenListByKind(const OS_Message* msg) {
    if (!Has(msg, UILIST_OPEN_BYTES)) return;
    const uint8_t* m = Bytes(msg);
    const uint8_t node = m[8];
    const uint8_t sub = m[9];
    const uint32_t kind = be::Get32(m + 12);
    const uint8_t wrap = m[16];
    const uint32_t argument = be::Get32(m + 20);
    const uint16_t value = be::Get16(m + 24);
    uint8_t index = UILIST_NO_CONTEXT;
    // The context comes before the provider because the category provider of kind 50 is built with
    // a handle that already holds the index.
    UILIST_AllocContext(value, kind, node, sub, &index);
    uint8_t busy = 0;
    ListProvider* p = nullptr;
    if (!Refused(kind)) {
        if (kind == 50 && g_test_opener == nullptr) {
            const UILIST_ListHandle handle{index, kind, node, sub};
            p = UILIST_DirNewCategoryProvider(&handle, argument, value, &busy);
        } else {
            p = OpenProvider(kind, value, argument, wrap);
        }
    }
    if (p == nullptr) {
        // Covers both a refused kind and a provider that could not be opened. The context taken
        // above has to be given back, and the reply names the kind because there is no index to go
        // by.
        UILIST_ReleaseContext(index, node, sub);
        ReplyOpened(node, sub, 0, UILIST_NO_CONTEXT, kind, 0, 0);
        return;
    }
    // Must precede the filters, since UILIST_AttachKindHandlers takes the provider from the
    // context.
    UILIST_BindProvider(index, node, sub, wrap, p, p->ops);
    if (kind == 52) UILIST_SetShowWhenEmpty(index);
    if (busy != 0) {
        // The category walk is still running: the screen waits for the
        // refresh that the walk's end brings.
        Send(NewReply(UILIST_MSG_OPENED_EMPTY, kOpenedEmptyBytes, node, sub));
        return;
    }
    const UILIST_ListHandle handle{index, kind, node, sub};
    UILIST_AttachAndReplyOpened(&handle);
}

void UILIST_AttachAndReplyOpened(const UILIST_ListHandle* handle) {
    // The handle is copied to the heap because the caller's may be a local, as in
    // UILIST_OpenListByKind, and the repositioning may finish after that caller has returned.
    auto* job = static_cast<OpenJob*>(OS_Malloc(sizeof(OpenJob)));
    *job = OpenJob{*handle, handle->node, handle->sub};
    UILIST_AttachKindHandlers(&job->handle, OpenRepositioned, OS_PtrToU32(job));
}

void UILIST_AttachKindHandlers(const UILIST_ListHandle* handle, UILIST_Completion* completion, uint32_t argument) {
    // Starts from an empty filter set, so attaching again does not stack a second copy of the same
    // filters.
    UILIST_ResetFilters(handle);
    UILIST_Context* c = UILIST_FindContext(handle);
    // The last kind number, UILIST_KINDS - 1, and a context that is gone get no filters. The
    // repositioning below is still called, because the completion is what frees the caller's job.
    if (c != nullptr && handle->kind < UILIST_KINDS - 1) PushKindFilters(handle, c->provider);
    // Keep this as the last use of the handle: when UILIST_AttachAndReplyOpened calls, the handle
    // lies inside the job that the completion frees.
    UILIST_Reposition(handle, completion, argument);
}

void UILIST_HandlePageRequest(const OS_Message* msg) {
    if (!Has(msg, UILIST_GET_PAGE_BYTES)) return;
    UILIST_PageRequest request;
    UILIST_DecodePageRequest(msg, &request);
    UILIST_CheckOwner(request.index, request.node);
    // The sense is inverted: a nonzero stale byte marks the list as not up to date. A later select
    // of kind 0, 1 or 2 then answers status 1.
    UILIST_SetUpToDate(request.index, request.node, request.stale != 0 ? 0 : 1);
    auto* s = static_cast<PageState*>(OS_Malloc(sizeof(PageState)));
    std::memset(static_cast<void*>(s), 0, sizeof(PageState));
    UILIST_MakeHandle(request.index, &s->job.handle);
    s->job.request = request;
    // The heap state passes along a chain: PageTyped checks the list and starts the walk,
    // PageWalked allocates the items and starts the fill, and PageDone replies and frees
    // everything.
    UILIST_ApplyTypeAhead(&s->job.request, &s->job.handle, PageTyped, OS_PtrToU32(s));
}

void UILIST_HandleCloseRequest(const OS_Message* msg) {
    if (!Has(msg, 13)) return;
    const uint8_t* m = Bytes(msg);
    UILIST_CloseContext(m[12], m[10], m[11]);
}

void UILIST_HandleSelectRequest(const OS_Message* msg) {
    if (!Has(msg, 16)) return;
    const uint8_t* m = Bytes(msg);
    UILIST_ListHandle h;
    if (!RequestHandle(msg, &h)) {
        SYSERR_Report(kErrSelectKind, SYSERR_HERE(), m[12], 255);
        return;
    }
    // The cast restores the sign, so 0xFFFF is one step back and 0x0002 two steps forward from the
    // current item.
    const auto offset = static_cast<int16_t>(be::Get16(m + 14));
    switch (h.kind) {
        case 0: case 1: case 2: {
            if (!SameKind(h, kErrSelectChanged)) return;
            // The pattern of most cases below: save the position, scroll to the chosen item, act
            // on it, then go back. The action finds its item through the context, so the restore
            // must come after it.
            const uint32_t position = UILIST_GetContextPosition(h.index, h.node);
            if (!ScrollBy(h, offset)) {
                ReplyResult(m[8], m[9], h.index, 0, h.kind, 0, 1);
                return;
            }
            const uint32_t result = RunAction(h.kind, 0, msg);
            UILIST_SetContextPosition(h.index, h.node, position);
            const uint32_t status = UILIST_IsUpToDate(h.index, h.node) == 0 ? 1 : 0;
            ReplyResult(m[8], m[9], h.index, static_cast<uint8_t>(result), h.kind, 0, status);
            if (h.kind == 0) NotifyListsOf(msg, 0x284C);
            return;
        }
        case 26: {
            if (!SameKind(h, kErrSelectChanged)) return;
            const uint32_t position = UILIST_GetContextPosition(h.index, h.node);
            // Unlike kind 9, a short scroll here skips only the action; the 0x284B notice goes to
            // the lists in both cases.
            if (ScrollBy(h, offset)) {
                RunAction(h.kind, 0, msg);
                UILIST_SetContextPosition(h.index, h.node, position);
            } else {
                SYSERR_Report(kErrSelectListShort, SYSERR_HERE(), h.kind, offset);
            }
            NotifyListsOf(msg, 0x284B);
            return;
        }
        case 9: {
            if (!SameKind(h, kErrSelectChanged)) return;
            const uint32_t position = UILIST_GetContextPosition(h.index, h.node);
            if (!ScrollBy(h, offset)) {
                SYSERR_Report(kErrSelectShort, SYSERR_HERE(), h.kind, offset);
                return;
            }
            RunAction(h.kind, 0, msg);  // trunked select with the u16 at byte 22
            UILIST_SetContextPosition(h.index, h.node, position);
            return;
        }
        case 30: case 31: case 32: case 39: case 56: {
            if (!SameKind(h, kErrSelectChanged)) return;
            const uint32_t position = UILIST_GetContextPosition(h.index, h.node);
            // A short scroll is reported but does not stop the action, which then runs on the item
            // reached. Kind 9 above returns instead.
            if (!ScrollBy(h, offset)) SYSERR_Report(kErrSelectShort, SYSERR_HERE(), h.kind, offset);
            RunAction(h.kind, 0, msg);
            UILIST_SetContextPosition(h.index, h.node, position);
            return;
        }
        // No scroll and no kind check: the action is given the request alone.
        case 41: case 58: RunAction(h.kind, 0, msg); return;
        case 49: case 52: UILIST_DirItemOperation(msg); return;
        default: SYSERR_Report(kErrSelectKind, SYSERR_HERE(), h.kind, h.index); return;
    }
}

void UILIST_HandleOperationRequest(const OS_Message* msg) {
    if (!Has(msg, 20)) return;
    const uint8_t* m = Bytes(msg);
    UILIST_ListHandle h;
    if (!RequestHandle(msg, &h)) {
        SYSERR_Report(kErrOperationKind, SYSERR_HERE(), m[12], 255);
        return;
    }
    const auto offset = static_cast<int16_t>(be::Get16(m + 14));
    switch (h.kind) {
        case 6: case 17: case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 27:
            // The context is not scrolled for these kinds. The action gets the whole request,
            // including the offset at byte 14.
            if (SameKind(h, kErrSelectChanged)) RunAction(h.kind, 1, msg);
            return;
        case 10: case 11: case 14: case 15: case 16: case 29: case 31: case 57: {
            if (!SameKind(h, kErrSelectChanged)) return;
            const uint32_t position = UILIST_GetContextPosition(h.index, h.node);
            // ScrollBy must stay on the left, since it does the moving: with the operands swapped,
            // kind 14 would never scroll. After a short scroll, kind 14 goes on unreported, kind
            // 31 is reported and stops, and the others are reported and go on.
            if (!ScrollBy(h, offset) && h.kind != 14) {
                SYSERR_Report(kErrOperationShort, SYSERR_HERE(), h.kind, offset);
                if (h.kind == 31) return;
            }
            RunAction(h.kind, 1, msg);
            UILIST_SetContextPosition(h.index, h.node, position);
            return;
        }
        case 12: case 13: {
            if (!SameKind(h, kErrSelectChanged)) return;
            const uint32_t position = UILIST_GetContextPosition(h.index, h.node);
            if (!ScrollBy(h, offset)) SYSERR_Report(kErrStatusShort, SYSERR_HERE(), h.kind, offset);
            uint8_t* r = NewReply(UILIST_MSG_ENTRY_CHOSEN, UILIST_ENTRY_CHOSEN_BYTES, m[8], m[9]);
            r[12] = h.index;
            // No action runs for the status lists; the answer is the item's value cut to its low
            // byte, so 0x0102 would be sent as 0x02. It is read before the position is restored.
            r[13] = static_cast<uint8_t>(ItemValue(h));
            UILIST_SetContextPosition(h.index, h.node, position);
            Send(r);
            return;
        }
        case 45: case 46: {
            if (!SameKind(h, kErrSelectChanged)) return;
            auto* op = static_cast<AsyncOperation*>(OS_Malloc(sizeof(AsyncOperation)));
            auto* copy = static_cast<OS_Message*>(OS_Malloc(msg->length));
            // The walk may end after this handler has returned and the request is gone, so the
            // action is given a copy of the full message.
            std::memcpy(copy, msg, msg->length);
            *op = AsyncOperation{h, UILIST_GetContextPosition(h.index, h.node), offset, be::Get32(m + 16), copy};
            UILIST_WalkAsync(&h, UILIST_ORIGIN_CURRENT, offset, 0, AsyncOperationWalked, OS_PtrToU32(op));
            return;
        }
        case 42: RunAction(h.kind, 1, msg); return;
        case 49: case 50: case 52: UILIST_DirDetailsRequest(msg); return;
        default: SYSERR_Report(kErrOperationKind, SYSERR_HERE(), h.kind, h.index); return;
    }
}

void UILIST_SetModelState(uint32_t state) {
    // An out-of-range state is ignored without a report and the old one stays in force.
    if (state < UILIST_MODEL_STATES) g_model_state = state;
}
uint32_t UILIST_GetModelState(void) { return g_model_state; }

bool UILIST_GuardTimerRunning(void) { return g_guard != nullptr && OS_TimerIsRunning(g_guard); }
void UILIST_StartGuardTimer(uint32_t ms) {
    // Lets the guard be started before UILIST_NavInit has run. Its expiry calls an empty function,
    // so whoever starts it has to ask UILIST_GuardTimerRunning whether the time is up.
    if (g_guard == nullptr) g_guard = OS_TimerCreate(GuardExpired);
    OS_TimerStart(g_guard, ms);
}

void UILIST_SetNavObserverForTest(UILIST_NavObserver* observer) { g_observer = observer; }

void UILIST_SetKindOpenerForTest(UILIST_KindOpener* opener, const UILIST_ProviderOps* ops) {
    // Both are set together; null operations leave the opener's providers with their own, and a
    // null opener brings back the real classes.
    g_test_opener = opener;
    g_test_ops = ops;
}

// The timer belongs to the boot that created it: the next boot creates its own.
void UILIST_NavResetForTest(void) {
    g_model_state = 0;
    g_guard = nullptr;
    g_test_opener = nullptr;
    g_test_ops = nullptr;
}

}
