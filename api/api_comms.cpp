// The comms resources.
#include "api/api_comms.h"

#include <cstdio>
#include <cstring>

#include <pb_encode.h>

#include "api/api_codec.h"
#include "api/api_frame.h"
#include "api/proto/comms.pb.h"
#include "mmi_screens/lists/uilist_context.h"
#include "net/coap_message.h"
#include "net/coap_observe.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "system/util_random.h"
#include "system/util_tea.h"

namespace {

// Offers a list kept by another service as CoAP resources. The fixed root resource gives the
// location of a session resource, which reports name, selection and count, returns entries by
// index and accepts a selection. API_CommsListener copies incoming messages into calls on the PERS
// task, where the On... functions update the one shared record g. At most one open or read is
// outstanding, tracked by g.state, and a close wanted meanwhile waits in close_requested. A GET or
// PUT whose entry is not buffered posts a read and answers "not ready"; it can be answered when
// the handler is called again after the reply.
constexpr uint8_t kNoHandle = 255;
constexpr uint32_t kNameBytes = 45;
constexpr uint32_t kZoneGroupNameBytes = 15;
constexpr uint32_t kBlockBytes = UILIST_PAGE_ITEMS * UILIST_PAGE_ITEM_BYTES;  // 240
constexpr uint32_t kMaxBlocks = UILIST_PAGE_ITEMS;
constexpr uint32_t kIntervalSeconds = 15;
constexpr uint32_t kPathBytes = 32;
constexpr uint32_t kTargetBytes = 32;

constexpr uint32_t kOpenBytes = 28;
constexpr uint32_t kReadBytes = 52;
constexpr uint32_t kCloseBytes = 16;
constexpr uint32_t kSelectBytes = 24;
constexpr uint32_t kSelectZoneBytes = 40;

// In the signed fields -1 means unknown or none, which differs from 0: a count of 0 is a list
// known to be empty. An idle state goes with handle 255, and SessionStartInTask checks this.
struct Session {
    uint32_t state = API_COMMS_IDLE;
    uint8_t handle = kNoHandle;
    uint32_t mode = API_COMMS_MODE_NONE;
    uint32_t mode_value = 0;
    int32_t count = -1;
    // Index of the window's first entry. Reads are addressed relative to it, so it must follow
    // each read that is posted.
    int32_t window_start = -1;
    uint32_t window_length = 0;
    bool filled = false;  // the block buffer holds the window's entries
    int32_t selected = -1;
    // Index chosen by a PUT but not yet confirmed. It becomes the selection once a message reports
    // the zone or workgroup stored in the next two fields.
    int32_t pending_select = -1;
    int32_t pending_zone = -1;
    int32_t pending_workgroup = -1;
    int32_t zone = -1;
    int32_t workgroup = -1;
    char name[kNameBytes + 1] = {};
    uint8_t block[kBlockBytes] = {};
    // Until the first selection last_select_ms holds no real time, and without this flag a PUT
    // soon after time 0 would be refused.
    bool selected_once = false;
    uint64_t last_select_ms = 0;
    // Set when the list should be closed while a reply is still due; OnOpened or OnEntries then
    // carries it out.
    uint8_t close_requested = 0;
    COAP_Resource* root = nullptr;
    COAP_Resource* session = nullptr;
    // Built at the first open and kept, so a session resource created again later has the same
    // path.
    char path[kPathBytes] = {};
};
Session g;

[[noreturn]] void Fatal(uint32_t code, uint32_t info = 0) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

int32_t Answer(COAP_Message* response, uint32_t code) {
    response->code = code;
    return COAP_HANDLER_READY;
}

// ---- requests to the list service

uint8_t* NewRequest(uint8_t* m, uint32_t size, uint16_t number) {
    // Clears the whole message, so fields a caller does not set go out as 0. The header and the
    // two address pairs take the first 12 bytes, and the request's own fields start at offset 12.
    std::memset(m, 0, size);
    const OS_Message header{static_cast<uint16_t>(size), number, OS_MSG_KIND_QUEUED};
    std::memcpy(m, &header, sizeof header);
    const uint8_t node = OS_GetLocalNodeId();
    m[8] = node;
    // OnOpened compares byte 9 of the reply with this sub-address to skip opens that are not its
    // own.
    m[9] = API_COMMS_SUB_ADDRESS;
    m[10] = node;
    m[11] = API_COMMS_SUB_ADDRESS;
    return m;
}

void Send(const uint8_t* m) { OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m)); }

// Takes the handle as an argument because OnOpened also closes one that was never stored in g.
void SendClose(uint8_t handle) {
    uint8_t m[kCloseBytes];
    NewRequest(m, sizeof m, UILIST_MSG_CLOSE);
    m[12] = handle;
    Send(m);
}

void SessionStartInTask(void*);

// The open runs as a call of its own, after the current handler has finished its changes to g.
void PostSessionStart() { OS_PostCall(OS_TASK_PERS, SessionStartInTask); }

void SessionStartInTask(void*) {
    // Several posted starts do no harm: the first one leaves the idle state and the later ones
    // return here. Without a mode there is nothing to open.
    if (g.root == nullptr || g.mode == API_COMMS_MODE_NONE || g.state != API_COMMS_IDLE) return;
    if (g.handle != kNoHandle) Fatal(g.handle);
    uint8_t m[kOpenBytes];
    NewRequest(m, sizeof m, UILIST_MSG_OPEN);
    be::Put32(m + 12, g.mode);
    m[16] = 0;
    be::Put32(m + 20, g.mode_value);
    Send(m);
    g.state = API_COMMS_OPENING;
}

// ---- the session id and its path

void SessionKey(uint8_t* key) {
    // A stored key is used as it is. Otherwise one is put together from a random number and the
    // millisecond clock and stored, so that later calls read the same key.
    if (NV_ReadItem(API_COMMS_SESSION_KEY_ITEM, key, 16)) return;
    const uint32_t random = UTIL_RandomBelow(0x7FFFFFFF);
    const uint64_t now = OS_GetTimeMs();
    be::Put32(key, random);
    be::Put32(key + 4, static_cast<uint32_t>(now >> 32));
    be::Put32(key + 8, static_cast<uint32_t>(now));
    be::Put32(key + 12, random ^ static_cast<uint32_t>(now));
    // If the store cannot be opened, the new key still serves this call but is not kept.
    if (NV_Begin()) {
        NV_WriteItem(API_COMMS_SESSION_KEY_ITEM, key, 16);
        NV_Commit(nullptr);
    }
}

// Packs the current mode and zone into 8 bytes, encrypts them with the key and prints the two
// words in hex.
void MakePath() {
    uint8_t key[16] = {};
    SessionKey(key);
    uint8_t block[8];
    be::Put32(block, g.mode);
    be::Put32(block + 4, static_cast<uint32_t>(g.zone));
    UTIL_TeaEncryptBlock(block, key);
    // Only the second word is padded, which keeps the split between the words unambiguous: 0x1a
    // and 0x2b give "comms/v0/1a0000002b". The longest path has 25 characters and fits the 32
    // bytes.
    std::snprintf(g.path, sizeof g.path, "comms/v0/%lx%08lx", static_cast<unsigned long>(be::Get32(block)),
                  static_cast<unsigned long>(be::Get32(block + 4)));
}

// ---- notifications and session ends

void NotifyRoot() {
    if (g.root == nullptr) return;
    if (COAP_NotifyObservers(g.root) != COAP_OK) Fatal(1);
}

void NotifySession() {
    if (g.session != nullptr && COAP_NotifyObservers(g.session) != COAP_OK) Fatal(2);
    // Runs even without a session resource, since a root request may be waiting too.
    API_RunServiceStep();
}

// Forgets what was known of the list and removes the session resource. The list handle and the
// state are left alone; the zone handlers call CloseAndRestart afterwards for those.
void SessionEnd() {
    g.count = -1;
    g.selected = -1;
    g.pending_select = -1;
    if (g.session != nullptr && COAP_RemoveResource(&g.session) != COAP_OK) Fatal(3);
    // Must be null before the root is notified, because AnswerRoot adds the session's location as
    // long as this pointer is set.
    g.session = nullptr;
    NotifyRoot();
    API_RunServiceStep();
}

// Gives up the list handle and opens the list again, while the session resource stays in place for
// its clients.
void CloseAndRestart() {
    // A reply is still due, and while opening the handle is not even known, so the close is only
    // noted.
    if (g.state == API_COMMS_OPENING || g.state == API_COMMS_READING) {
        g.close_requested = 1;
        return;
    }
    // No handle is held after a refused or abandoned open, and then there is nothing to close.
    if (g.handle != kNoHandle) SendClose(g.handle);
    g.handle = kNoHandle;
    g.state = API_COMMS_IDLE;
    g.filled = false;
    PostSessionStart();
}

// ---- indications

void OnOpened(void* payload) {
    // The payload is a copy of the whole message including its header, so the offsets count from
    // the header's start.
    const auto* m = static_cast<const uint8_t*>(payload);
    if (m[9] != API_COMMS_SUB_ADDRESS) return;
    if (g.state != API_COMMS_OPENING) Fatal(g.state);
    const bool accepted = m[12] != 0;
    if (g.close_requested != 0) {
        // The state has to leave "opening" first, or CloseAndRestart would merely set the flag
        // again.
        g.state = API_COMMS_IDLE;
        g.close_requested = 0;
        CloseAndRestart();
        // The new handle was never stored in g, so CloseAndRestart could not close it and it is
        // closed here directly.
        if (accepted) SendClose(m[13]);
        return;
    }
    if (!accepted) {
        // A refused open is not repeated from here; a restart message or a mode, zone or workgroup
        // message starts the next attempt.
        g.state = API_COMMS_IDLE;
        SessionEnd();
        return;
    }
    // API_CommsPostRead accepts only the open state and needs the handle, so both are set before
    // it is called.
    g.state = API_COMMS_OPEN;
    g.handle = m[13];
    g.window_start = -1;
    g.window_length = 0;
    g.filled = false;
    g.count = -1;
    // The first of two reads after an open: this one fetches the selection, and its reply leads to
    // a second that finds the count.
    API_CommsPostRead(0, API_COMMS_START_SELECTION, 1);
    // After a mere reopen the resource still exists and is kept together with its observers.
    if (g.session == nullptr) {
        if (g.path[0] == '\0') MakePath();
        const COAP_ResourceOptions options{COAP_CONTENT_FORMAT_API, COAP_ALLOW_GET | COAP_ALLOW_PUT, 0};
        g.session = COAP_CreateResource(g.path, nullptr, &options, API_HandleCommsSession, API_NotifyCommsSession,
                                        kIntervalSeconds);
        if (g.session == nullptr) Fatal(4);
    }
    // Notified after the resource is created, so that the notification carries its location.
    NotifyRoot();
    API_RunServiceStep();
}

void OnEntries(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    // A reply for a handle given up in the meantime is stale and ignored.
    if (m[12] != g.handle || g.handle == kNoHandle) return;
    if (m[13] != 0 || be::Get32(m + 24) != 0 || g.state != API_COMMS_READING || g.session == nullptr) {
        Fatal(5, g.state);
    }
    if (g.close_requested != 0) {
        // As in OnOpened the state is reset first, but here g.handle is still set and
        // CloseAndRestart sends the close itself.
        g.state = API_COMMS_IDLE;
        g.close_requested = 0;
        CloseAndRestart();
        return;
    }
    g.state = API_COMMS_OPEN;
    const uint16_t reply_count = be::Get16(m + 30);
    g.window_length = reply_count;
    const uint32_t kind = be::Get32(m + 16);
    const uint16_t start = be::Get16(m + 20);
    const auto value = static_cast<int16_t>(be::Get16(m + 22));
    if (reply_count == 0) {
        // An empty list has no last entry to ask for, so the count is settled here without the
        // second read.
        g.count = 0;
        g.selected = -1;
        g.filled = false;
        NotifySession();
        return;
    }
    if (start == API_COMMS_START_SELECTION) {
        if (kind != 0) Fatal(6, kind);
        // The selection comes back as a negative offset: a value of -3 means entry 3 is selected.
        g.selected = -value;
        g.filled = false;  // the reply carries no entries of a window
        if (g.count >= 0) {
            g.window_start = 0;
            NotifySession();
        } else {
            // The count is still unknown, so the last entry is requested next. Observers are
            // notified only after that reply, when selection and count are both known.
            API_CommsPostRead(1, API_COMMS_START_LAST, 1);
        }
        return;
    }
    if (start == API_COMMS_START_LAST) {
        if (kind != 1 || value < 0) Fatal(7, kind);
        g.window_start = value;
        // The value is the index of the last entry, so 11 means 12 entries.
        g.count = value + 1;
        g.filled = false;
        NotifySession();
        return;
    }
    // A reply to a window read repeats the requested relative start. It is compared as a signed
    // 16-bit number because a window can move backwards: 0xFFFE stands for -2.
    if (kind != 0 || value != static_cast<int16_t>(start) || g.count < 0) Fatal(8, start);
    // The whole block is copied even for a short window; window_length tells how many of its
    // entries count.
    std::memcpy(g.block, m + 32, kBlockBytes);
    // Set before the service step, so that a GET or PUT handled from there finds its window
    // filled.
    g.filled = true;
    API_RunServiceStep();
}

// Registered for UILIST_MSG_CHANGED: a changed list is closed and opened again, which also reads
// its selection and count afresh.
void OnClosed(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    if (m[12] != g.handle || g.handle == kNoHandle) return;
    CloseAndRestart();
}

// Modes 0 and 2 lead to the named list and mode 1 to the zone list. Any other value leaves no
// mode, so the open list is closed and SessionStartInTask does not open a new one.
void OnMode(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    switch (be::Get32(m + 12)) {
        case 0:
        case 2:
            g.mode = API_COMMS_MODE_NAMED;
            g.mode_value = 0;
            break;
        case 1:
            g.mode = API_COMMS_MODE_ZONES;
            g.mode_value = 256;
            break;
        default: g.mode = API_COMMS_MODE_NONE; break;
    }
    CloseAndRestart();
}

// The size may be at most 45, so that the last byte stays zero as terminator; the callers pass 45
// and 15. Clearing first removes the rest of a longer earlier name.
void StoreName(const uint8_t* text, uint32_t size) {
    std::memset(g.name, 0, sizeof g.name);
    std::memcpy(g.name, text, size);
}

void OnZone(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    const auto zone = static_cast<int32_t>(be::Get32(m + 64));
    // A repeated report of the same zone must not end the session its clients are using.
    if (zone == g.zone) return;
    SessionEnd();
    g.zone = zone;
    StoreName(m + 17, kNameBytes);
    CloseAndRestart();
}

// Turns the choice made by a PUT into the reported selection and tells the session's observers.
void TakePending() {
    g.selected = g.pending_select;
    g.pending_select = -1;
    NotifySession();
}

// Reports zone and workgroup together and does nothing when both are unchanged.
void OnZoneGroup(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    const int32_t zone = be::Get16(m + 98);
    const int32_t workgroup = be::Get16(m + 100);
    const bool new_zone = zone != g.zone;
    const bool new_workgroup = workgroup != g.workgroup;
    if (!new_zone && !new_workgroup) return;
    if (new_zone) {
        // Ending the session also drops a pending selection; the selection is then read anew once
        // the list is open again.
        SessionEnd();
        g.zone = zone;
        StoreName(m + 82, kZoneGroupNameBytes);
    }
    g.workgroup = workgroup;
    // Confirms the PUT only if both numbers match what it asked for, so a change made elsewhere is
    // not taken for it.
    if (g.pending_select >= 0 && g.zone == g.pending_zone && g.workgroup == g.pending_workgroup) TakePending();
    CloseAndRestart();
}

// Here the workgroup alone confirms a pending selection, and the list is reopened even when the
// workgroup is unchanged.
void OnWorkgroup(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    const int32_t workgroup = be::Get16(m + 12);
    if (workgroup != g.workgroup) g.workgroup = workgroup;
    if (g.pending_select >= 0 && workgroup == g.pending_workgroup) TakePending();
    CloseAndRestart();
}

// The size is both the shortest message accepted and the number of bytes copied for the handler.
struct Taken {
    uint16_t number;
    uint32_t size;
    OS_CallFunction* handler;
};
// Each size has to cover the highest offset its handler reads: OnZone reads up to byte 67 of 104,
// OnZoneGroup up to byte 101 of 156. A handler that reads further needs a larger size here.
constexpr Taken kTaken[] = {
    {UILIST_MSG_OPENED, UILIST_OPENED_BYTES, OnOpened},   {UILIST_MSG_PAGE, UILIST_PAGE_BYTES, OnEntries},
    {UILIST_MSG_CHANGED, UILIST_CHANGED_BYTES, OnClosed}, {API_MSG_COMMS_MODE, 36, OnMode},
    {API_MSG_COMMS_WORKGROUP, 112, OnWorkgroup},          {API_MSG_COMMS_ZONE, 104, OnZone},
    {API_MSG_COMMS_ZONE_GROUP, 156, OnZoneGroup},
};

// ---- payloads

int32_t SetPayload(const COAP_Message* request, COAP_Message* response, API_EncodedPayload* payload) {
    const int32_t r = COAP_SetPayload(request, response, payload->data, payload->length, true);
    // Released before the result is looked at, so every return below leaves the buffer freed.
    API_FreePayload(payload);
    if (r == COAP_ERR_BAD_OPTION) return COAP_HANDLER_READY;  // the layer answered 4.02
    if (r != COAP_OK) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    if (COAP_SetContentFormat(response, COAP_CONTENT_FORMAT_API) != COAP_OK) {
        return Answer(response, COAP_CODE_503_UNAVAILABLE);
    }
    return Answer(response, COAP_CODE_205_CONTENT);
}

// Sends selection and count only when they are known, so a client can tell an unknown count from
// 0. For a notification the request is null.
int32_t AnswerState(const COAP_Message* request, COAP_Message* response) {
    CommsState msg = CommsState_init_zero;
    API_SizedString name{g.name, static_cast<uint32_t>(strnlen(g.name, kNameBytes))};
    msg.name.funcs.encode = API_EncodeOptionalString;
    msg.name.arg = &name;
    msg.has_selected = g.selected >= 0;
    msg.selected = static_cast<uint32_t>(g.selected >= 0 ? g.selected : 0);
    msg.has_count = g.count >= 0;
    msg.count = static_cast<uint32_t>(g.count >= 0 ? g.count : 0);
    API_EncodedPayload payload{};
    if (!API_EncodeToHeap(&payload, &msg, CommsState_fields)) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    return SetPayload(request, response, &payload);
}

// One entry of the block buffer, decoded through the list service's item
// codec.
struct EntryArgs {
    // Storage the entry's callbacks point into. It must stay in place until the entry has been
    // encoded.
    UILIST_PageItem item;
    API_SizedString name;
    // Large enough for the longest text, "zone-workgroup:65535/65535", with 26 characters.
    char target[kTargetBytes];
    API_SizedString target_text;
};

bool EncodeTargets(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    const auto* a = static_cast<const EntryArgs*>(*arg);
    // In the named mode the field is omitted by returning success without writing.
    if (g.mode != API_COMMS_MODE_ZONES) return true;
    return pb_encode_tag_for_field(stream, field) &&
           pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(a->target), std::strlen(a->target));
}

void BuildEntry(CommsEntry* out, EntryArgs* args, uint32_t index) {
    UILIST_GetPageItem(g.block + index * UILIST_PAGE_ITEM_BYTES, &args->item);
    *out = CommsEntry_init_zero;
    out->has_kind = true;
    if (g.mode == API_COMMS_MODE_NAMED) {
        out->kind = 2;
    } else {
        // Item types other than 1 and 2 are reported as kind 0.
        out->kind = args->item.type == 1 || args->item.type == 2 ? args->item.type : 0;
    }
    // The item's own length is capped at the text array's size less one, and a zero byte before
    // that ends the name earlier.
    const uint32_t length = strnlen(args->item.text, args->item.length < UILIST_ITEM_TEXT_BYTES ? args->item.length
                                                                                             : UILIST_ITEM_TEXT_BYTES - 1);
    args->name = {args->item.text, length};
    out->name.funcs.encode = API_EncodeOptionalString;
    out->name.arg = &args->name;
    // The upper half of aux is the zone and the lower half the workgroup: 0x00050007 becomes
    // "zone-workgroup:5/7".
    std::snprintf(args->target, sizeof args->target, "zone-workgroup:%u/%u",
                  static_cast<unsigned>(args->item.aux >> 16), static_cast<unsigned>(args->item.aux & 0xFFFFu));
    out->targets.funcs.encode = EncodeTargets;
    out->targets.arg = args;
}

// Runs in both encoding passes and rebuilds each entry from g.block. One set of locals per turn is
// enough, because the submessage is complete before the next turn.
bool EncodeBlocks(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    const uint32_t n = *static_cast<const uint32_t*>(*arg);
    for (uint32_t i = 0; i < n; ++i) {
        EntryArgs args{};
        CommsEntryBlock block = CommsEntryBlock_init_zero;
        block.has_entry = true;
        BuildEntry(&block.entry, &args, i);
        if (!pb_encode_tag_for_field(stream, field)) return false;
        if (!pb_encode_submessage(stream, CommsEntryBlock_fields, &block)) return false;
    }
    return true;
}

int32_t AnswerEntries(const COAP_Message* request, COAP_Message* response, bool list) {
    API_EncodedPayload payload{};
    bool ok = false;
    if (list) {
        CommsEntryList msg = CommsEntryList_init_zero;
        // The block buffer holds no more than kMaxBlocks entries, and BuildEntry does not check
        // its index.
        uint32_t n = g.window_length < kMaxBlocks ? g.window_length : kMaxBlocks;
        msg.blocks.funcs.encode = EncodeBlocks;
        msg.blocks.arg = &n;
        ok = API_EncodeToHeap(&payload, &msg, CommsEntryList_fields);
    } else {
        EntryArgs args{};
        CommsEntryBlock msg = CommsEntryBlock_init_zero;
        msg.has_entry = true;
        BuildEntry(&msg.entry, &args, 0);
        ok = API_EncodeToHeap(&payload, &msg, CommsEntryBlock_fields);
    }
    if (!ok) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    return SetPayload(request, response, &payload);
}

// "name=" decimal value; false when absent.
bool QueryNumber(const COAP_Message* request, const char* prefix, uint32_t* value) {
    uint8_t length = 0;
    const uint8_t* v = COAP_GetQueryValue(request, prefix, &length);
    // The value is left untouched when the option is absent, so a default set by the caller stays
    // in force.
    if (v == nullptr) return false;
    *value = COAP_ParseDecimal(reinterpret_cast<const char*>(v), length);
    return true;
}

// Asks for the window of `length` entries at `index` (start relative to the
// current window start).
void AskWindow(uint32_t index, uint32_t length) {
    // From window start 10, index 8 gives -2, sent as 0xFFFE.
    const int32_t relative = static_cast<int32_t>(index) - g.window_start;
    API_CommsPostRead(0, static_cast<uint16_t>(relative), length);
    // Moved at once, without waiting for the reply, so that the next relative start is counted
    // from the window just requested.
    g.window_start = static_cast<int32_t>(index);
    g.filled = false;
}

int32_t HandleSessionGet(COAP_Message* request, COAP_Message* response) {
    uint32_t index = 0;
    // Without an index the state is answered from g alone, even while a read is running.
    if (!QueryNumber(request, "index=", &index)) return AnswerState(request, response);
    if (g.state != API_COMMS_OPEN) return COAP_HANDLER_NOT_READY;
    // The count is settled before the list rests in the open state, so a negative one here means
    // the order of reads was broken.
    if (g.count < 0) Fatal(9);
    if (index >= static_cast<uint32_t>(g.count)) return Answer(response, COAP_CODE_400_BAD_REQUEST);
    uint32_t blocks = 1;
    // The mere presence of "blocks=" selects the list form: "blocks=1" gives a list with one
    // block, no option gives a bare block.
    const bool listed = QueryNumber(request, "blocks=", &blocks);
    if (blocks < 1 || blocks > kMaxBlocks) return Answer(response, COAP_CODE_400_BAD_REQUEST);
    // Starts travel as signed 16-bit numbers, so an index may not exceed 32767.
    if ((index & 0x8000u) != 0) Fatal(10, index);
    const uint32_t left = static_cast<uint32_t>(g.count) - index;
    // Trims the window at the list's end: with 12 entries, index 10 and 5 blocks, 2 entries are
    // requested.
    const uint32_t length = blocks < left ? blocks : left;
    // Start, length and content must all match; a window that a PUT fetched with one entry does
    // not serve a longer GET.
    if (static_cast<int32_t>(index) != g.window_start || length != g.window_length || !g.filled) {
        AskWindow(index, length);
        return COAP_HANDLER_NOT_READY;
    }
    if (g.window_length == 0) Fatal(11);
    return AnswerEntries(request, response, listed);
}

int32_t HandleSessionPut(COAP_Message* request, COAP_Message* response) {
    uint32_t index = 0;
    if (!QueryNumber(request, "index=", &index)) return Answer(response, COAP_CODE_400_BAD_REQUEST);
    const uint64_t now = OS_GetTimeMs();
    // Selections too close together are refused before the list is touched; a gap of exactly
    // API_COMMS_SELECT_GAP_MS is still too short.
    if (g.selected_once && now - g.last_select_ms <= API_COMMS_SELECT_GAP_MS) {
        return Answer(response, COAP_CODE_503_UNAVAILABLE);
    }
    if (g.state != API_COMMS_OPEN) return COAP_HANDLER_NOT_READY;
    if (g.count < 0) Fatal(12);
    if (index >= static_cast<uint32_t>(g.count)) return Answer(response, COAP_CODE_400_BAD_REQUEST);
    // The chosen entry must be the first in the buffer, since the zone branch below reads its
    // target from there. The window's length does not matter.
    if (static_cast<int32_t>(index) != g.window_start || !g.filled) {
        AskWindow(index, 1);
        return COAP_HANDLER_NOT_READY;
    }
    // The gap is counted from here, so the rounds that only fetched the window do not use it up.
    g.selected_once = true;
    g.last_select_ms = now;
    g.pending_select = static_cast<int32_t>(index);
    if (g.window_length == 0) Fatal(13);
    if (g.mode == API_COMMS_MODE_NAMED) {
        uint8_t m[kSelectBytes];
        NewRequest(m, sizeof m, UILIST_MSG_SELECT);
        // The message names no index, only the handle; the check above has placed the window's
        // start on the chosen entry.
        m[12] = g.handle;
        Send(m);
        // Named entries bring no zone of their own, so the current zone and workgroup are what a
        // confirming message has to report.
        g.pending_zone = g.zone;
        g.pending_workgroup = g.workgroup;
    } else if (g.mode == API_COMMS_MODE_ZONES) {
        // Read from the first item of the block and split into zone and workgroup as in
        // BuildEntry.
        const uint32_t aux = be::Get32(g.block + 44);
        const uint16_t zone = static_cast<uint16_t>(aux >> 16);
        const uint16_t workgroup = static_cast<uint16_t>(aux & 0xFFFFu);
        uint8_t m[kSelectZoneBytes];
        NewRequest(m, sizeof m, API_MSG_COMMS_SELECT_ZONE);
        be::Put32(m + 12, 7);
        be::Put32(m + 16, 2);
        be::Put16(m + 22, zone);
        be::Put16(m + 24, workgroup);
        be::Put32(m + 28, 1);
        be::Put32(m + 36, 1);
        Send(m);
        g.pending_zone = zone;
        g.pending_workgroup = workgroup;
    } else {
        Fatal(14, g.mode);
    }
    // Says that the request was sent. The reported selection changes only with a confirming
    // message or a new read.
    return Answer(response, COAP_CODE_204_CHANGED);
}

int32_t AnswerRoot(COAP_Message* response) {
    // Without a session the answer is still 2.05, but it carries no location.
    if (g.session == nullptr) return Answer(response, COAP_CODE_205_CONTENT);
    if (COAP_AddLocationPath(response, g.path) != COAP_OK) return Answer(response, COAP_CODE_400_BAD_REQUEST);
    return Answer(response, COAP_CODE_205_CONTENT);
}

}  // namespace

extern "C" {

// Creates only the root resource. The mode is still none, so the list is first opened after a mode
// message.
void API_StartComms(void) {
    // Saved before g is reset, because the reset would hide that the root already exists; a second
    // start is fatal.
    const COAP_Resource* root = g.root;
    g = Session{};
    if (root != nullptr) Fatal(0, 0);
    const COAP_ResourceOptions options{COAP_CONTENT_FORMAT_API, COAP_ALLOW_GET, 0};
    g.root = COAP_CreateResource("comms/v0", nullptr, &options, API_HandleComms, API_NotifyComms, kIntervalSeconds);
    if (g.root == nullptr) Fatal(0, 1);
}

// Touches nothing in g itself; the work is handed to the PERS task, where the state is changed.
void API_CommsListener(OS_Message* msg) {
    if (msg == nullptr || !API_IsActive()) return;
    if (msg->number == API_MSG_COMMS_RESTART_A || msg->number == API_MSG_COMMS_RESTART_B) {
        // Only starts a session when none is running: in any state but idle the posted call
        // returns at once.
        PostSessionStart();
        return;
    }
    for (const Taken& t : kTaken) {
        if (msg->number != t.number) continue;
        if (msg->length < t.size) return;  // a short copy would be read past its end
        // The copy must be filled between the allocation and the send, and a longer message is cut
        // to the size its handler knows.
        void* copy = OS_AllocCallMsg(OS_TASK_PERS, t.handler, t.size);
        std::memcpy(copy, msg, t.size);
        OS_SendCallMsg(OS_TASK_PERS);
        return;
    }
}

int32_t API_HandleComms(COAP_Message* request, COAP_Message* response) {
    if (!API_IsActive() || g.root == nullptr) Fatal(0);
    if (request->code != COAP_METHOD_GET) Fatal(request->code);
    // Waits for a running open, so that the client gets the session's location instead of an
    // answer without one.
    if (g.session == nullptr && g.state == API_COMMS_OPENING) return COAP_HANDLER_NOT_READY;
    return AnswerRoot(response);
}

int32_t API_NotifyComms(COAP_Observer*, COAP_Message* response) {
    if (!API_IsActive() || g.root == nullptr) Fatal(0);
    AnswerRoot(response);
    return 0;
}

int32_t API_HandleCommsSession(COAP_Message* request, COAP_Message* response) {
    if (!API_IsActive() || g.session == nullptr) Fatal(0);
    if (request->code == COAP_METHOD_GET) return HandleSessionGet(request, response);
    if (request->code == COAP_METHOD_PUT) return HandleSessionPut(request, response);
    // The resource is created with GET and PUT only, so any other method arriving here is an
    // internal error.
    Fatal(request->code);
}

int32_t API_NotifyCommsSession(COAP_Observer*, COAP_Message* response) {
    if (!API_IsActive() || g.session == nullptr) Fatal(0);
    // There is no request behind a notification. Observers get the state, never entries.
    AnswerState(nullptr, response);
    return response->code == COAP_CODE_205_CONTENT ? 0 : 1;
}

// Posts one read and leaves the state at "reading", so a second read before the reply is fatal;
// request handlers check for the open state first.
void API_CommsPostRead(uint32_t kind, uint16_t start, uint32_t count) {
    if (count > kMaxBlocks) Fatal(count);
    if (g.state != API_COMMS_OPEN) Fatal(g.state, 1);
    uint8_t m[kReadBytes];
    NewRequest(m, sizeof m, UILIST_MSG_GET_PAGE);
    m[12] = g.handle;
    be::Put32(m + 16, kind);
    be::Put16(m + 20, start);
    be::Put16(m + 28, static_cast<uint16_t>(count));
    Send(m);
    g.state = API_COMMS_READING;
}

// Empty until the first open. The pointer refers to g itself, so its text changes when g is reset.
const char* API_CommsSessionPath(void) { return g.path; }

API_CommsView API_CommsViewForTest(void) {
    return {g.state,          g.handle,    g.mode,      g.count,           g.window_start,
            g.window_length, g.selected,  g.pending_select, g.zone,        g.workgroup,
            g.close_requested, g.session != nullptr};
}

// Forgets the resource pointers without removing the resources.
void API_CommsResetForTest(void) { g = Session{}; }
}
