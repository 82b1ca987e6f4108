// List channel changes of the "PERS task" (see the header).
#include "callproc/context/cp_list_change.h"

#include <cstring>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_channel_ops.h"
#include "callproc/context/cp_context.h"
#include "callproc/context/cp_current_channel.h"
#include "callproc/context/cp_list_select.h"
#include "callproc/scan/cp_scan_support.h"
#include "data_services/rds_channel.h"
#include "pers/pers_host.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/storage_aliases.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kNone = CP_ACTIVITY_NONE;

// State shared by the callbacks, queries and message handlers below, used without a lock because
// they run in the "PERS task". A selection passes through it in steps: staged while the scan
// activity is being opened, pending_channel once CP_ListChangeStarted runs, and deferred when it
// has to wait for the running list change to end. In the channel fields 0xFFFF means none, so 0
// remains a usable entry number.
struct State {
    // Activity that was opened but has not started yet. CP_ListChangeStarted empties it and keeps
    // the running activity in list_handle, so CP_ListChangeEnded can tell the two apart.
    uint32_t scan_handle = kNone;
    // Channel given to CP_StartScanActivity. The started callback receives a handle and owners but
    // no channel, and takes it from here.
    uint16_t staged = 0xFFFF;
    uint32_t report_word = 0;
    uint32_t list_handle = kNone;
    uint32_t node = 0;
    uint32_t sub_address = 0;
    // Meaningful as the pending list only while pending is 1; the end of a list change leaves the
    // old number here.
    uint16_t pending_channel = 0xFFFF;
    uint16_t scan_channel = 0xFFFF;
    uint16_t current_entry = 0xFFFF;
    uint16_t last_reported = 0xFFFF;
    // Entry whose list_mode, list_type and member_count are cached below. It can differ from
    // pending_channel, since a new selection is loaded before its scan starts.
    uint16_t loaded = 0xFFFF;
    uint16_t member_count = 0;
    uint32_t list_mode = 0;
    uint32_t list_type = 0;
    uint32_t busy_word = 0;
    uint32_t counters[2] = {};
    uint8_t resume = 0;
    uint8_t pending = 0;
    uint8_t suspended = 0;
    uint8_t all_lists = 0;
    uint8_t individual = 0;
    uint8_t report_requested = 0;
    uint8_t scan_known = 0;
    uint8_t scan_confirmed = 0;
    uint8_t announced = 0;  // the current scan report has been announced
    uint8_t locked = 0;
    // Selection that waits for the running list change to end; CP_ListChangeEnded passes it on and
    // empties this field.
    uint16_t deferred = 0xFFFF;
    uint32_t deferred_owner1 = 0;  // the requester of the deferred selection
    uint32_t deferred_owner2 = 0;
    uint8_t deferred_reset = 0;
    // One-entry cache for CP_IsChannelBusy, which spares the busy-list lookup when the same
    // channel is asked for again.
    uint16_t busy_cache_channel = 0xFFFF;
    uint8_t busy_cache_answer = 0;
    uint8_t list_announced = 0;
    uint16_t scan_start_member = 0xFFFF;
};
State g;

// The deferred selection handed to the next turn of the "PERS task".
struct DeferredHop {
    uint32_t owner1;
    uint32_t owner2;
    uint16_t channel;
    uint16_t last_channel;
};
DeferredHop g_hop{};

// A field of a table-0x0110 entry; 0 for an entry the table does not hold
// (a plain channel) or without a configuration.
uint32_t ListField(uint32_t id, uint16_t entry) {
    if (!DB_IsLoaded(1) || entry >= DB_GetEntryCount(nullptr, 0x0110FF)) return 0;
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}
// ListField answers 0 for a missing entry as well as for a single-channel entry, so a mode of 0
// does not prove that the entry exists. CP_ChannelChangeDone asks this first for that reason.
bool IsListEntry(uint16_t entry) { return DB_IsLoaded(1) && entry < DB_GetEntryCount(nullptr, 0x0110FF); }
uint32_t MemberCount(uint16_t entry) {
    if (!DB_IsLoaded(1) || entry >= DB_GetEntryCount(nullptr, 0x0110FF)) return 0;
    return DB_CountChain011019(entry);
}

void Reply(uint32_t owner1, uint32_t owner2, uint16_t channel, uint32_t kind, uint32_t status, uint32_t code,
           uint8_t flag = 0) {
    CP_SendOperationResult(static_cast<uint8_t>(owner1), static_cast<uint8_t>(owner2), channel, kind, status, code,
                           flag);
}

// A message of family 0x2C to the "PERS task": header, the address block
// (node 4, sub-address 2, this node), then the body.
void PostUi(uint16_t number, const uint8_t* body, uint32_t body_bytes) {
    // Room for a body of at most 20 bytes after the address block; the length is not checked here,
    // so a longer body needs a larger buffer. The largest one sent in this file has 16 bytes.
    uint8_t m[sizeof(OS_Message) + 4 + 20] = {};
    const uint32_t total = sizeof(OS_Message) + 4 + body_bytes;
    *reinterpret_cast<OS_Message*>(m) = OS_Message{static_cast<uint16_t>(total), number, OS_MSG_KIND_QUEUED};
    // The fixed offsets rely on an 8-byte message header: the address block takes 8 to 11 and the
    // body starts at 12. An 8-byte body thus makes a message of 8 + 4 + 8 = 20 bytes.
    m[8] = 4;
    m[9] = 2;
    m[10] = OS_GetLocalNodeId();
    m[11] = OS_GetLocalSubAddress();
    if (body_bytes != 0) std::memcpy(m + 12, body, body_bytes);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<OS_Message*>(m));
}
// The channel goes big-endian into the first two of four body bytes, the other two stay 0: channel
// 5 is sent as 00 05 00 00.
void PostUiChannel(uint16_t number, uint16_t channel) {
    uint8_t b[4] = {};
    be::Put16(b, channel);
    PostUi(number, b, sizeof b);
}

// Unlike PostUi this adds no address block, so the body directly follows the header. The buffer
// holds at most 12 body bytes, which CP_MSG_OPERATION_CHANNEL uses in full.
void PostToCp(uint16_t number, const uint8_t* body, uint32_t body_bytes) {
    uint8_t m[sizeof(OS_Message) + 12] = {};
    *reinterpret_cast<OS_Message*>(m) =
        OS_Message{static_cast<uint16_t>(sizeof(OS_Message) + body_bytes), number, OS_MSG_KIND_QUEUED};
    if (body_bytes != 0) std::memcpy(m + sizeof(OS_Message), body, body_bytes);
    OS_PostMessage(OS_TASK_CP, reinterpret_cast<OS_Message*>(m));
}

// The failure of a type-44 operation: no scan activity, the requester told.
void Fail(uint32_t owner1, uint32_t owner2, uint32_t code) {
    g.scan_handle = kNone;
    // A data call that holds the radio replaces the caller's code, so the requester is told that
    // cause instead of the secondary one.
    if (CP_IsDataCallHoldingRadio()) code = CP_LIST_FAIL_DATA_CALL;
    Reply(owner1, owner2, 0, 1, 1, code);
    CP_EndContext(CP_END_LIST_CHANGE);
}

// Parks the selection and runs operation 45 for the same requester. The parked channel is taken up
// again in CP_ListChangeEnded, which posts RunDeferred to start a new type-44 operation. There is
// one slot: a later deferral replaces an earlier one.
void Defer(uint32_t owner1, uint32_t owner2, uint16_t channel, uint16_t last_channel) {
    g.deferred = channel;
    g.deferred_owner1 = owner1;
    g.deferred_owner2 = owner2;
    CP_RunChannelOperation45(owner1, owner2, last_channel);
}

void RunDeferred(void* /*payload*/) {
    CP_StartChannelOperation44(g_hop.owner1, g_hop.owner2, g_hop.channel, nullptr, 0);
}

// Opens the scan activity over the list (the list state is loaded).
void OpenScan(uint32_t owner1, uint32_t owner2, uint16_t channel, uint16_t last_channel,
              const CP_ActivityCallbacks* callbacks) {
    // Checked here as well as in CP_ChannelChangeDone, because a list with mode 1 comes here
    // without passing the pending checks for single channels.
    if (g.pending != 0 && CP_IsChannelBusy(g.pending_channel)) {
        Defer(owner1, owner2, channel, last_channel);
        return;
    }
    if (g.scan_handle != kNone) {
        Fail(owner1, owner2, CP_LIST_FAIL_SCAN_EXISTS);
        return;
    }
    // Must be set before the activity is requested, since CP_ListChangeStarted makes this value
    // the pending channel.
    g.staged = channel;
    const uint32_t r = CP_StartScanActivity(owner1, owner2, channel, last_channel, g.list_mode, g.list_type,
                                            &g.scan_handle, callbacks != nullptr ? callbacks : &CP_ListChangeCallbacks);
    // Started leaves the context open, and CP_ListChangeStarted ends it. A queued activity may
    // wait for long, so its context ends at once and the requester gets status 2 instead of 0.
    switch (r) {
        case CP_SUBMIT_STARTED: Reply(owner1, owner2, channel, 1, 0, 0); return;
        case CP_SUBMIT_QUEUED:
            Reply(owner1, owner2, channel, 1, 2, 0);
            CP_EndContext(CP_END_LIST_CHANGE);
            return;
        case CP_SUBMIT_REFUSED: Fail(owner1, owner2, CP_LIST_FAIL_SCAN_EXISTS); return;
        default: return;
    }
}

}  // namespace

extern "C" {

// Default callbacks for scan activities; OpenScan uses them when its caller passes none.
const CP_ActivityCallbacks CP_ListChangeCallbacks = {CP_ListChangeStarted, CP_ListChangeFailed,
                                                     CP_ListChangeSuspending, CP_ListChangeResumed,
                                                     CP_ListChangeEnded};

// Sorts the selection by its list mode. Mode 1 loads the list and opens a scan right away; mode 0
// first passes the lock, the deferred selection and the pending list change; a higher mode is
// reported and refused. A nonzero value skips the two shortcuts that treat a repeated selection as
// already done.
void CP_ChannelChangeDone(uint32_t owner1, uint32_t owner2, uint16_t channel, uint16_t last_channel,
                          const CP_ActivityCallbacks* callbacks, uint8_t value) {
    // A selection from outside may name an entry the configuration does not
    // have: refused (opening a scan over it would stop the radio).
    if (!IsListEntry(channel)) {
        Fail(owner1, owner2, CP_LIST_FAIL_REFUSED);
        return;
    }
    // Read before the entry is loaded, so a refused mode leaves the cached list fields of the
    // previous entry as they were.
    const uint32_t mode = ListField(0x011002, channel);
    if (g.deferred_reset != 0) {
        g.deferred_reset = 0;
        CP_IsChannelBusy(0xFFFF);
        g.loaded = 0xFFFF;
    }
    if (mode > 1) {
        SYSERR_Report(CP_ERR_LIST_MODE, SYSERR_HERE(), channel, mode);
        Fail(owner1, owner2, CP_LIST_FAIL_REFUSED);
        return;
    }
    if (mode == 1) {
        CP_LoadListEntry(channel);
        OpenScan(owner1, owner2, channel, last_channel, callbacks);
        return;
    }
    // A single channel.
    if (g.locked != 0) {
        Reply(owner1, owner2, 0, 1, 1, CP_LIST_FAIL_LOCKED);
        CP_EndContext(CP_END_LIST_CHANGE);
        return;
    }
    if (channel == g.deferred && value == 0) {
        // Already waiting for the list change to end: this operation ends
        // (a context left current here would hold every other one back).
        CP_EndContext(CP_END_LIST_CHANGE);
        return;
    }
    if (g.pending != 0) {
        if (channel == g.pending_channel && value == 0) {
            // The pending list again: the scan goes on as it is.
            if (g.report_requested != 0 && !CP_IsChannelBusy(g.pending_channel)) {
                PostToCp(CP_MSG_SCAN_LIST_REPORT, nullptr, 0);
            }
            g.report_requested = 0;
            CP_EndContext(CP_END_LIST_CHANGE);
            return;
        }
        // Either side being busy is enough to wait. For example, with list 4 pending and of type
        // 3, selecting channel 9 stores 9 as deferred and runs operation 45; channel 9 is started
        // again when list 4 ends.
        if (CP_IsChannelBusy(channel) || CP_IsChannelBusy(g.pending_channel)) {
            Defer(owner1, owner2, channel, last_channel);
            return;
        }
    }
    // Loading makes CP_IsChannelBusy answer from the cached fields of this entry, so the check
    // below must come after it.
    CP_LoadListEntry(channel);
    if (!CP_IsChannelBusy(channel)) {
        OpenScan(owner1, owner2, channel, last_channel, callbacks);
        return;
    }
    if (g.pending != 0 && g.list_mode == 0) {
        if (CP_StartChannelOperationPlain(1, owner1, owner2, 0, &g.scan_handle, nullptr, last_channel) !=
            CP_SUBMIT_REFUSED) {
            return;
        }
    }
    Fail(owner1, owner2, CP_LIST_FAIL_REFUSED);
}

// Without a pending list change this is the same as CP_ChannelChangeDone. With one, selecting the
// pending channel again, or moving between two entries of type 2, does not open a new scan.
void CP_ChannelChangeResult(uint32_t owner1, uint32_t owner2, uint16_t channel, uint16_t last_channel,
                            const CP_ActivityCallbacks* callbacks, uint8_t value) {
    if (g.pending == 0) {
        CP_ChannelChangeDone(owner1, owner2, channel, last_channel, callbacks, value);
        return;
    }
    const bool both_type2 = ListField(0x011006, channel) == 2 && ListField(0x011006, g.pending_channel) == 2;
    const uint32_t mode = ListField(0x011002, channel);
    if (channel == g.pending_channel || both_type2) {
        if (g.report_requested != 0 && g.individual != 0) {
            if (!CP_IsChannelBusy(g.pending_channel)) PostToCp(CP_MSG_SCAN_LIST_INDIVIDUAL, nullptr, 0);
            CP_EndContext(CP_END_LIST_CHANGE);
        } else {
            // Runs operation 45 without storing the channel as deferred, so this call leaves
            // nothing to be started again when the list change ends.
            CP_RunChannelOperation45(owner1, owner2, last_channel);
        }
    } else if (mode > 1) {
        SYSERR_Report(CP_ERR_LIST_RESULT_MODE, SYSERR_HERE(), channel, mode);
    } else {
        CP_ChannelChangeDone(owner1, owner2, channel, last_channel, callbacks, value);
    }
    g.report_requested = 0;
}

// Turns the staged selection into the pending one: the handle moves to list_handle, the owners are
// kept for later reports, the change is written to the settings, the user interface is told and
// the context of the operation ends.
void CP_ListChangeStarted(uint32_t handle, uint32_t owner1, uint32_t owner2) {
    g.pending = 1;
    // Emptied so that the next OpenScan is not refused with CP_LIST_FAIL_SCAN_EXISTS.
    g.scan_handle = kNone;
    g.pending_channel = g.staged;
    g.list_handle = handle;
    g.node = owner1;
    g.sub_address = owner2;
    if (g.current_entry != 0xFFFF) CP_ChannelSelected(g.current_entry, g.current_entry, 1);
    g.all_lists = ListField(0x011003, 0) != 0 ? 1 : 0;
    // Read only for mode 0; a list with mode 1 always gets 0 here.
    g.individual = g.list_mode != 0 ? 0 : (ListField(0x01100B, g.pending_channel) != 0 ? 1 : 0);
    CP_WritePendingListChange(1, g.pending_channel);
    // Body of the started message: owners in bytes 0 and 1, then the pending channel at 2, the
    // current entry at 4 and the last reported channel at 6. The latter two may be 0xFFFF.
    uint8_t b[8] = {};
    b[0] = static_cast<uint8_t>(owner1);
    b[1] = static_cast<uint8_t>(owner2);
    be::Put16(b + 2, g.pending_channel);
    be::Put16(b + 4, g.current_entry);
    be::Put16(b + 6, g.last_reported);
    PostUi(CP_MSG_UI_LIST_STARTED, b, sizeof b);
    CP_EndContext(CP_END_LIST_CHANGE);
}

void CP_ListChangeFailed(uint32_t /*handle*/, uint32_t code, uint32_t owner1, uint32_t owner2) {
    // The activity never became pending, so only its handle is dropped; a list change that is
    // already running keeps its state.
    g.scan_handle = kNone;
    Reply(owner1, owner2, 0, 1, 1, code);
}

// While this is set, CP_HandleScanChannel marks the channel that the scan reports as confirmed.
void CP_ListChangeSuspending(uint32_t, uint32_t, uint32_t) { g.suspended = 1; }

void CP_ListChangeResumed(uint32_t handle, uint32_t owner1, uint32_t /*five*/) {
    g.suspended = 0;
    // A scan channel that is still known stays selected in the radio data services; only without
    // one is their selection cleared.
    if (g.scan_known == 0) RDS_ClearSelectedChannel();
    PERS_SendMsg1C80(static_cast<uint8_t>(owner1), static_cast<uint8_t>(g.sub_address), 0, 3,
                     static_cast<uint8_t>(handle), 0);
    PERS_SendMsg1C86(0, 3);
}

void CP_ListChangeEnded(uint32_t handle, uint32_t node, uint32_t sub_address, uint32_t /*cover1*/, uint32_t code) {
    // The activity ended before it started. Nothing was written to the settings or shown for it,
    // so dropping the handle is enough.
    if (handle == g.scan_handle) {
        g.scan_handle = kNone;
        return;
    }
    // A handle that matches neither field belongs to no current list change and must not end the
    // pending one.
    if (handle != g.list_handle) return;
    g.list_handle = kNone;
    // Cleared before the deferred selection is handed on. Otherwise CP_ChannelChangeDone would
    // still find a pending list and might defer the same channel again.
    g.pending = 0;
    g.scan_known = 0;
    g.scan_confirmed = 0;
    g.announced = 0;
    CP_WritePendingListChange(0, 0);
    uint8_t b[4] = {};
    be::Put16(b, g.pending_channel);
    b[2] = static_cast<uint8_t>(node);
    b[3] = static_cast<uint8_t>(sub_address);
    PostUi(CP_MSG_UI_LIST_ENDED, b, sizeof b);
    // Kind 0 marks the end of a change, where the replies to a request use kind 1. The last
    // argument is 0 for end code 1 and 1 for other codes.
    Reply(node, sub_address, g.pending_channel, 0, 0, 0, code != 1 ? 1 : 0);
    if (g.deferred != 0xFFFF) {
        g_hop = DeferredHop{g.deferred_owner1, g.deferred_owner2, g.deferred, CP_GetLastOperationChannel()};
        OS_PostCall(OS_TASK_PERS, RunDeferred);
        // Must be empty by the time the posted call runs: CP_ChannelChangeDone ends a selection
        // equal to g.deferred as already waiting, and the channel would never be started.
        g.deferred = 0xFFFF;
    }
}

uint32_t CP_SwitchChannelDirect(uint32_t /*owner1*/, uint32_t /*owner2*/, uint16_t channel) {
    // MemberCount is 0 also when the configuration is not loaded, so the chain is not searched in
    // that case.
    if (g.pending == 0 || MemberCount(g.pending_channel) == 0) return 3;
    uint16_t record = 0;
    if (!DB_FindInChain011019(g.pending_channel, channel, &record)) return 3;
    CP_ScanPostUserChannel(channel);
    return 0;
}

void CP_LoadListEntry(uint16_t entry) {
    // Loading the same entry again keeps the cached values and reads no table, so a changed
    // configuration shows only after another entry was loaded or the state was reset.
    if (entry != g.loaded) {
        g.busy_word = 0;
        g.counters[0] = g.counters[1] = 0;
        g.list_mode = ListField(0x011002, entry);
        g.list_type = ListField(0x011006, entry);
        g.member_count = static_cast<uint16_t>(MemberCount(entry));
        g.loaded = entry;
    }
    g.resume = 0;
}

uint8_t CP_GetPendingChannelWord(void) { return g.pending; }
uint8_t CP_IsChannelChangeLocked(void) { return g.locked; }
void CP_SetChannelChangeLock(void) { g.locked = 1; }
void CP_ClearChannelChangeLock(void) { g.locked = 0; }

// The loaded entry is answered from its cached fields, other channels from the configuration. List
// type 3 is busy in both cases; otherwise a list is not busy, and a single channel is busy when
// DB_GetBusyListEntry finds it. The value 0xFFFF is a command: it empties the cache and answers
// false.
bool CP_IsChannelBusy(uint16_t channel) {
    if (channel == 0xFFFF) {
        g.busy_cache_channel = 0xFFFF;
        g.busy_cache_answer = 0;
        return false;
    }
    // The test for 0xFFFF has to come first, since loaded is also 0xFFFF while no entry is loaded
    // and would match here.
    if (channel == g.loaded && g.deferred_reset == 0) return g.list_type == 3 || g.busy_word != 0;
    if (ListField(0x011006, channel) == 3) return true;
    if (channel != g.busy_cache_channel) {
        uint16_t entry = 0;
        g.busy_cache_channel = channel;
        g.busy_cache_answer = ListField(0x011002, channel) != 0 ? 0 : (DB_GetBusyListEntry(channel, &entry) ? 1 : 0);
    }
    return g.busy_cache_answer != 0;
}

bool CP_IsChannelBusyOrPending(void) { return CP_IsChannelBusy(g.pending_channel) || CP_IsPendingListActive(); }

bool CP_IsPendingListActive(void) {
    // Judges the loaded entry, so the answer is false until CP_LoadListEntry has run, even with a
    // list change pending.
    return g.pending != 0 && g.loaded != 0xFFFF && (g.list_type == 3 || g.busy_word != 0);
}

// Returns the last list even after its change has ended; CP_GetPendingChannelWord tells whether it
// still applies.
uint16_t CP_GetPendingListChannel(void) { return g.pending_channel; }
uint16_t CP_GetScanCurrentChannel(void) { return g.scan_channel; }
uint16_t CP_GetCurrentListEntry(void) { return g.current_entry; }
uint32_t CP_GetLoadedListMode(void) { return g.list_mode; }
uint32_t CP_GetLoadedListType(void) { return g.list_type; }
uint16_t CP_GetLoadedListEntry(void) { return g.loaded; }
uint8_t CP_GetScanChannelKnown(void) { return g.scan_known; }
uint8_t CP_GetScanChannelConfirmed(void) { return g.scan_confirmed; }
uint16_t CP_GetDeferredChannel(void) { return g.deferred; }
uint16_t CP_GetSwitchChannel(void) { return g.scan_channel; }
uint16_t CP_GetSwitchWord(void) { return g.pending_channel; }
uint32_t CP_GetListActivityHandle(void) { return g.list_handle; }
uint32_t CP_GetScanActivityHandle(void) { return g.scan_handle; }

// 0x0C1C {u16 channel at 8}.
void CP_HandleListChannel(const OS_Message* msg) {
    const uint16_t channel = be::Get16(reinterpret_cast<const uint8_t*>(msg) + 8);
    // Stored even when it is 0xFFFF, a value CP_SetCurrentListEntry ignores, so last_reported and
    // current_entry can differ.
    g.last_reported = channel;
    CP_SetCurrentListEntry(channel);
    // Requester's node at 0 and sub-address at 4, both as 32-bit words, then the channel at 8; the
    // last two bytes stay 0.
    uint8_t b[12] = {};
    be::Put32(b, g.node);
    be::Put32(b + 4, g.sub_address);
    be::Put16(b + 8, channel);
    PostToCp(CP_MSG_OPERATION_CHANNEL, b, sizeof b);
    PostUiChannel(CP_MSG_UI_LIST_CHANNEL, channel);
    CP_EndContext(CP_END_LIST_CHANNEL);
}

// 0x0C20 {u16 channel at 8, u32 word 1 at 12, u32 word 2 at 16, byte at 20}.
void CP_HandleScanChannel(const OS_Message* msg) {
    const auto* p = reinterpret_cast<const uint8_t*>(msg);
    const uint16_t channel = be::Get16(p + 8);
    const uint32_t word1 = be::Get32(p + 12);
    const uint32_t word2 = be::Get32(p + 16);
    const uint8_t byte = p[20];
    // Worked out before the fields are overwritten. Two reports of channel 5 in a row announce it
    // once; a report of channel 6, or of channel 5 after a stop message, is announced again.
    const bool fresh = !(g.scan_known != 0 && g.scan_channel == channel && g.announced != 0);
    g.scan_channel = channel;
    g.report_word = word2;
    g.scan_known = 1;
    if (g.suspended != 0) g.scan_confirmed = 1;
    if (fresh) {
        g.announced = 1;
        RDS_NoteSelectedChannel(channel, 1);
        CP_ChannelSelected(g.scan_channel, g.current_entry, 1);
        RDS_OnChannelActivityUp(channel, 0);
        uint8_t b[16] = {};
        be::Put16(b, channel);
        be::Put32(b + 4, word1);
        be::Put32(b + 8, word2);
        b[12] = byte;
        PostUi(CP_MSG_UI_SCAN_CHANNEL, b, sizeof b);
    }
    // Done for repeated reports too, so a second report of the same channel whose word 2 is now 0
    // still gets here.
    if (g.report_word == 0) CP_HandleScanChannelReady();
    uint16_t entry = 0xFFFF;
    // Mode 35 is switched off only when the radio data services name a real entry whose kind is
    // not 6; with no entry, or one of kind 6, it stays on.
    if (PERS_ReadMode35() != 0 && RDS_GetFlagAndValue(&entry) != 0 && entry != 0xFFFF &&
        DB_GetEntryKind(entry) != 6) {
        PERS_SetMode35Off(0, 1, 0);
    }
}

// 0x0C21: the scan has no channel any more.
void CP_HandleScanStopped(const OS_Message* /*msg*/) {
    // The channel number itself stays in scan_channel, so readers must check scan_known. Clearing
    // announced makes the next report count as new even for the same channel.
    g.scan_known = 0;
    g.announced = 0;
    PostUi(CP_MSG_UI_SCAN_STOPPED, nullptr, 0);
}

// The result tells whether the number belongs here, not whether the message was used: one too
// short for its fields is dropped and still answered with true.
bool CP_DispatchListChangeMessage(const OS_Message* msg) {
    const auto* p = reinterpret_cast<const uint8_t*>(msg);
    // A message without a channel word reads as 0xFFFF, which CP_SetCurrentListEntry ignores.
    const uint16_t word8 = msg->length >= sizeof(OS_Message) + 2 ? be::Get16(p + 8) : 0xFFFF;
    switch (msg->number) {
        case CP_MSG_LIST_CHANNEL:
            if (msg->length >= sizeof(OS_Message) + 2) CP_HandleListChannel(msg);
            return true;
        case CP_MSG_LIST_CHANNEL_FAILED:
            PERS_SendMsg1C80(static_cast<uint8_t>(g.node), static_cast<uint8_t>(g.sub_address), 99, 1,
                             static_cast<uint8_t>(g.list_handle), 0);
            return true;
        case CP_MSG_LIST_REPORT_3:
            CP_SendListNames(static_cast<uint8_t>(g.node), static_cast<uint8_t>(g.sub_address), 3, g.last_reported);
            return true;
        case CP_MSG_LIST_REPORT_4:
            CP_SendListNames(static_cast<uint8_t>(g.node), static_cast<uint8_t>(g.sub_address), 4, g.scan_channel);
            return true;
        case CP_MSG_SCAN_CHANNEL:
            // The last field is the byte at 20, so with the 8-byte header at least 8 + 13 = 21
            // bytes are needed.
            if (msg->length >= sizeof(OS_Message) + 13) CP_HandleScanChannel(msg);
            return true;
        case CP_MSG_SCAN_STOPPED: CP_HandleScanStopped(msg); return true;
        case CP_MSG_LIST_ENTRY_UPDATE:
            CP_SetCurrentListEntry(word8);
            PostUiChannel(CP_MSG_UI_ENTRY_UPDATE, word8);
            return true;
        case CP_MSG_LIST_INDICATIONS: return true;  // the radio data services keep no list indications yet
        default: return false;
    }
}

void CP_SetCurrentListEntry(uint16_t entry) {
    // Reports are ignored until a list entry was loaded, so an early one cannot replace the
    // default channel.
    if (entry == 0xFFFF || g.loaded == 0xFFFF) return;
    CP_SetDefaultChannel(entry);
    // Compared before current_entry is overwritten, so the user interface is told only of a
    // change. The default channel and the linked entry's listener are handled on repeats as well.
    if (entry != g.current_entry) PostUiChannel(CP_MSG_UI_LIST_ENTRY, entry);
    g.current_entry = entry;
    uint16_t linked = 0xFFFF;
    if (DB_LookupEntry0105(entry, &linked) && linked != 0xFFFF) CP_NotifyChannelListener(linked);
}

void CP_RecordScanStartMember(uint16_t member) { g.scan_start_member = member; }
// Clears only the flag. The activity handle and the settings items stay, so a later
// CP_ListChangeEnded for that handle still does its full work.
void CP_ClearListChangePending(void) { g.pending = 0; }

void CP_AnnounceChannelList(void) {
    // Sent once; only CP_ListChangeReset allows it to be sent again.
    if (g.list_announced != 0) return;
    g.list_announced = 1;
    uint8_t b[16] = {};
    be::Put16(b, g.current_entry);
    be::Put16(b + 2, CP_GetStoredValue42());
    // Replaced by 0xFFFF when nothing is pending, because pending_channel still holds the list of
    // the last change.
    be::Put16(b + 4, g.pending != 0 ? g.pending_channel : 0xFFFF);
    be::Put16(b + 6, g.loaded);
    be::Put32(b + 8, g.list_mode);
    be::Put32(b + 12, g.list_type);
    PostUi(CP_MSG_UI_CHANNEL_LIST, b, sizeof b);
}

// Puts the fields back to their start values in memory only: no activity is ended, no requester is
// answered and the settings items are not rewritten.
void CP_ListChangeReset(void) {
    g = State{};
    g_hop = DeferredHop{};
}

}  // extern "C"
