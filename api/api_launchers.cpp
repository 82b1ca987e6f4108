// The launcher resources and the launcher list provider.
#include "api/api_launchers.h"

#include <cstdio>
#include <cstring>

#include <cyg/kernel/kapi.h>
#include <pb_decode.h>

#include "api/api_address.h"
#include "api/api_frame.h"
#include "api/api_notify.h"
#include "api/proto/launchers.pb.h"
#include "mmi_screens/lists/uilist_context.h"
#include "net/coap_message.h"
#include "net/coap_observe.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_ptrarray.h"

namespace {

// Keeps the launchers in one pointer array, each entry owning its own CoAP resource, and lends
// them to list screens through cursors. API_StartLaunchers comes first, since the handlers rely on
// the resources and the array it creates. POST adds an entry, PUT renews it, and DELETE marks it
// for ExpiryRun, which does the removal. Each open cursor counts in open_lists, and while that is
// nonzero the array does not change, so stored indexes stay valid. API_SelectLauncher prepares a
// reply and holds it until EndSelection sends it, on a confirming DELETE, a timeout, a newer pick
// or the release of the cursor.
constexpr const char* kRootPath = "launchers/v0";
// The longest uid gives 12 + 1 + 255 = 268 characters, so a full path fits. Buffers add one byte
// for the terminator.
constexpr uint32_t kPathMax = 286;
constexpr uint8_t kSubAddress = 1;
constexpr uint8_t kItemTypeNone = 0xFF;

// The uid is not stored here: UidOf reads it back from the resource's path. The entry owns its
// resource, and Destroy gives up both together.
struct Launcher {
    COAP_Resource* resource;
    char name[API_LAUNCHER_NAME_CHARS + 1];
    uint64_t time;  // last creation or update (ms); 0 = expired
};

// A list screen's cursor over the launchers.
struct Cursor {
    // Must stay the first member: CursorOf casts the provider pointer straight to a Cursor, and
    // Release frees that same pointer as the whole block.
    ListProvider base;
    // Index into g.list. It is 0 on an empty list too, so a reader must compare it with Count()
    // before using it.
    uint32_t position;
};

// The pending selection: all four set, or all empty.
struct Selection {
    // Owned by the selection until EndSelection hands it to SendReply.
    uint8_t* reply = nullptr;            // the prepared 0x1C58
    // Not owned. Release ends the selection before it frees this cursor, so the pointer does not
    // outlive its target.
    ListProvider* provider = nullptr;    // the cursor that asked
    uint16_t index = API_LAUNCHER_NO_INDEX;
    OS_Timer* timer = nullptr;
};

struct State {
    COAP_Resource* root = nullptr;
    COAP_Resource* selection_resource = nullptr;
    UTIL_PtrArray* list = nullptr;
    OS_Timer* expiry = nullptr;
    // Cursors opened and not yet released. A pending selection belongs to an open cursor, so it
    // also implies a frozen list.
    uint32_t open_lists = 0;
    Selection selection;
};
State g;
cyg_mutex_t g_mutex;
bool g_mutex_ready = false;

// Each check in this file passes its own info number, which tells the stops apart.
[[noreturn]] void Fatal(uint32_t code, uint32_t info = 0) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

// Called from every Guard as well as from the start, so a provider call made before
// API_StartLaunchers still finds an initialised mutex.
void EnsureMutex() {
    if (g_mutex_ready) return;
    cyg_mutex_init(&g_mutex);
    g_mutex_ready = true;
}

// Takes the mutex unless this thread holds it already (a notification
// started under the mutex runs the selection's notifier at once).
class Guard {
public:
    Guard() {
        EnsureMutex();
        taken_ = OS_MutexOwner(&g_mutex) != cyg_thread_self();
        // The lock call returns false when the wait was broken off without getting the mutex.
        // Going on would touch the state unguarded, so this stops instead.
        if (taken_ && !cyg_mutex_lock(&g_mutex)) Fatal(0, 100);
    }
    ~Guard() {
        // Only the Guard that locked unlocks. An inner Guard on the same thread has taken_ false
        // and leaves the mutex to the outer one.
        if (taken_) cyg_mutex_unlock(&g_mutex);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    bool taken_ = false;
};

int32_t Answer(COAP_Message* response, uint32_t code) {
    response->code = code;
    return COAP_HANDLER_READY;
}

// Gives 0 before the list exists, so loops and range checks need no null test of their own.
uint32_t Count() { return g.list != nullptr ? UTIL_PtrArrayCount(g.list) : 0; }
// Does no range check itself: the caller compares i with Count() first.
Launcher* At(uint32_t i) { return static_cast<Launcher*>(UTIL_PtrArrayGet(g.list, i)); }
bool Frozen() { return g.open_lists != 0; }

// The last Uri-Path segment of a launcher's resource: its uid.
const COAP_Option* UidOf(const Launcher* l) {
    // For "launchers/v0/abc" the path options are "launchers", "v0" and "abc", and the loop ends
    // with the last one. Options with other numbers are skipped.
    const COAP_Option* last = nullptr;
    for (const COAP_Option* o = l->resource->path; o != nullptr; o = o->next) {
        if (o->number == COAP_OPTION_URI_PATH) last = o;
    }
    return last;
}

Launcher* ByUid(const char* uid) {
    const size_t n = std::strlen(uid);
    for (uint32_t i = 0; i < Count(); ++i) {
        const COAP_Option* o = UidOf(At(i));
        // Option values carry a length and no terminator, so length and bytes are both compared:
        // "ab" does not match "abc".
        if (o != nullptr && o->length == n && std::memcmp(o->value, uid, n) == 0) return At(i);
    }
    return nullptr;
}

// A null r finds nothing, because an entry is added only once its resource exists.
// API_HandleLauncher can therefore pass on a failed lookup unchecked.
Launcher* ByResource(const COAP_Resource* r) {
    for (uint32_t i = 0; i < Count(); ++i) {
        if (At(i)->resource == r) return At(i);
    }
    return nullptr;
}

// "launchers/v0/<uid>" of a launcher into out (kPathMax + 1 bytes).
void PathOf(const Launcher* l, char* out) {
    const COAP_Option* o = UidOf(l);
    std::snprintf(out, kPathMax + 1, "%s/%.*s", kRootPath, o != nullptr ? static_cast<int>(o->length) : 0,
                  o != nullptr ? reinterpret_cast<const char*>(o->value) : "");
}

// Serves both as the array's destructor and for direct calls. The resource goes first, while the
// entry that holds its pointer still exists.
void Destroy(void* item) {
    auto* l = static_cast<Launcher*>(item);
    if (COAP_RemoveResource(&l->resource) != COAP_OK) Fatal(0, 1);
    OS_Free(l);
}

// The "uid=" query copied and terminated; false when absent or when it
// holds a character that would split the launcher's path.
bool QueryUid(const COAP_Message* request, char* out) {
    // An 8-bit length is at most 255, so the copy and its terminator fit the 256-byte buffers that
    // the callers pass.
    uint8_t length = 0;
    const uint8_t* value = COAP_GetQueryValue(request, "uid=", &length);
    if (value == nullptr) return false;
    std::memcpy(out, value, length);
    out[length] = '\0';
    for (uint32_t i = 0; i < length; ++i) {
        const char c = out[i];
        // With "a/b" the path would end in the segment "b", and ByUid("a/b") could not find the
        // launcher again.
        if (c == '/' || c == '?' || c == '&' || c == ' ') return false;
    }
    return true;
}

bool DecodeName(const COAP_Message* request, char* name) {
    return API_DecodeLauncherName(request->payload, request->payload_length, name);
}

// ---- messages

void PostNotice(uint32_t value) {
    // Sent only when the list changes between empty and not empty: HandlePost sends 0 before the
    // first add, ExpiryRun sends 1 after the last removal.
    auto* m = static_cast<uint8_t*>(OS_Malloc(API_LAUNCHER_NOTICE_BYTES));
    std::memset(m, 0, API_LAUNCHER_NOTICE_BYTES);
    auto* h = reinterpret_cast<OS_Message*>(m);
    h->length = API_LAUNCHER_NOTICE_BYTES;
    h->number = API_MSG_LAUNCHER_NOTICE;
    h->kind = OS_MSG_KIND_HEAP_BUILT;
    const uint8_t node = OS_GetLocalNodeId();
    // Bytes 8 and 9 are the destination and 10 and 11 the sender, as in PrepareReply. Here both
    // are this node.
    m[8] = node;
    m[9] = kSubAddress;
    m[10] = node;
    m[11] = kSubAddress;
    be::Put32(m + 12, API_LAUNCHER_NOTICE_KIND);
    be::Put32(m + 16, value);
    OS_ForwardMessage(OS_TASK_PERS, API_MSG_LAUNCHER_NOTICE, h);
}

// Built while the request is at hand, because a confirmation may come seconds later and the
// request is not kept. SendReply fills in the outcome.
uint8_t* PrepareReply(const API_LauncherRequest* r) {
    auto* m = static_cast<uint8_t*>(OS_Malloc(API_LAUNCHER_REPLY_BYTES));
    std::memset(m, 0, API_LAUNCHER_REPLY_BYTES);
    auto* h = reinterpret_cast<OS_Message*>(m);
    h->length = API_LAUNCHER_REPLY_BYTES;
    h->number = API_MSG_LAUNCHER_REPLY;
    h->kind = OS_MSG_KIND_HEAP_BUILT;
    m[8] = r->node;
    m[9] = r->sub;
    m[10] = OS_GetLocalNodeId();
    m[11] = kSubAddress;
    m[12] = r->context;
    be::Put32(m + 16, API_LAUNCHER_LIST_KIND);
    be::Put32(m + 24, 1);
    return m;
}

// Result must be 0 or 1: the word at 24 is its complement, so 1 gives 0 and 0 gives 1. The message
// is given away here, and the caller must not use it again.
void SendReply(uint8_t* m, uint8_t result) {
    m[13] = result;
    be::Put32(m + 24, 1u - result);
    OS_ForwardMessage(OS_TASK_PERS, API_MSG_LAUNCHER_REPLY, reinterpret_cast<OS_Message*>(m));
}

// ---- the selection

bool Pending() {
    const Selection& s = g.selection;
    const bool any = s.reply != nullptr || s.provider != nullptr || s.index != API_LAUNCHER_NO_INDEX ||
                     s.timer != nullptr;
    const bool all = s.reply != nullptr && s.provider != nullptr && s.index != API_LAUNCHER_NO_INDEX &&
                     s.timer != nullptr;
    // A half-filled selection means the bookkeeping is broken. Code that sets or clears the four
    // fields must therefore not call Pending in between.
    if (any != all) Fatal(s.index, 2);
    return all;
}

// The notifier may run inside this call and reads the selection through Pending, so the four
// fields must be settled before it.
void NotifySelection() {
    if (g.selection_resource != nullptr && COAP_NotifyObservers(g.selection_resource) != COAP_OK) Fatal(0, 3);
}

// Needs the mutex held. Without a pending selection it does nothing, so API_SelectLauncher can
// call it unconditionally.
void EndSelection(uint8_t result) {
    if (!Pending()) return;
    g.selection.index = API_LAUNCHER_NO_INDEX;
    g.selection.provider = nullptr;
    // Pending must find this field null once the notification below runs.
    OS_TimerDelete(&g.selection.timer);
    // The pointer moves to a local and the field is cleared first, so the selection no longer
    // refers to a message that has been sent.
    uint8_t* reply = g.selection.reply;
    g.selection.reply = nullptr;
    SendReply(reply, result);
    NotifySelection();
    API_RunServiceStep();
}

void OnSelectionTimeout(void* payload) {
    uint32_t index = 0;
    std::memcpy(&index, payload, sizeof index);
    Guard lock;
    // The timeout travels as a posted call and may arrive after its selection has ended. If it was
    // for index 2 and index 5 is now pending, it is ignored.
    if (Pending() && g.selection.index == index) EndSelection(0);
}

// Moves the work from the timer callback to the PERS task. The index must be copied in between
// allocating and sending the call.
void SelectionTimerExpired(uint32_t* index) {
    void* copy = OS_AllocCallMsg(OS_TASK_PERS, OnSelectionTimeout, sizeof(uint32_t));
    std::memcpy(copy, index, sizeof(uint32_t));
    OS_SendCallMsg(OS_TASK_PERS);
}

// ---- expiry

void ExpiryRun(void*) {
    if (!API_IsActive() || g.list == nullptr) return;
    {
        Guard lock;
        // A frozen list only skips this round. The timer is still restarted below, so overdue
        // entries go in a run after the last cursor is released.
        if (!Frozen()) {
            // Remembers whether there was anything to lose, so that runs over an already empty
            // list do not repeat the notice.
            const bool had = Count() != 0;
            const uint64_t now = OS_GetTimeMs();
            // No increment here: after a removal the next entry has moved to index i and must be
            // looked at too. If entry 1 of three goes, index 1 is examined again.
            for (uint32_t i = 0; i < Count();) {
                Launcher* l = At(i);
                // An age of 59999 ms stays and 60000 ms goes. The zero mark needs its own test,
                // because shortly after startup now - 0 is still below the limit.
                if (l->time == 0 || now - l->time > API_LAUNCHER_MAX_AGE_MS) {
                    // Taken out of the array before it is freed, so the array does not hold a
                    // dangling pointer.
                    UTIL_PtrArrayRemove(g.list, l);
                    Destroy(l);
                    continue;
                }
                ++i;
            }
            if (had && Count() == 0) PostNotice(1);
        }
    }
    // The period is started again by each run, after the mutex has been released.
    if (g.expiry != nullptr) OS_TimerStart(g.expiry, API_LAUNCHER_EXPIRY_PERIOD_MS);
}

// Runs as the timer callback, so it only posts the work to the PERS task.
void ExpiryTimer() { OS_PostCall(OS_TASK_PERS, ExpiryRun); }

// ---- handlers

int32_t HandlePost(COAP_Message* request, COAP_Message* response) {
    char uid[API_LAUNCHER_UID_CHARS + 1];
    char name[API_LAUNCHER_NAME_CHARS + 1];
    // Both checks come before any change, so a bad request leaves no trace. The caller holds the
    // mutex.
    if (!QueryUid(request, uid) || !DecodeName(request, name)) return Answer(response, COAP_CODE_400_BAD_REQUEST);
    char path[kPathMax + 1];
    // A known uid is answered with its existing path. Neither the name nor the time changes, which
    // is why this also works on a frozen list.
    if (const Launcher* l = ByUid(uid); l != nullptr) {
        PathOf(l, path);
        if (COAP_AddLocationPath(response, path) != COAP_OK) return Answer(response, COAP_CODE_503_UNAVAILABLE);
        return Answer(response, COAP_CODE_204_CHANGED);
    }
    // Tested before the freeze, so a list that is both full and frozen answers 5.03 rather than
    // 4.12.
    if (Count() >= API_LAUNCHERS_MAX) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    if (Frozen()) return Answer(response, API_CODE_412);
    auto* l = static_cast<Launcher*>(OS_Malloc(sizeof(Launcher)));
    std::memset(l, 0, sizeof *l);
    const int n = std::snprintf(path, sizeof path, "%s/%s", kRootPath, uid);
    // snprintf returns the length it wanted to write, so a value above kPathMax would mean a
    // truncated path.
    if (n < 1 || static_cast<uint32_t>(n) > kPathMax) Fatal(static_cast<uint32_t>(n), 4);
    const COAP_ResourceOptions options{COAP_CONTENT_FORMAT_API, COAP_ALLOW_PUT | COAP_ALLOW_DELETE, 0};
    l->resource = COAP_CreateResource(path, nullptr, &options, API_HandleLauncher, nullptr, 0);
    if (l->resource == nullptr) {
        // Nothing is registered yet, so only the memory is given back and Destroy is not used.
        OS_Free(l);
        return Answer(response, COAP_CODE_503_UNAVAILABLE);
    }
    l->time = OS_GetTimeMs();
    std::memcpy(l->name, name, sizeof l->name);
    if (COAP_AddLocationPath(response, path) != COAP_OK) {
        // The entry is not in the array yet, so Destroy alone undoes the creation.
        Destroy(l);
        return Answer(response, COAP_CODE_503_UNAVAILABLE);
    }
    // Must come before the add, while Count() is still 0 for the first launcher.
    if (Count() == 0) PostNotice(0);
    UTIL_PtrArrayAdd(g.list, l);
    return Answer(response, COAP_CODE_201_CREATED);
}

// The notifier passes a null request, so this must not read it. With nothing pending the answer is
// 2.05 without a location path.
int32_t SelectionGet(const COAP_Message* request, COAP_Message* response) {
    if (Pending()) {
        const Launcher* l = g.selection.index < Count() ? At(g.selection.index) : nullptr;
        // The freeze keeps the index valid while a selection is pending, so a miss here is a
        // broken invariant and not a client error.
        if (l == nullptr) Fatal(g.selection.index, 5);
        char path[kPathMax + 1];
        PathOf(l, path);
        if (COAP_AddLocationPath(response, path) != COAP_OK) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    }
    (void)request;
    return Answer(response, COAP_CODE_205_CONTENT);
}

// ---- list provider slots

Cursor* CursorOf(ListProvider* p) { return reinterpret_cast<Cursor*>(p); }

bool IsEmpty(ListProvider*) {
    Guard lock;
    return Count() == 0;
}

uint32_t GetPosition(ListProvider* p) {
    Guard lock;
    return CursorOf(p)->position;
}

void SetPosition(ListProvider* p, uint32_t position) {
    Guard lock;
    // Position 0 is accepted even on an empty list. Any other position must name an existing
    // entry.
    if (position != 0 && position >= Count()) Fatal(position, 6);
    CursorOf(p)->position = position;
}

void GoFirst(ListProvider* p) {
    Guard lock;
    CursorOf(p)->position = 0;
}

void GoLast(ListProvider* p) {
    Guard lock;
    // The test for empty keeps Count() - 1 from wrapping to the largest 32-bit value.
    CursorOf(p)->position = Count() != 0 ? Count() - 1 : 0;
}

bool GoPrev(ListProvider* p) {
    Guard lock;
    Cursor* c = CursorOf(p);
    if (c->position == 0) return false;
    --c->position;
    return true;
}

bool GoNext(ListProvider* p) {
    Guard lock;
    Cursor* c = CursorOf(p);
    // Adding to the position instead of subtracting from the count works for an empty list as
    // well: 0 + 1 >= 0 returns false.
    if (c->position + 1 >= Count()) return false;
    ++c->position;
    return true;
}

bool GetItem(ListProvider* p, char* text, uint32_t size, uint8_t* length, uint8_t* type, uint8_t* first,
             uint8_t* last, uint32_t* value) {
    Guard lock;
    const uint32_t position = CursorOf(p)->position;
    // Covers the empty list. The output arguments are left untouched.
    if (position >= Count()) return false;
    const Launcher* l = At(position);
    uint32_t n = static_cast<uint32_t>(strnlen(l->name, API_LAUNCHER_NAME_CHARS));
    if (size != 0) {
        // Leaves room for the terminator: "Camera" with size 5 gives "Came" and length 4. With
        // size 0 no text is written, but the full length is still reported.
        if (n > size - 1) n = size - 1;
        std::memcpy(text, l->name, n);
        text[n] = '\0';
    }
    *length = static_cast<uint8_t>(n);
    *first = position == 0 ? 1 : 0;
    *last = position + 1 == Count() ? 1 : 0;
    *value = 0;
    *type = kItemTypeNone;
    return true;
}

bool IsItemActive(ListProvider* p) {
    Guard lock;
    // Compares the index and not the provider, so a second cursor also shows the pending entry as
    // active.
    return Pending() && g.selection.index == CursorOf(p)->position;
}

void Release(ListProvider* p) {
    if (p == nullptr) return;
    Guard lock;
    // Catches a release without a matching open. The count would otherwise wrap and leave the list
    // frozen.
    if (g.open_lists == 0) Fatal(0, 7);
    --g.open_lists;
    // Must happen before the free below: the selection would keep a dangling pointer, which a
    // later cursor at the same address could match.
    if (Pending() && g.selection.provider == p) EndSelection(0);
    OS_Free(p);
}

}  // namespace

extern "C" {

// The entries are positional, so the null ones must keep their places.
const UILIST_ProviderOps API_LauncherListProvider = {
    nullptr, IsEmpty, GetPosition, SetPosition, GoFirst, GoLast, GoPrev, GoNext, GetItem, IsItemActive, nullptr,
    Release,
};

void API_StartLaunchers(void) {
    if (g.root != nullptr || g.selection_resource != nullptr) Fatal(0, 8);
    const COAP_ResourceOptions root{COAP_CONTENT_FORMAT_API, COAP_ALLOW_POST, 0};
    g.root = COAP_CreateResource(kRootPath, nullptr, &root, API_HandleLaunchers, nullptr, 0);
    if (g.root == nullptr) Fatal(0, 9);
    const COAP_ResourceOptions selection{COAP_CONTENT_FORMAT_API, COAP_ALLOW_GET | COAP_ALLOW_DELETE, 0};
    g.selection_resource = COAP_CreateResource("launchers/v0/selection", nullptr, &selection,
                                               API_HandleLauncherSelection, API_NotifyLauncherSelection,
                                               API_LAUNCHER_OBSERVE_INTERVAL_S);
    if (g.selection_resource == nullptr) Fatal(0, 10);
    g.list = UTIL_PtrArrayCreate(API_LAUNCHERS_MAX);
    // Lets the array dispose of entries through the same routine as the direct removals.
    UTIL_PtrArraySetDestructor(g.list, Destroy);
    EnsureMutex();
    g.expiry = OS_TimerCreate(ExpiryTimer);
    OS_TimerStart(g.expiry, API_LAUNCHER_EXPIRY_PERIOD_MS);
}

int32_t API_HandleLaunchers(COAP_Message* request, COAP_Message* response) {
    if (!API_IsActive() || g.root == nullptr) Fatal(0, 11);
    if (request->code != COAP_METHOD_POST) Fatal(request->code, 12);
    Guard lock;
    return HandlePost(request, response);
}

int32_t API_HandleLauncher(COAP_Message* request, COAP_Message* response) {
    if (!API_IsActive()) Fatal(0, 13);
    Guard lock;
    // The path decides which launcher is meant. The lookup runs under the mutex, so the entry
    // cannot go away while it is used.
    Launcher* l = ByResource(COAP_FindResource(COAP_ResourceList(), request->options));
    if (request->code == COAP_METHOD_PUT) {
        if (l == nullptr) return Answer(response, API_CODE_412);
        char name[API_LAUNCHER_NAME_CHARS + 1];
        // Decoded before the freeze test, so a bad name gets 4.00 even while a list is open.
        if (!DecodeName(request, name)) return Answer(response, COAP_CODE_400_BAD_REQUEST);
        if (Frozen()) return Answer(response, API_CODE_412);
        std::memcpy(l->name, name, sizeof l->name);
        l->time = OS_GetTimeMs();
        return Answer(response, COAP_CODE_204_CHANGED);
    }
    if (request->code == COAP_METHOD_DELETE) {
        if (l == nullptr || Frozen()) return Answer(response, API_CODE_412);
        // The entry stays in the array until the posted run, and ByUid still finds it until then.
        // If a list opens in between, the removal waits for a later run.
        l->time = 0;
        OS_PostCall(OS_TASK_PERS, ExpiryRun);
        return Answer(response, COAP_CODE_202_DELETED);
    }
    Fatal(request->code, 14);
}

int32_t API_HandleLauncherSelection(COAP_Message* request, COAP_Message* response) {
    if (!API_IsActive() || g.selection_resource == nullptr) Fatal(0, 15);
    Guard lock;
    if (request->code == COAP_METHOD_GET) return SelectionGet(request, response);
    if (request->code != COAP_METHOD_DELETE) Fatal(request->code, 16);
    char uid[API_LAUNCHER_UID_CHARS + 1];
    if (!QueryUid(request, uid)) return Answer(response, COAP_CODE_400_BAD_REQUEST);
    const Launcher* l = ByUid(uid);
    // The uid must name exactly the pending launcher. The index is range-checked before At uses
    // it.
    if (l == nullptr || !Pending() || g.selection.index >= Count() || At(g.selection.index) != l) {
        return Answer(response, COAP_CODE_400_BAD_REQUEST);
    }
    EndSelection(1);
    return Answer(response, COAP_CODE_202_DELETED);
}

int32_t API_NotifyLauncherSelection(COAP_Observer*, COAP_Message* response) {
    Guard lock;
    // Runs inside NotifyObservers with the mutex already held by this thread, which the nested
    // Guard allows.
    SelectionGet(nullptr, response);
    return response->code == COAP_CODE_205_CONTENT ? 0 : 1;
}

ListProvider* API_OpenLauncherList(void) {
    auto* c = static_cast<Cursor*>(OS_Malloc(sizeof(Cursor)));
    std::memset(c, 0, sizeof *c);
    c->base.ops = &API_LauncherListProvider;
    Guard lock;
    // The start position and the count change under one lock, so the list cannot change between
    // them.
    c->position = Pending() ? g.selection.index : 0;
    ++g.open_lists;
    return &c->base;
}

void API_SelectLauncher(const API_LauncherRequest* r) {
    if (UILIST_GetContextTag(r->context) != API_LAUNCHER_LIST_KIND || r->word != 0) Fatal(r->context, 17);
    Guard lock;
    ListProvider* provider = UILIST_GetContextProvider(r->context, r->owner);
    // A pick pending from another list keeps its place, and the new request is refused at once
    // with result 0.
    if (Pending() && g.selection.provider != provider) {
        SendReply(PrepareReply(r), 0);
        return;
    }
    const auto node = static_cast<uint8_t>(r->owner);
    // Kept so that a scroll that falls short can be taken back.
    const uint32_t start = UILIST_GetContextPosition(r->context, node);
    // The distance is signed: 0xFFFF means one step back.
    const auto steps = static_cast<int16_t>(r->position);
    // Fewer steps than asked means the target lies outside the list, so the position is restored
    // and the pick refused.
    if (UILIST_ScrollContext(r->context, node, UILIST_ORIGIN_CURRENT, steps, 0) != steps) {
        UILIST_SetContextPosition(r->context, node, start);
        SendReply(PrepareReply(r), 0);
        return;
    }
    const uint32_t index = CursorOf(provider)->position;
    if (index >= Count()) {
        // An empty list: nothing to pick.
        SendReply(PrepareReply(r), 0);
        return;
    }
    // Any selection left here came from this same list. Its reply goes out with result 0 before
    // the fields are reused.
    EndSelection(0);
    // The list holds at most 20 entries, so the index fits and cannot equal API_LAUNCHER_NO_INDEX.
    g.selection.index = static_cast<uint16_t>(index);
    g.selection.provider = provider;
    g.selection.reply = PrepareReply(r);
    g.selection.timer = OS_TimerCreateWithArg(SelectionTimerExpired, index);
    OS_TimerStart(g.selection.timer, API_LAUNCHER_SELECTION_MS);
    // Only after all four fields are set, because the notifier calls Pending.
    NotifySelection();
    API_RunServiceStep();
}

void API_OnLauncherSelect(const OS_Message* msg) {
    // The last field read is the word in bytes 16 to 19, hence at least 20 bytes.
    if (msg == nullptr || msg->length < 20) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    API_LauncherRequest r{};
    r.node = m[8];
    r.sub = m[9];
    r.owner = m[8];
    r.context = m[12];
    r.position = be::Get16(m + 14);
    r.word = be::Get32(m + 16);
    API_SelectLauncher(&r);
}

bool API_DecodeLauncherName(const uint8_t* data, uint32_t length, char* name) {
    // Starts as all zeros, so an absent field gives an empty name. The limit of 14 passed below
    // keeps the last byte as terminator.
    char text[API_LAUNCHER_NAME_CHARS + 1] = {};
    API_StringBuffer buffer{text, API_LAUNCHER_NAME_CHARS};
    API_LauncherName m = API_LauncherName_init_zero;
    m.name.funcs.decode = API_DecodeString;
    m.name.arg = &buffer;
    pb_istream_t stream = pb_istream_from_buffer(data, length);
    if (!pb_decode(&stream, API_LauncherName_fields, &m)) return false;
    // Copied only after a full decode, so a failure leaves the caller's buffer as it was.
    std::memcpy(name, text, sizeof text);
    return true;
}

uint32_t API_LauncherCountForTest(void) { return Count(); }
uint32_t API_LauncherOpenListsForTest(void) { return g.open_lists; }
uint16_t API_LauncherSelectedForTest(void) { return g.selection.index; }

void API_LaunchersResetForTest(void) {
    if (g.expiry != nullptr) OS_TimerDelete(&g.expiry);
    if (g.selection.timer != nullptr) OS_TimerDelete(&g.selection.timer);
    OS_Free(g.selection.reply);
    if (g.list != nullptr) {
        // The CoAP layer is reset on its own: the resources are not removed.
        for (uint32_t i = 0; i < Count(); ++i) OS_Free(At(i));
        // The entries were freed just above, so the array is emptied without running Destroy on
        // them.
        UTIL_PtrArrayClear(g.list, false);
        UTIL_PtrArrayDestroy(g.list);
    }
    g = State{};
}
}
