// The current channel, channel change requests and the channel
// announcements of the "PERS task" (see the header).
#include "callproc/context/cp_current_channel.h"

#include <cstring>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_activity.h"
#include "callproc/context/cp_channel_ops.h"
#include "callproc/context/cp_list_change.h"
#include "callproc/context/cp_personality.h"
#include "callproc/context/cp_startup_channel.h"
#include "callproc/core/cp_channel_requests.h"
#include "callproc/scan/cp_scan_support.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_short_text.h"
#include "mmi_screens/lists/uilist_directory.h"
#include "pers/pers_host.h"
#include "signalling/dial/sig_dial_caps.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "storage/storage_aliases.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Item 46's row -> slot map: row 6 uses the last slot, rows 7..15 the slot
// one below their number.
constexpr uint8_t kRowSlot[CP_TABLE46_ROWS] = {0, 1, 2, 3, 4, 5, 15, 6, 7, 8, 9, 10, 11, 12, 13, 14};
// The party record is laid out by hand in CP_AnnounceChannel: the length in byte 0, the identity's
// text in bytes 1 to 34, and the identity as a big-endian number in the last four bytes, 84 to 87.
// Changing either constant moves these fields.
constexpr uint32_t kPartyRecordBytes = 88;
constexpr uint32_t kPartyIdLength = 34;

// One change request that waits for its result. There is a single slot, so CP_RequestChannelChange
// refuses a new request while pending is set.
struct Pending {
    uint8_t pending = 0;
    // Nonzero lets result 4 end the request; with 0, result 4 leaves it waiting.
    uint8_t accept_on_4 = 0;
    // 0xFFFF means that whichever channel becomes ready satisfies the request.
    uint16_t channel = 0xFFFF;
    CP_ChannelChangeCompletion* completion = nullptr;
};

// Module state, cleared as a whole by CP_InitChannelModule, which then refills selected_copy from
// item 42.
struct State {
    Pending change;
    uint16_t selected_copy = 0xFFFF;  // item 42's cached copy
    CP_ChannelListener* listener = nullptr;
    // Set at the first access to item 46, so the 0xFFFF seeding is tried once per start. The table
    // itself is not cached in memory.
    bool table46_loaded = false;
};
State g;

// Null when the head handle has no activity; callers check before reading a field.
const CP_Activity* Head() { return CP_GetActivity(CP_GetHeadHandle()); }

// Configuration reads stop with a fatal error, carrying the parameter id, when database image 1 is
// not loaded. Code that must survive a missing configuration tests DB_IsLoaded(1) itself first.
void NeedConfiguration(uint32_t id) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, id, SYSERR_CALLER());
}
uint32_t Read(uint32_t id, uint32_t entry) {
    NeedConfiguration(id);
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}

// Leaves *value untouched when the item cannot be read, so callers preset the default they want to
// fall back on.
bool ReadU16Item(uint32_t item, uint16_t* value) {
    uint8_t b[2] = {};
    const bool set = NV_ReadItem(item, b, sizeof b);
    if (set) *value = be::Get16(b);
    return set;
}

void RecordPending(uint16_t channel, CP_ChannelChangeCompletion* completion, uint8_t accept_on_4) {
    g.change = Pending{1, accept_on_4, channel, completion};
}

// For these head states CP_RequestChannelChange records the request and answers later. A state
// that is neither listed here nor CP_ACT_RUNNING is fatal there.
bool IsChangingHands(uint32_t state) {
    switch (state) {
        case 1: case 2: case 4: case 5: case 7: case 8: case 9: case 10: case 11: return true;
        default: return false;
    }
}

void PostBare(uint16_t number) {
    OS_Message m{sizeof(OS_Message), number, OS_MSG_KIND_QUEUED};
    OS_PostMessage(OS_TASK_CP, &m);
}

// Item 46: loaded on first use (a failed read writes sixteen 0xFFFF values).
bool LoadTable46(uint8_t* image, uint32_t error) {
    if (!g.table46_loaded) {
        // Marked before the read, so a failed read or a refused NV_Begin does not repeat the
        // seeding on later calls.
        g.table46_loaded = true;
        if (!NV_ReadItem(CP_ITEM_TABLE_46, image, 32)) {
            uint8_t fresh[32];
            std::memset(fresh, 0xFF, sizeof fresh);
            if (NV_Begin()) {
                NV_WriteItem(CP_ITEM_TABLE_46, fresh, sizeof fresh);
                NV_Commit(nullptr);
            }
        }
    }
    // This read runs on every call and supplies the caller's image, including just after seeding,
    // when it fetches the fresh values back.
    if (NV_ReadItem(CP_ITEM_TABLE_46, image, 32)) return true;
    SYSERR_Report(error, SYSERR_HERE(), 0, 0);
    return false;
}

}  // namespace

extern "C" {

// Returns false and leaves *info as it was when there is no head activity. A head without a
// channel still returns true, with mode 1 and channel 0xFFFF.
bool CP_GetChannelInfo(CP_ChannelInfo* info) {
    const CP_Activity* head = Head();
    if (head == nullptr) return false;
    *info = CP_ChannelInfo{};
    info->owner1 = head->owner1;
    info->owner2 = head->owner2;
    info->level = static_cast<uint8_t>(head->level);
    if (head->kind == CP_ACT_KIND_SCAN) {
        info->scanning = 1;
        // A scan has two channels: scan_channel is the activity's own, while channel is the one
        // the scan currently reports, or 0xFFFF with mode 2 until it has reported one.
        info->scan_channel = head->channel;
        const bool known = CP_GetScanChannelKnown() != 0;
        info->channel = known ? CP_GetScanCurrentChannel() : 0xFFFF;
        info->mode = known ? 0 : 2;
    } else {
        info->channel = head->channel;
        info->mode = head->channel == 0xFFFF ? 1 : 0;
    }
    return true;
}

// Answers at once or records the request for CP_CompleteChannelChange. The completion is called
// later just for CP_CHANGE_PENDING; for the other three answers it is not kept. Passing 0xFFFF
// asks for no particular channel.
uint32_t CP_RequestChannelChange(uint16_t channel, CP_ChannelChangeCompletion* completion, uint8_t accept_on_4) {
    uint16_t wanted = 0xFFFF;
    if (channel != 0xFFFF) DB_CheckIndex0105(channel, &wanted);
    if (CP_IsChannelChangeLocked() != 0) return CP_CHANGE_IMPOSSIBLE;
    const CP_Activity* head = Head();
    // Without a head activity (the only one failed for good) there is no
    // channel to change from: refused like a head without a channel.
    if (head == nullptr || head->channel == 0xFFFF || g.change.pending != 0) return CP_CHANGE_IMPOSSIBLE;
    const bool scan = head->kind == CP_ACT_KIND_SCAN;
    if (IsChangingHands(head->state)) {
        if (CP_IsChannelBusyOrPending()) return CP_CHANGE_IMPOSSIBLE;
        // Recorded before the scan is told, so the request is already in place when the scan's
        // result comes back.
        RecordPending(wanted, completion, accept_on_4);
        const uint32_t s = head->state;
        // In these three states the scan is handed the wanted channel. In the remaining changing
        // states the request is just recorded and waits for the next completion.
        if (scan && (s == CP_ACT_QUEUED || s == CP_ACT_STARTING || s == CP_ACT_SUSPENDED)) {
            CP_ScanPostUserChannel(wanted);
        }
        return CP_CHANGE_PENDING;
    }
    if (head->state != CP_ACT_RUNNING) SYSERR_Fatal(0, head->state, SYSERR_HERE());
    if (scan) {
        RecordPending(wanted, completion, accept_on_4);
        CP_ScanPostUserChannel(wanted);
        return CP_CHANGE_PENDING;
    }
    // A running conventional channel needs no waiting. With the head on channel 5, a request for 5
    // or 0xFFFF gives CP_CHANGE_SAME and a request for 7 gives CP_CHANGE_OTHER; nothing is started
    // here.
    return wanted == 0xFFFF || wanted == head->channel ? CP_CHANGE_SAME : CP_CHANGE_OTHER;
}

// Passes accept_on_4 as 1, so CP_CheckAndNotifyContext can end this request without a channel
// becoming ready.
uint32_t CP_RequestAnyChannelChange(CP_ChannelChangeCompletion* completion) {
    return CP_RequestChannelChange(0xFFFF, completion, 1);
}

// Returns true when no request is left waiting from before the call, including when there was
// none. False means that result 4 came for a request that does not accept it; that request stays
// pending.
bool CP_CompleteChannelChange(uint32_t result, uint16_t channel) {
    if (g.change.pending == 0) return true;
    if (result == 4 && g.change.accept_on_4 == 0) return false;
    // The slot is copied and cleared before the callback runs, so a completion that requests
    // another change finds it free and its new request is not wiped afterwards.
    const Pending p = g.change;
    g.change = Pending{};
    // The result is passed on when the channel matches or none was named; otherwise the answer is
    // 1. With channel 12 wanted and result 0 for channel 9, the caller gets 1; with 0xFFFF wanted
    // it gets 0.
    const uint32_t answer = channel == p.channel || p.channel == 0xFFFF ? result : 1;
    if (p.completion != nullptr) p.completion(answer);
    return true;
}

bool CP_IsChannelChangePending(void) { return g.change.pending != 0; }

void CP_CheckAndNotifyContext(void) {
    // A request that refuses result 4 is still waiting for its channel, so the scan hold is not
    // released under it.
    if (!CP_CompleteChannelChange(4, 0xFFFF)) return;
    const CP_Activity* head = Head();
    if (head != nullptr && head->kind == CP_ACT_KIND_SCAN && !CP_IsChannelBusy(head->channel)) {
        PostBare(CP_MSG_SCAN_HOLD_RELEASE);
    }
}

// Applies the channel first, then advances the activities, and answers the waiting request last,
// so its callback runs after the new channel's configuration is in force.
void CP_HandleChannelReady(const OS_Message* /*msg*/) {
    const CP_Activity* a = CP_GetActivity(CP_GetAwaitedHandle());
    // Copied now because CP_ActivityEvent may change the activities; the completion must get the
    // channel that was awaited. It is 0xFFFF when no activity was awaited.
    const uint16_t channel = a != nullptr ? a->channel : 0xFFFF;
    // The activity's base serves as the flag: when it is 0, CP_ChannelSelected returns without
    // applying anything.
    if (a != nullptr && a->kind == CP_ACT_KIND_CHANNEL) CP_ChannelSelected(channel, channel, a->base);
    CP_ActivityEvent();
    CP_CompleteChannelChange(0, channel);
}

void CP_HandleScanChannelReady(void) {
    const uint32_t awaited = CP_GetAwaitedHandle();
    CP_Activity* a = CP_GetActivity(awaited);
    const uint16_t channel = CP_GetScanCurrentChannel();
    // The channel is written into the activity just when the awaited one is also the head and of
    // kind CP_ACT_KIND_CURRENT. It goes in before CP_ActivityEvent, so that step sees the new
    // number. The pending request is completed either way.
    if (a != nullptr && awaited == CP_GetHeadHandle() && a->kind == CP_ACT_KIND_CURRENT) {
        a->channel = channel;
        CP_ActivityEvent();
    }
    CP_CompleteChannelChange(0, channel);
}

// 0x1C10: byte node at 8, byte sub-address at 9, u32 value at 20, u32 word at 32.
void CP_ReportCurrentChannel(const OS_Message* msg) {
    // The last field read is four bytes at offset 32, so 36 bytes are needed; a shorter message is
    // dropped without a reply.
    if (msg->length < 36) return;
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    const uint8_t node = b[8];
    const uint8_t sub_address = b[9];
    const uint32_t value = be::Get32(b + 20);
    const uint32_t word = be::Get32(b + 32);
    const uint16_t channel = CP_GetCurrentChannel();
    PERS_SendMsg1C17(node, sub_address, channel, value, word);
    CP_AnnounceChannel(channel, 1);
    SIG_PublishChannelForIndex(channel, word);
    PERS_ReplyToRequester(node, sub_address, value, word, 0);
}

// A zero flag or a channel that fails the table check changes nothing. Otherwise the default
// channel is set before the entry's configuration is applied and announced.
void CP_ChannelSelected(uint16_t channel, uint16_t default_channel, uint32_t flag) {
    if (flag == 0) return;
    uint16_t valid = 0xFFFF;
    if (!DB_CheckIndex0105(channel, &valid)) return;  // nothing configured to apply
    const uint16_t entry = static_cast<uint16_t>(Read(0x010701, valid));
    CP_SetDefaultChannel(default_channel);
    CP_ApplyChannelEntry(entry);
}

// Works with two numbers: entry, the table 0x0105 entry, and linked, the record it leads to.
// Personality and announcement take entry, while the kind, the data mode and the reporting profile
// take linked. Swapping them would read the wrong record.
void CP_ApplyChannelEntry(uint16_t entry) {
    NeedConfiguration(0x010518);
    uint16_t looked_up = 0xFFFF;
    const bool linked_ok = DB_LookupEntry0105(entry, &looked_up);
    // Received DMR short data go to the data services on the channels whose
    // personality takes it.
    RDS_RegisterShortDataReceiver(linked_ok ? looked_up : 0xFFFF);
    if (!linked_ok || looked_up == 0xFFFF) return;
    const uint16_t linked = looked_up;
    // A configuration without the entry's network record has nothing to apply.
    if (!DB_ParamExists(nullptr, 0x011526, linked)) return;
    const uint8_t kind = DB_GetEntryKind(linked);
    // Kind 6 selects a personality and takes its reporting profile from the data mode, except that
    // mode 6 applies none. Other kinds clear the personality, so that none remains from the
    // previous channel, and use profile 1.
    if (kind == 6) {
        CP_SelectPersonality(entry);
        const uint32_t data_mode = CP_GetValue011556(linked);
        if (data_mode != 6) CP_ApplyChannelReportingProfile(linked, static_cast<uint16_t>(data_mode));
    } else {
        CP_ClearPersonality();
        CP_ApplyChannelReportingProfile(linked, 1);
    }
    CP_AnnounceChannel(entry, 0);
}

// Takes the linked record, not the channel number. Bit 0x200 is set for each record and the flags
// are added: 0x011546 and 0x01155B together give 0x200 + 0x40 + 0x08 = 0x248.
uint32_t CP_ChannelCapabilities(uint16_t entry) {
    uint32_t w = 0x200;
    if (CP_GetFlag011546(entry)) w |= 0x40;
    if (CP_GetFlag01156A(entry)) w |= 0x80;
    if (CP_GetFlag011561(entry)) w |= 0x02;
    if (CP_GetFlag01155B(entry)) w |= 0x08;
    if (CP_GetFlag011559(entry)) w |= 0x20;
    if (CP_GetFlag01155E(entry)) w |= 0x04;
    return w;
}

// Sends 0x1C18 and then 0x1C84 for the channel, and publishes its record to signalling last. A
// channel without a record sends nothing. The argument travels unchanged, cut to a byte, in
// 0x1C84.
void CP_AnnounceChannel(uint16_t channel, uint32_t argument) {
    uint16_t entry = 0xFFFF;
    if (!DB_LookupEntry0105(channel, &entry) || entry == 0xFFFF) return;
    NeedConfiguration(0x011526);
    const uint8_t kind = DB_GetEntryKind(entry);
    // Kind 1 becomes class 6, kind 6 becomes class 1, and other kinds become 0. The two numberings
    // cross over, so kind and cls must not be interchanged below.
    const uint32_t cls = kind == 1 ? 6 : kind == 6 ? 1 : 0;

    uint8_t party[kPartyRecordBytes] = {};
    // These and the party record stay zero unless the class is 1, so 0x1C18 has the same fields
    // for every kind.
    uint32_t a = 0, b = 0, c = 0, d = 0, e = 0;
    if (cls == 1) {
        const uint32_t p = Read(0x011522, entry);
        a = Read(0x015509, p) != 0 ? 1 : 0;
        const uint32_t identity = Read(0x015501, p);
        be::Put32(party + kPartyRecordBytes - 4, identity);
        party[0] = static_cast<uint8_t>(kPartyIdLength);
        // One byte longer than the text, leaving room for a terminator; 34 characters are copied
        // into the record.
        char text[kPartyIdLength + 1] = {};
        UTIL_FormatSignedFixed(static_cast<int32_t>(identity), kPartyIdLength, text);
        std::memcpy(party + 1, text, kPartyIdLength);
        b = PERS_MapValue3(Read(0x011548, entry));
        c = Read(0x01154A, entry) != 0 ? 1 : 0;
        d = Read(0x015513, p) != 0 ? 1 : 0;
        e = DB_GetParam011550(entry);
    }
    const uint32_t f = Read(0x01156C, entry);
    const uint32_t g_value = PERS_MapValue3(Read(0x01156E, entry));
    // Takes the channel number, unlike the neighbouring reads, which take the linked record.
    const uint32_t h = DB_GetLinkedLengthLimit(channel);
    // Added for every class on top of the 0 or 1 set above, so c is 0x00, 0x01, 0x10 or 0x11.
    if (Read(0x011509, entry) != 0) c += 0x10;
    const uint32_t rows_b4 = UILIST_HasTableB4Rows() ? 1 : 0;
    const uint32_t rows_be = UILIST_HasTableBERows() ? 1 : 0;

    PERS_SendMsg1C18(b, g_value, static_cast<uint16_t>(h), party, 0, static_cast<uint8_t>(a), static_cast<uint8_t>(c),
                     0x1FFF, 0, nullptr, nullptr, static_cast<uint8_t>(d), static_cast<uint8_t>(rows_b4),
                     static_cast<uint8_t>(rows_be), static_cast<uint16_t>(e), f != 0 ? 1 : 0, 0);

    // Kinds other than 6 contribute just bit 0x80. Such a record with flag 0x01156A set and a
    // nonzero low byte in 0x011556 ends up with 0x80 + 0x2000 = 0x2080, before the 0x40000 flag.
    uint32_t capability = kind == 6 ? CP_ChannelCapabilities(entry) : (CP_GetFlag01156A(entry) ? 0x80u : 0u);
    if (DB_GetFlag012622() != 0) capability |= 0x40000;
    if ((Read(0x011556, entry) & 0xFF) != 0) capability |= 0x2000;
    uint8_t equal_pair = 0;
    if (CP_GetPendingChannelWord() == 0) {
        uint16_t valid = 0xFFFF;
        // The index check comes first so that valid is used just when it passed. A failed check
        // counts as equal, and while a pending channel word is set the field stays 0.
        equal_pair = !DB_CheckIndex0105(channel, &valid) || Read(0x01050F, valid) == Read(0x010510, valid) ? 1 : 0;
    }
    PERS_SendMsg1C84(channel, cls, capability, 0, equal_pair, 0, static_cast<uint8_t>(argument));
    SIG_PublishChannel(entry, 0, 0);
}

// Skips the settings write when the channel equals the cached copy, which spares the store on
// repeated selections. The copy is updated after the write steps, so when NV_Begin refuses, the
// next call tries again.
void CP_StoreSelectedChannel(uint16_t channel) {
    if (channel == g.selected_copy) return;
    if (!NV_Begin()) return;
    uint8_t b[2];
    be::Put16(b, channel);
    NV_WriteItem(CP_ITEM_SELECTED_CHANNEL, b, sizeof b);
    NV_Commit(nullptr);
    g.selected_copy = channel;
}

bool CP_ReadSelectedChannel(uint16_t* channel) { return ReadU16Item(CP_ITEM_SELECTED_CHANNEL, channel); }

uint16_t CP_GetStoredValue42(void) {
    uint16_t channel = 0xFFFF;
    // The stored item wins; the copy answers when the item cannot be read.
    return CP_ReadSelectedChannel(&channel) ? channel : g.selected_copy;
}

bool CP_ReadPendingListChange(uint16_t* channel) {
    uint8_t pending = 0;
    if (!NV_ReadItem(CP_ITEM_LIST_PENDING, &pending, 1) || pending == 0) return false;
    uint16_t c = 0;
    ReadU16Item(CP_ITEM_PENDING_CHANNEL, &c);  // default 0
    *channel = c;
    return true;
}

// Both items are written between one NV_Begin and NV_Commit, so the flag and its channel belong
// together. Clearing leaves item 43 as it is, which does no harm because the reader tests item 41
// first.
void CP_WritePendingListChange(uint8_t pending, uint16_t channel) {
    if (!NV_Begin()) {
        SYSERR_Report(pending != 0 ? CP_ERR_ITEM43_WRITE : CP_ERR_ITEM41_WRITE, SYSERR_HERE(), pending, channel);
        return;
    }
    NV_WriteItem(CP_ITEM_LIST_PENDING, &pending, 1);
    if (pending != 0) {
        uint8_t b[2];
        be::Put16(b, channel);
        NV_WriteItem(CP_ITEM_PENDING_CHANNEL, b, sizeof b);
    }
    NV_Commit(nullptr);
}

bool CP_ReadChannelMode44(uint16_t* value) { return ReadU16Item(CP_ITEM_CHANNEL_MODE, value); }

// The activities and the list change logic start empty with the task (the
// activity slots are never freed here: at start they hold nothing).
void CP_InitChannelModule(void) {
    CP_ListChangeReset();
    // Drops a waiting request without calling its completion, and removes the listener.
    g = State{};
    uint16_t selected = 0xFFFF;
    CP_ReadSelectedChannel(&selected);
    // Priming the copy means that selecting the stored channel again after a restart writes
    // nothing.
    g.selected_copy = selected;
    CP_SetLastOperationChannel(selected);
}

// Selects the stored channel and then resumes an interrupted list change. Returns false when
// neither item 42 nor a pending change exists. A stored channel that is no longer usable is not
// selected, yet the result is still true.
bool CP_RestoreChannelAtStart(void) {
    uint16_t pending_channel = 0xFFFF;
    const bool pending = CP_ReadPendingListChange(&pending_channel);
    uint16_t selected = 0xFFFF;
    const bool have_selected = CP_ReadSelectedChannel(&selected);
    if (!have_selected) {
        if (!pending) return false;
        uint16_t first = 0xFFFF;
        // Without a stored channel, the first channel of the pending list is used, so a channel
        // can be selected before the list change starts.
        if (DB_IsLoaded(1) && CP_FirstListChannel(pending_channel, &first)) selected = first;
    }
    bool restored = have_selected;
    uint16_t valid = 0xFFFF;
    if (selected != 0xFFFF && DB_CheckIndex0105(selected, &valid) && DB_GetFlag010503(valid) == 0) {
        CP_SelectChannelNow(valid);
        restored = true;
    }
    if (pending) {
        CP_StartChannelOperation44(4, 2, pending_channel, nullptr, 0);
        restored = true;
    }
    return restored;
}

void CP_SetChannelListener(CP_ChannelListener* listener) {
    // Stored before the notification below, which goes through g.listener: a new listener hears of
    // the current channel at once instead of waiting for the next change. Null removes the
    // listener.
    g.listener = listener;
    CP_ChannelInfo info{};
    if (listener == nullptr || !CP_GetChannelInfo(&info) || info.channel == 0xFFFF) return;
    uint16_t entry = 0xFFFF;
    if (DB_LookupEntry0105(info.channel, &entry)) CP_NotifyChannelListener(entry);
}

void CP_NotifyChannelListener(uint16_t entry) {
    // Mode 35 is switched off for a record that is not kind 6, unless a channel word is pending.
    // This happens even when no listener is set.
    if (DB_GetEntryKind(entry) != 6 && PERS_ReadMode35() != 0 && CP_GetPendingChannelWord() == 0) {
        PERS_SetMode35Off(0, 1, 0);
    }
    if (g.listener != nullptr) g.listener(entry);
}

uint8_t CP_GetChannelByte534(uint16_t channel) {
    uint16_t valid = 0xFFFF;
    // An index that fails the check gives 2.
    return DB_CheckIndex0105(channel, &valid) ? CP_GetChannelByteRaw534(valid) : 2;
}

bool CP_GetChannelWord535(uint16_t channel, uint16_t* value) {
    uint16_t valid = 0xFFFF;
    if (!DB_CheckIndex0105(channel, &valid)) {
        *value = 0xFFFF;
        return false;
    }
    *value = CP_GetChannelWordRaw535(valid);
    return true;
}

bool CP_IsLinkedKind6(uint16_t channel) { return DB_GetLinkedKind(channel) == 6; }

bool CP_IsKeyedUnmuteReady(void) {
    const uint16_t channel = CP_GetCurrentChannel();
    // Tested here so that a missing configuration gives false instead of reaching the lookups.
    if (channel == 0xFFFF || !DB_IsLoaded(1)) return false;
    uint16_t record = 0xFFFF;
    if (!DB_LookupEntry0105(channel, &record) || record == 0xFFFF) return false;
    const uint8_t kind = DB_GetEntryKind(record);
    return (kind == 4 || kind == 5) && CP_IsChannelCheckEnabled();
}
bool CP_IsNotLinkedKind6(uint16_t channel) { return DB_GetLinkedKind(channel) != 6; }

uint16_t CP_GetTableValue46(uint32_t row) {
    if (row >= CP_TABLE46_ROWS) return 0xFFFF;
    uint8_t image[32] = {};
    if (!LoadTable46(image, CP_ERR_TABLE46_READ)) return 0xFFFF;
    // Values are two bytes, big-endian. Row 6 maps to slot 15 and so to bytes 30 and 31, while row
    // 7 maps to slot 6, bytes 12 and 13.
    return be::Get16(image + 2 * kRowSlot[row]);
}

void CP_SetTableValue46(uint32_t row, uint16_t value) {
    if (row >= CP_TABLE46_ROWS) return;
    uint8_t image[32] = {};
    // The whole table is read, changed in one slot and written back. Stopping on a failed load
    // keeps the zeroed image from replacing the other fifteen values.
    if (!LoadTable46(image, CP_ERR_TABLE46_WRITE)) return;
    be::Put16(image + 2 * kRowSlot[row], value);
    if (!NV_Begin()) return;
    NV_WriteItem(CP_ITEM_TABLE_46, image, sizeof image);
    NV_Commit(nullptr);
}

bool CP_DispatchChannelMessage(const OS_Message* msg) {
    switch (msg->number) {
        case CP_MSG_REPORT_CHANNEL: CP_ReportCurrentChannel(msg); return true;
        case CP_MSG_DATA_CHANNEL_VALUE: CP_SetDataChannelValue(msg); return true;
        case CP_MSG_START_CHANNEL: CP_HandleStartChannelMessage(msg); return true;
        // Other numbers go to the list change dispatcher, whose answer tells the caller whether
        // the message was taken.
        default: return CP_DispatchListChangeMessage(msg);
    }
}

void CP_CurrentChannelResetForTest(void) { g = State{}; }

}  // extern "C"
