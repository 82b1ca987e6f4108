// The trunked list (see the header).
#include "trunked_app/trkapp_lists.h"

#include <algorithm>
#include <cstring>

#include "api/nvs_lists.h"
#include "mpt1327/stack/trk_address.h"
#include "pers/pers_features.h"
#include "pers/pers_info.h"
#include "pers/pers_startup.h"
#include "storage/db_accessors.h"
#include "storage/db_codeplug.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunked_app/dial/trkapp_dial_front.h"
#include "trunked_app/dial/trkapp_number_display.h"
#include "trunked_app/trkapp_dial.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_call_events.h"
#include "trunked_app/trkapp_chanlist.h"
#include "trunked_app/trkapp_gas.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "trunked_app/trkapp_options.h"
#include "trunked_app/trkapp_session.h"
#include "trunked_app/trkapp_terminal.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_options.h"

namespace {

// Settings items by selection.
constexpr uint32_t kItemExtra = 61;
constexpr uint32_t kItemFixed = 69;
constexpr uint32_t kItemStored = 73;
constexpr uint32_t kItemMask = 77;
constexpr uint32_t kItemMode = 78;
// This bounds the selection wherever it is added to an item number. Each base has four items, 61
// to 64, 69 to 72 and 73 to 76, so a selection of 4 would turn the stored list's item into 77,
// which holds the selection mask.
constexpr uint8_t kSelections = 4;

// Error reports.
constexpr uint32_t kErrDeleteIndex0 = 2090;
constexpr uint32_t kErrDeleteBeyond = 2096;
constexpr uint32_t kErrDeleteNotSelectable = 2102;
constexpr uint32_t kErrInsertFull = 2148;
constexpr uint32_t kErrNotSelectable = 1949;
constexpr uint32_t kErrUnknownOperation = 1958;
constexpr uint32_t kErrIndex0NoId = 1973;
constexpr uint32_t kErrIdB = 1981;
constexpr uint32_t kErrMarkBeyond = 2273;
constexpr uint32_t kErrSaveSelection = 2600;
constexpr uint32_t kErrRestoreFixed = 2695;
constexpr uint32_t kErrRestoreExtra = 2802;
constexpr uint32_t kErrRestoreStored = 2733;
constexpr uint32_t kErrStoredCount = 2949;
constexpr uint32_t kErrSaveTimer = 1391;
constexpr uint32_t kErrReplyTimer = 2350;

constexpr uint32_t kSaveDelayMs = 1000;
constexpr uint32_t kDigitsMax = 14;

// Configuration fields of the network's 0x0178 row.
constexpr DB_ParamId kKey0178 = 0x01780A;
constexpr DB_ParamId kKey0179 = 0x017908;

// The module's whole state. The first stored_count items of stored are the persisted list; edits
// are made on a heap copy, the working list, and come back through TRKAPP_CommitList. fixed and
// extra are kept apart and joined to the list just in that copy.
struct State {
    TRKAPP_ListItem stored[TRKAPP_LIST_STORED_MAX];
    TRKAPP_FixedBlock fixed;
    TRK_PackedAddress extra;
    // The last entry 0 that had an id. TRKAPP_SaveLists puts it back when entry 0 is found without
    // ids at saving time.
    TRKAPP_ListItem entry0_copy;
    uint8_t selection_mask;
    uint8_t dialling;
    uint8_t second_entry;
    uint8_t stored_count;
    // The remembered scan position, from which TRKAPP_UpdateCurrentIndex derives current_index.
    // Values below 32 count selectable places in the list; from 32 on they are an offset into the
    // entries behind the stored ones.
    uint8_t scan_index;
    uint8_t current_index;
    // Non-zero makes entry 1 the current entry, whatever current_index says.
    uint8_t list_flag;
    uint8_t list_mode;
    uint8_t not_found;
    OS_Timer* save_timer;
    bool limit_given;
    uint32_t limit;
    // The reply prepared by a selection that switches the radio elsewhere.
    struct {
        // Valid after PrepareReply answered true. pending is set only while the timer is to send
        // the reply, and it decides whether an expiry still counts.
        uint8_t kind;
        uint16_t value;
        uint16_t id_a;
        uint16_t id_b;
        bool pending;
    } reply;
    OS_Timer* reply_timer;
    uint32_t call_phase;  // 0 idle, 1..4 phases of the current trunked call
    uint32_t call_state;  // bits given meaning by the call-request code
};
State s;

uint8_t Selection() { return DB_GetSelection(); }

// A configuration value of the current network: table 0x0178 at the
// selection's row, the network option tables (0x0194, 0x01A8) at the row
// paired with the selection's 0x0173 row; 0 when the field is not there.
uint32_t Cfg0178(DB_ParamId id) {
    if (!DB_IsLoaded(1) || Selection() >= kSelections) return 0;
    const uint32_t table = id >> 8;
    uint16_t row = 0xFFFF;
    if (table == 0x0178) {
        row = DB_FindEntryForSelection(kKey0178, 0);
    } else {
        row = DB_FindEntry0173ForSelection();
        // The entry count is read under the table number followed by 0xFF, for example 0x01A8FF
        // for 0x01A80E. The row comes from another table, so one beyond the end of this table is
        // treated as missing.
        if (row != 0xFFFF && row >= DB_GetEntryCount(nullptr, table << 8 | 0xFF)) row = 0xFFFF;
    }
    if (row == 0xFFFF || !DB_ParamExists(nullptr, id, row)) return 0;
    return DB_ReadParam(nullptr, id, row, 0, 0, 0, 0);
}
bool Flag0178(DB_ParamId id) { return Cfg0178(id) != 0; }

bool Selectable(const TRKAPP_WorkEntry& e) { return (e.flags & TRKAPP_ENTRY_SELECTABLE) != 0; }
// An address whose low 16 bits are 0 names nobody, whatever its upper half holds: 0x00120000
// counts as empty.
bool LowHalf(uint32_t value) { return (value & 0xFFFF) != 0; }

// ---- settings images

void EncodeItem(const TRKAPP_ListItem& item, uint8_t* p) {
    // The image is 20 bytes: two words, two bytes, two 16-bit ids, five extra bytes from 14 to 18
    // and a zero at 19. DecodeItem must follow the same offsets, as must images already in the
    // non-volatile store.
    be::Put32(p, item.format);
    be::Put32(p + 4, item.value);
    p[8] = item.mark;
    p[9] = item.flags;
    be::Put16(p + 10, item.id_a);
    be::Put16(p + 12, item.id_b);
    std::memcpy(p + 14, item.extra, sizeof item.extra);
    p[19] = 0;
}
void DecodeItem(const uint8_t* p, TRKAPP_ListItem& item) {
    item.format = be::Get32(p);
    item.value = be::Get32(p + 4);
    item.mark = p[8];
    item.flags = p[9];
    item.id_a = be::Get16(p + 10);
    item.id_b = be::Get16(p + 12);
    std::memcpy(item.extra, p + 14, sizeof item.extra);
    item.unused = 0;
}

// One state word, 16 entries of 52 bytes (two words and a 44-byte name) and the assigned index: 4
// + 16 * 52 = 836 is where the last word starts, so the image takes 840 bytes.
void EncodeFixed(uint8_t* p) {
    be::Put32(p, s.fixed.state);
    for (uint32_t i = 0; i < TRKAPP_LIST_FIXED_COUNT; ++i) {
        uint8_t* e = p + 4 + i * 52;
        be::Put32(e, s.fixed.entries[i].format);
        be::Put32(e + 4, s.fixed.entries[i].value);
        std::memcpy(e + 8, s.fixed.entries[i].name, 44);
    }
    be::Put32(p + 836, s.fixed.assigned);
}
void DecodeFixed(const uint8_t* p) {
    s.fixed.state = be::Get32(p);
    for (uint32_t i = 0; i < TRKAPP_LIST_FIXED_COUNT; ++i) {
        const uint8_t* e = p + 4 + i * 52;
        s.fixed.entries[i].format = be::Get32(e);
        s.fixed.entries[i].value = be::Get32(e + 4);
        std::memcpy(s.fixed.entries[i].name, e + 8, 44);
        // The image need not hold a terminated name, so the last byte is forced to 0 after the
        // copy.
        s.fixed.entries[i].name[43] = '\0';
    }
    s.fixed.assigned = be::Get32(p + 836);
}
void EmptyFixed() {
    std::memset(&s.fixed, 0, sizeof s.fixed);
    // 255 stands for no assigned entry, since 0 is a valid index; a plain zeroed block would name
    // entry 0.
    s.fixed.assigned = 255;
}

// ---- item <-> working entry

void ItemToEntry(const TRKAPP_ListItem& item, TRKAPP_WorkEntry& e) {
    // The clearing matters for the fields an item does not have, such as the digits. These are not
    // stored, and ConvertDigits fills them again before the list is posted.
    std::memset(&e, 0, sizeof e);
    e.format = item.format;
    e.value = item.value;
    e.mark = item.mark;
    e.flags = item.flags;
    e.id_a = item.id_a;
    e.id_b = item.id_b;
    std::memcpy(e.extra, item.extra, sizeof e.extra);
}
void EntryToItem(const TRKAPP_WorkEntry& e, TRKAPP_ListItem& item) {
    std::memset(&item, 0, sizeof item);
    item.format = e.format;
    item.value = e.value;
    item.mark = e.mark;
    item.flags = e.flags;
    item.id_a = e.id_a;
    item.id_b = e.id_b;
    std::memcpy(item.extra, e.extra, sizeof item.extra);
}

// ---- address resolution
//
// An entry names addresses: a fixed or extra entry its own one; an entry of
// the configuration names its own stored address until the configuration
// ranges behind ids A and B are readable.
struct Resolved {
    TRK_PackedAddress address;
    uint8_t individual;
};
// Answers the number of addresses found, 0 or 1, so that callers can add the results up. Bit 0 of
// extra[1] marks an individual address, which groups_only rejects. out may be null when just the
// count is wanted, and it is left untouched when the answer is 0.
uint32_t Resolve(const TRKAPP_WorkEntry& e, bool groups_only, Resolved* out) {
    if (!LowHalf(e.value)) return 0;
    const uint8_t individual = e.extra[1] & 1;
    if (groups_only && individual != 0) return 0;
    if (out != nullptr) *out = Resolved{{e.format, e.value}, individual};
    return 1;
}

// A limit set through TRKAPP_SetListLimitForTest wins; otherwise the protocol's report operations
// give it, cut to a byte. Without them the limit is 0, and TRKAPP_CountFreeSlots then reports no
// free slot.
uint32_t ListLimit() {
    if (s.limit_given) return s.limit;
    const TRKAPP_OptionsRecord* r = TRKAPP_GetOptionsRecord();
    if (r == nullptr || !r->reportDataOps) return 0;
    // Table C: slot 3 answers the protocol's list capacity.
    const auto* ops = static_cast<const TRKAPP_ReportDataOps*>(r->reportDataOps.get());
    return ops->op3 != nullptr ? static_cast<uint8_t>(ops->op3(0)) : 0;
}

uint8_t CurrentEntryIndex(const TRKAPP_WorkList& h) { return h.list_flag != 0 ? 1 : s.current_index; }

void PostCallAnswer(uint16_t number, uint16_t word_a, uint16_t word_b, uint8_t value) {
    TRKAPP_CallAnswerMsg m{};
    m.header_msg = OS_Message{sizeof m, number, 0};
    m.address = PERS_NodeAddress{4, 2, 0, 0};
    m.word_a = word_a;
    m.word_b = word_b;
    m.value = value;
    OS_PostMessage(OS_TASK_PERS, &m.header_msg);
}

// ---- save

void SaveNow() { TRKAPP_SaveLists(); }
void SaveExpired(void*) { SaveNow(); }
// The timer callback just posts a call, so that saving, which reads and may change the shared
// state, runs in the PERS task.
void OnSaveTimer() { OS_PostCall(OS_TASK_PERS, &SaveExpired); }
// Delays the write by one second. A timer is created when there is none or the handle is no longer
// valid; if that fails, the error is reported and the list is written at once, so the change is
// not lost.
void ScheduleSave() {
    if (s.save_timer == nullptr || !OS_TimerIsValid(s.save_timer)) s.save_timer = OS_TimerCreate(OnSaveTimer);
    if (s.save_timer == nullptr) {
        SYSERR_Report(kErrSaveTimer, SYSERR_HERE(), 0, 0);
        SaveNow();
        return;
    }
    OS_TimerStart(s.save_timer, kSaveDelayMs);
}

// The network-assigned fixed entries go to the protocol as packed values.
void HandFixedToProtocol() {
    // State 2 marks entries assigned by the network; in other states, such as 3 for entries from a
    // terminal, nothing is handed over. An entry's value holds the two address parts side by side,
    // 0x00050123 being high 5 and low 0x123, and is packed here. An empty entry leaves 0 at its
    // index, so positions are kept.
    if (s.fixed.state != 2) return;
    uint32_t values[TRKAPP_LIST_FIXED_COUNT] = {};
    for (uint32_t i = 0; i < TRKAPP_LIST_FIXED_COUNT; ++i) {
        const TRKAPP_FixedEntry& e = s.fixed.entries[i];
        if (e.value == 0) continue;
        const TRK_AddressParts parts{e.format, static_cast<uint16_t>(e.value >> 16), static_cast<uint16_t>(e.value)};
        values[i] = TRK_PackAddress(parts).value;
    }
    TRKAPP_ProtocolSetFixedAddresses(values);
}

// The call flags of a user-interface class word: the option value in bits
// 1..3 (8 emergency), the group bits, the all-call bit and the broadcast bit.
uint16_t ClassToFlags(uint16_t word) {
    // For example, word 0xB2 has option 2, both group bits and the all-call bit, giving 1 | 0x140
    // | 0x80 = 0x1C1. Bit 0x10 counts only together with 0x20, and option values 10, 12 and 14 add
    // nothing.
    uint16_t flags = 0;
    switch (word & 0x0E) {
        case 8: flags = TRKAPP_REQF_EMERGENCY; break;
        case 2: flags = 1; break;
        case 4: flags = 2; break;
        case 6: flags = 3; break;
        default: break;
    }
    if ((word & 0x20) != 0) flags |= (word & 0x10) != 0 ? 0x140 : 0x40;
    flags |= word & 0x80;
    if ((word & 0x100) != 0) flags |= 0x400;
    return flags;
}

// ---- pending reply

// Sends the prepared reply as the system-switch request; a switch to another
// trunked pair first stores the pair as entry 0 of this selection's list.
void SendReply(uint8_t flag) {
    // Cleared before anything is sent, so that an expiry already queued finds nothing to send. For
    // kind 7 the list is written at once, not through the one-second timer, so that the write is
    // attempted before the switch is requested.
    s.reply.pending = false;
    if (s.reply.kind == 7) {
        s.stored[0].id_a = s.reply.id_a;
        s.stored[0].id_b = s.reply.id_b;
        if (s.stored_count == 0) s.stored_count = 1;
        SaveNow();
    }
    PERS_SendMsg1D38(s.reply.kind, s.reply.value, flag);
}
void ReplyExpired(void*) {
    // The expiry travels as a posted call and may arrive after StopReplyTimer has run. The pending
    // flag, not the timer, therefore decides.
    if (s.reply.pending) SendReply(1);
}
void OnReplyTimer() { OS_PostCall(OS_TASK_PERS, &ReplyExpired); }

void StopReplyTimer() {
    if (s.reply_timer != nullptr && OS_TimerIsValid(s.reply_timer)) OS_TimerStop(s.reply_timer);
    s.reply.pending = false;
}

// The reply a configuration record asks for when its entry is selected:
// a conventional channel (3), another system (4) or another trunked pair (7).
bool PrepareReply(uint32_t record_key, uint16_t id_a, uint16_t id_b) {
    // Finds the record by its key in the current zone and translates its kind. A missing record or
    // another kind answers false before s.reply is touched. For a trunked pair the value is the
    // present selection; for the other two it is the record's own ident.
    TRKAPP_QuickRecord record{};
    if (!TRKAPP_FindQuickRecord(static_cast<uint16_t>(record_key), TRKAPP_GetEntryZone(0, 0), &record)) {
        return false;
    }
    uint8_t kind = 0;
    switch (record.kind) {
        case 4: kind = 3; break;
        case 6: kind = 4; break;
        case 3: kind = 7; break;
        default: return false;
    }
    s.reply.kind = kind;
    s.reply.value = kind == 7 ? Selection() : record.ident;
    s.reply.id_a = id_a;
    s.reply.id_b = id_b;
    return true;
}

// Reply modes 2..4 wait 2, 4 or 10 s; mode 5 sends at once without, every
// other mode at once with the periodic-feature flag.
void DispatchReply(uint8_t mode) {
    static constexpr uint32_t kDelays[] = {2000, 4000, 10000};
    if (mode >= 2 && mode <= 4) {
        if (s.reply_timer == nullptr || !OS_TimerIsValid(s.reply_timer)) s.reply_timer = OS_TimerCreate(OnReplyTimer);
        if (s.reply_timer == nullptr) {
            SYSERR_Report(kErrReplyTimer, SYSERR_HERE(), mode, 0);
            return;
        }
        s.reply.pending = true;
        OS_TimerStart(s.reply_timer, kDelays[mode - 2]);
        return;
    }
    SendReply(mode == 5 ? 0 : 1);
}

// ---- commit parts

// The followed check: non-zero mark; with a list mode other than 1 only the
// current one of the selectable entries; with the list flag entry 0 only
// when configured.
bool Followed(const TRKAPP_WorkList& h, uint32_t i) {
    // The mark is necessary but not sufficient. Entries that are not selectable, such as fixed
    // ones, pass the list-mode test regardless of which entry is current.
    const TRKAPP_WorkEntry& e = h.entries[i];
    if (e.mark == 0) return false;
    if (s.list_mode != 1 && Selectable(e) && i != CurrentEntryIndex(h)) return false;
    if (h.list_flag != 0 && i == 0 && !Flag0178(0x01780F)) return false;
    return true;
}

void PostSortedList(const TRKAPP_WorkList& h) {
    // Works in two passes with the same conditions: the first counts to size the array, the second
    // fills it, so k cannot exceed n. A change to the conditions must be made in both. With
    // nothing to follow, the list is posted as a null pointer with count 0.
    uint32_t n = 0;
    for (uint32_t i = 0; i < h.count; ++i) n += Followed(h, i) ? Resolve(h.entries[i], false, nullptr) : 0;
    auto* list = n > 0 ? static_cast<TRK_AddressEntry*>(OS_Calloc(n, sizeof(TRK_AddressEntry))) : nullptr;
    uint32_t k = 0;
    for (uint32_t i = 0; i < h.count && list != nullptr; ++i) {
        Resolved r;
        if (!Followed(h, i) || Resolve(h.entries[i], false, &r) == 0) continue;
        const TRKAPP_WorkEntry& e = h.entries[i];
        TRK_AddressEntry& a = list[k++];
        a.address = r.address;
        // Kind 2 is a fixed or extra entry, 1 a selectable one and 0 the rest. The fixed flag is
        // tested first and wins.
        a.kind = (e.flags & TRKAPP_ENTRY_FIXED) != 0 ? 2u : (Selectable(e) ? 1u : 0u);
        a.flags = (e.mark & TRKAPP_MARK_EXCLUSIVE) != 0 ? 1u : 0u;
        a.spare0 = r.individual;
        a.mark = e.extra[4];
    }
    // Sorted by packed value in ascending order; the stable sort keeps entries with the same
    // address in list order.
    std::stable_sort(list, list + k,
                     [](const TRK_AddressEntry& x, const TRK_AddressEntry& y) { return x.address.value < y.address.value; });
    // The API's copy: big-endian 20-byte records.
    uint8_t records[TRKAPP_LIST_STORED_MAX * 2 * 20] = {};
    // The record buffer has a fixed size, so the API's copy is cut at twice the stored maximum
    // while the protocol still gets the full list. That array is handed over with the post and not
    // freed here.
    const uint32_t api_n = std::min<uint32_t>(k, sizeof records / 20);
    for (uint32_t i = 0; i < api_n; ++i) {
        uint8_t* p = records + i * 20;
        be::Put32(p, list[i].address.format);
        be::Put32(p + 4, list[i].address.value);
        be::Put32(p + 8, list[i].kind);
        be::Put32(p + 12, list[i].flags);
        p[16] = list[i].spare0;
        p[17] = list[i].mark;
    }
    API_SetFollowedList(records, api_n);
    TRK_PostAddressList(list, k);
}

// Each entry's first resolved address as dial digits; bit 5 when none or
// too long to dial.
void ConvertDigits(TRKAPP_WorkList& h) {
    for (uint32_t i = 0; i < h.count; ++i) {
        TRKAPP_WorkEntry& e = h.entries[i];
        // The digits are cleared first, so an entry without a usable address, or with 15 digits or
        // more, goes out with empty digits and the not-dialable flag. The flag is also taken away
        // again once the address can be dialled.
        std::memset(e.digits, 0, sizeof e.digits);
        Resolved r;
        char text[40] = {};
        // The digit form follows the configured numbering plan.
        if (DB_IsLoaded(1) && Resolve(e, false, &r) != 0) TRKAPP_AddressToDigitText(r.address, r.individual, text, sizeof text);
        const size_t len = std::strlen(text);
        if (len == 0 || len > kDigitsMax) {
            e.flags |= TRKAPP_ENTRY_NOT_DIALABLE;
        } else {
            e.flags &= static_cast<uint8_t>(~TRKAPP_ENTRY_NOT_DIALABLE);
            std::memcpy(e.digits, text, len);
        }
    }
}

void PostListChanged(TRKAPP_WorkList& h, uint32_t flags, uint8_t no_save, uint8_t entry_byte) {
    // Must come before the entries are copied below, because the copy carries the digits and the
    // not-dialable flags to the receiver.
    ConvertDigits(h);
    TRKAPP_ListChangedMsg m{};
    m.header_msg = OS_Message{sizeof m, TRKAPP_MSG_LIST_CHANGED, 0};
    m.address = PERS_NodeAddress{4, 2, 0, 0};
    m.header = h;
    // Copying the header also copied the pointer to the caller's entries, which the caller frees
    // after this call. The message therefore gets a heap copy of its own, or null for an empty
    // list.
    m.header.entries = nullptr;
    if (h.count > 0) {
        auto* copy = static_cast<TRKAPP_WorkEntry*>(OS_Malloc(h.count * sizeof(TRKAPP_WorkEntry)));
        std::memcpy(copy, h.entries.get(), h.count * sizeof(TRKAPP_WorkEntry));
        m.header.entries = copy;
    }
    // This points at the live block and is not a copy, so a reader finds the entries as they are
    // when it looks, not as they were when the message was posted.
    m.fixed = &s.fixed;
    m.flags_bit0 = flags & 1;
    m.list_flag = s.list_flag;
    m.no_save = no_save;
    m.stored_full = s.stored_count > 31 ? 1 : 0;
    m.cfg_01780B = Flag0178(0x01780B) ? 1 : 0;
    m.cfg_017808 = Flag0178(0x017808) ? 1 : 0;
    m.cfg_01780E = Flag0178(0x01780E) ? 1 : 0;
    m.cfg_017810 = Flag0178(0x017810) ? 1 : 0;
    m.stored_count = s.stored_count;
    m.entry_byte = entry_byte;
    m.current_index = s.current_index;
    OS_PostMessage(OS_TASK_PERS, &m.header_msg);
}

void PostFreeSlots(const TRKAPP_WorkList& h) {
    TRK_PostAppOptionByte(static_cast<uint8_t>(TRKAPP_CountFreeSlots(&h, nullptr)));
}

// ---- editing helpers

bool InsertAt(TRKAPP_WorkList& h, uint32_t pos, const TRKAPP_WorkEntry& e) {
    // Inserting is allowed up to the end of the stored part and not beyond, which keeps the stored
    // entries in front of the fixed ones. Room must already be there: the array does not grow, and
    // TRKAPP_BuildWorkingList leaves at least one spare place, or two when asked for an extra one.
    // With count 5 and position 1, four entries move up.
    if (h.stored_count >= TRKAPP_LIST_STORED_MAX || h.count >= h.capacity || pos > h.stored_count) return false;
    TRKAPP_WorkEntry* v = h.entries.get();
    std::memmove(v + pos + 1, v + pos, (h.count - pos) * sizeof *v);
    v[pos] = e;
    ++h.count;
    ++h.stored_count;
    h.changed = 1;
    return true;
}
// The caller must pass a position within the stored part; it is not tested here. Later entries
// move down by one, so a loop that deletes must run from the end. With count 5 and position 2, two
// entries move and slot 4 is cleared.
void DeleteAt(TRKAPP_WorkList& h, uint32_t pos) {
    TRKAPP_WorkEntry* v = h.entries.get();
    std::memmove(v + pos, v + pos + 1, (h.count - pos - 1) * sizeof *v);
    std::memset(&v[h.count - 1], 0, sizeof *v);
    --h.count;
    --h.stored_count;
    h.changed = 1;
}
int32_t FindIds(const TRKAPP_WorkList& h, uint16_t id_a, uint16_t id_b) {
    for (uint32_t i = 0; i < h.stored_count; ++i) {
        if (h.entries[i].id_a == id_a && h.entries[i].id_b == id_b) return static_cast<int32_t>(i);
    }
    return -1;
}

// Marks bit 2 exclusively on the index (the error path of the edits).
void MarkCurrentExclusive(TRKAPP_WorkList& h, uint32_t index) {
    // Entries that are not selectable keep their bit. The changed flag is left alone, so moving
    // the current mark does not by itself make a caller that tests the flag commit. An index
    // beyond the list just removes the mark.
    for (uint32_t i = 0; i < h.count; ++i) {
        if (Selectable(h.entries[i])) h.entries[i].mark &= static_cast<uint8_t>(~TRKAPP_MARK_CURRENT);
    }
    if (index < h.count) h.entries[index].mark |= TRKAPP_MARK_CURRENT;
}

// The 20-byte item of a table 0x0179 row, laid out as the channel record
// reads the row: the address {plan format, 0x017900 high, 0x017901 low}
// (packed as the rest of the list holds addresses; a row whose low part is
// 0 names none), ids from the row, entry flags and mark bits as the channel
// record derives them.
TRKAPP_ListItem RowItem(uint16_t row) {
    TRKAPP_ListItem item{};
    auto read = [row](DB_ParamId id) -> uint32_t {
        // A field missing from the row reads as 0, so the derivations below see it as not set.
        return DB_ParamExists(nullptr, id, row) ? DB_ReadParam(nullptr, id, row, 0, 0, 0, 0) : 0;
    };
    const auto high = static_cast<uint16_t>(read(0x017900));
    const auto low = static_cast<uint16_t>(read(0x017901));
    if (low != 0) {
        const TRK_PackedAddress a = TRK_PackAddress(TRK_AddressParts{TRKAPP_GetAddressFormat(), high, low});
        item.format = a.format;
        item.value = a.value;
    }
    item.id_a = static_cast<uint16_t>(read(0x01790B));
    item.id_b = static_cast<uint16_t>(read(0x01790A));
    const uint32_t kind = read(0x017903);
    // Example: kind 3 with field 0x017904 = 5 and field 0x017902 set gives 0x20 | 0x40 | 5 = 0x65.
    // The low number is taken just for kinds 2 and 3, and a value outside 1 to 8 is dropped.
    uint8_t flags = read(0x017902) != 0 ? 0x20 : 0;
    if (kind == 1) flags |= 0x80;
    if (kind == 2 || kind == 3) {
        if (kind == 3) flags |= 0x40;
        const uint32_t k = read(0x017904);
        if (k >= 1 && k <= 8) flags |= static_cast<uint8_t>(k);
    }
    item.flags = flags;
    const uint32_t m = read(0x017909);
    // Field value 1 gives mark 1 and value 2 gives mark 3; a row of kind 0 gets bit 0 in addition,
    // whatever this field says.
    uint8_t mark = m == 1 ? 1 : (m == 2 ? 3 : 0);
    if (kind == 0) mark |= 1;
    item.mark = mark;
    return item;
}

// The selection's table 0x0179 rows into the stored list; the row count.
uint32_t LoadRows(bool entry0_only) {
    if (!DB_IsLoaded(1) || Selection() >= kSelections) return 0;
    uint16_t first = 0;
    uint16_t end = DB_GetEntryCount(nullptr, (kKey0179 & 0xFFFF00) | 0xFF);
    if (!DB_FindKeyRange(nullptr, kKey0179, Selection(), &first, &end)) return 0;
    // The range is half open: first 10 and end 13 are three rows, copied to stored items 0 to 2.
    // Rows beyond the list's size are left out. The answer is this count even when entry0_only
    // copies a single row.
    const uint32_t n = std::min<uint32_t>(end - first, TRKAPP_LIST_STORED_MAX);
    for (uint32_t i = 0; i < n; ++i) {
        if (entry0_only && i > 0) break;
        s.stored[i] = RowItem(static_cast<uint16_t>(first + i));
    }
    return n;
}

// What the list functions and the preview were handed, and their answer.
struct ListFunctions {
    uint32_t result;
    uint32_t list_calls;
    TRKAPP_ListCall list;
    uint32_t preview_calls;
    TRKAPP_ListCall preview;
};
ListFunctions g_list_fn{};

struct FixedHandOver {
    uint32_t count;
    uint32_t values[16];
};
FixedHandOver g_fixed_handover{};

// The four list functions below share this record: it counts the call, keeps the last arguments
// and answers the preset result.
uint32_t ListFunction(uint32_t function, TRK_AddressParts address, uint32_t a, uint32_t b) {
    ++g_list_fn.list_calls;
    g_list_fn.list = TRKAPP_ListCall{function, address, a, b};
    return g_list_fn.result;
}

}  // namespace

extern "C" {

// ---- lifecycle

void TRKAPP_RestoreLists(void) {
    // Rebuilds the state for the present selection: mask and mode first, then the three images or
    // the configuration rows, then the rules for entry 0. After that the list is published. The
    // selection must be set beforehand, as it picks both the items and the rows.
    const uint8_t sel = Selection();
    // Selection mask.
    uint8_t mask = 0;
    // Requested type 0 or a missing item starts the mask afresh, so the selections count as not
    // restored before, which matters for the choice about entry 0 further down.
    if (PERS_GetRequestedType() == 0 || !NV_ReadItem(kItemMask, &mask, 1)) {
        mask = 0;
        if (NV_Begin()) {
            NV_WriteItem(kItemMask, &mask, 1);
            NV_Commit(nullptr);
        }
    }
    s.selection_mask = mask;
    s.list_flag = 0;
    // List mode.
    uint8_t mode = 0;
    if (!NV_ReadItem(kItemMode, &mode, 1)) mode = static_cast<uint8_t>(Cfg0178(0x019403) != 0);
    s.list_mode = mode;

    // Emptied before reading, so an item that cannot be read leaves an empty part instead of the
    // previous selection's data.
    EmptyFixed();
    s.extra = {};
    std::memset(s.stored, 0, sizeof s.stored);
    bool from_item = false;
    if (sel >= kSelections) {
        SYSERR_Report(kErrRestoreFixed, SYSERR_HERE(), sel, 0);
        SYSERR_Report(kErrRestoreExtra, SYSERR_HERE(), sel, 0);
        SYSERR_Report(kErrRestoreStored, SYSERR_HERE(), sel, 0);
        s.stored_count = 0;
    } else {
        // One buffer serves the three images in turn, so its size must cover the largest of them.
        // Each image is decoded before the next read overwrites it.
        uint8_t buf[TRKAPP_LIST_FIXED_BYTES];
        if (NV_ReadItem(kItemFixed + sel, buf, TRKAPP_LIST_FIXED_BYTES)) DecodeFixed(buf);
        if (NV_ReadItem(kItemExtra + sel, buf, TRKAPP_LIST_EXTRA_BYTES)) {
            s.extra.format = be::Get32(buf);
            s.extra.value = be::Get32(buf + 4);
        }
        if (NV_ReadItem(kItemStored + sel, buf, TRKAPP_LIST_STORED_BYTES)) {
            from_item = true;
            for (uint32_t i = 0; i < TRKAPP_LIST_STORED_MAX; ++i) DecodeItem(buf + i * 20, s.stored[i]);
            if (s.stored[0].id_a != 0) {
                // Entry 0 with an id implies its companion in entry 1, hence the start at 2 even
                // if entry 1 is blank. Later items are counted, not located, so this relies on
                // them being packed without gaps, as TRKAPP_CommitList writes them. Items 2, 3 and
                // 4 filled give 5.
                uint32_t n = 2;
                for (uint32_t i = 2; i < TRKAPP_LIST_STORED_MAX; ++i) {
                    if (s.stored[i].id_b != 0 || s.stored[i].value != 0) ++n;
                }
                s.stored_count = static_cast<uint8_t>(n);
            } else {
                uint16_t first = 0;
                uint16_t end = 0;
                if (DB_IsLoaded(1)) end = DB_GetEntryCount(nullptr, (kKey0179 & 0xFFFF00) | 0xFF);
                const bool rows = DB_IsLoaded(1) && DB_FindKeyRange(nullptr, kKey0179, sel, &first, &end);
                s.stored_count = static_cast<uint8_t>(rows ? std::min<uint32_t>(end - first, 32) : 0);
            }
            // The mark tells which entry was current before the restart and is not carried over;
            // TRKAPP_UpdateCurrentIndex sets it again with the next edit.
            for (auto& it : s.stored) it.mark &= static_cast<uint8_t>(~TRKAPP_MARK_CURRENT);
        } else {
            s.stored_count = static_cast<uint8_t>(LoadRows(false));
            if (s.stored[0].id_a != 0) {
                s.stored[0].flags |= 0x80;
                s.stored[1].flags |= 0x80;
            }
        }
        // Taken before the bit is added, since the setting read below depends on whether this
        // selection was restored earlier. With mask 5 and selection 1, before is false and the new
        // mask is 7.
        const bool before = (mask >> sel & 1) != 0;
        s.selection_mask = static_cast<uint8_t>(mask | 1u << sel);
        if (NV_Begin()) {
            NV_WriteItem(kItemMask, &s.selection_mask, 1);
            NV_Commit(nullptr);
        }
        uint16_t home_a = 0;
        uint16_t home_value = 0;
        uint32_t home_kind = 0;
        if (TRKAPP_GetHomeRecord(sel, &home_a, &home_kind, &home_value)) {
            // The selection service names the home network: entry 0 takes
            // it with the talk group the list kind points at.
            const uint32_t list_kind = Cfg0178(0x017814);
            uint16_t id_b = 0;
            // The list kind chooses the source of the talk group: 0 keeps entry 0's, 1 takes the
            // companion's and 2 the configured one. When none results, entry 0 stays as loaded, so
            // it does not get a network without a group.
            if (list_kind == 0) id_b = s.stored[0].id_b;
            if (list_kind == 1) id_b = s.stored[1].id_b;
            if (list_kind == 2) id_b = static_cast<uint16_t>(Cfg0178(0x017815));
            if (id_b != 0) {
                s.stored[0].id_a = home_a;
                s.stored[0].id_b = id_b;
            }
        } else if (PERS_GetRequestedType() == 7) {
            s.not_found = from_item ? 0 : 1;
        } else if (from_item) {
            const uint32_t setting = Cfg0178(0x017813);
            // Setting 2 takes entry 0 from the configuration at each such restore, while another
            // non-zero value does so just the first time the selection is used. In the remaining
            // cases the stored entry is kept and the not-found flag is raised.
            if ((before && setting == 2) || (!before && setting != 0)) {
                LoadRows(true);
            } else {
                s.not_found = 1;
            }
        }
        s.entry0_copy = s.stored[0];
        ScheduleSave();
    }
    // The configuration accessors resolve through stored entry 0's record.
    DB_SetCachedRecordIndex(s.stored_count > 0 ? s.stored[0].id_a : 0);
    TRKAPP_WorkList h;
    // Published step by step instead of through TRKAPP_CommitList, because the stored items are
    // already in place and the save has been scheduled above.
    if (TRKAPP_BuildWorkingList(&h, false)) {
        PostListChanged(h, 0, 1, 255);
        PostSortedList(h);
        HandFixedToProtocol();
        PostFreeSlots(h);
        TRKAPP_DropWorkingList(&h);
    }
    TRKAPP_SetSelectionReady();
}

void TRKAPP_SaveLists(void) {
    const uint8_t sel = Selection();
    if (sel >= kSelections) {
        SYSERR_Report(kErrSaveSelection, SYSERR_HERE(), sel, 0);
        return;
    }
    // Either the backup learns entry 0 or entry 0 is taken from the backup, so saving can change
    // the live list. One non-zero id is enough to count as filled.
    if (s.stored[0].id_a != 0 || s.stored[0].id_b != 0) {
        s.entry0_copy = s.stored[0];
    } else {
        s.stored[0] = s.entry0_copy;
    }
    uint8_t extra[TRKAPP_LIST_EXTRA_BYTES] = {};
    be::Put32(extra, s.extra.format);
    be::Put32(extra + 4, s.extra.value);
    uint8_t fixed[TRKAPP_LIST_FIXED_BYTES];
    EncodeFixed(fixed);
    uint8_t stored[TRKAPP_LIST_STORED_BYTES] = {};
    for (uint32_t i = 0; i < TRKAPP_LIST_STORED_MAX; ++i) EncodeItem(s.stored[i], stored + i * 20);
    // The images are complete before the store is opened, and the three items go under one commit.
    // If the store cannot be opened, nothing is written and no error is reported.
    if (!NV_Begin()) return;
    NV_WriteItem(kItemExtra + sel, extra, sizeof extra);
    NV_WriteItem(kItemFixed + sel, fixed, sizeof fixed);
    NV_WriteItem(kItemStored + sel, stored, sizeof stored);
    NV_Commit(nullptr);
}

// ---- working list

bool TRKAPP_BuildWorkingList(TRKAPP_WorkList* header, bool extra) {
    // Lays the list out as stored entries, then distinct fixed entries, then the extra one; the
    // editing helpers and the scan positions from 32 up depend on this order. On success the
    // caller owns the entries and must hand the header to TRKAPP_DropWorkingList. On failure the
    // header is left zeroed.
    std::memset(header, 0, sizeof *header);
    uint32_t fixed = 0;
    for (const auto& f : s.fixed.entries) fixed += LowHalf(f.value) ? 1 : 0;
    // Example: 3 stored items, 2 fixed addresses, an extra address and extra true give 3 + 2 + 1 +
    // 1 + 1 = 8 places for 6 entries, leaving two for inserts.
    const uint32_t capacity = s.stored_count + fixed + (extra ? 1 : 0) + (LowHalf(s.extra.value) ? 1 : 0) + 1;
    auto* v = static_cast<TRKAPP_WorkEntry*>(OS_Calloc(capacity, sizeof(TRKAPP_WorkEntry)));
    if (v == nullptr) return false;
    uint32_t n = 0;
    for (; n < s.stored_count; ++n) ItemToEntry(s.stored[n], v[n]);
    const uint8_t sw_e = Flag0178(0x01A80E) ? 1 : 0;
    const uint8_t sw_d = Flag0178(0x01A80D) ? 1 : 0;
    for (const auto& f : s.fixed.entries) {
        if (!LowHalf(f.value)) continue;
        bool present = false;
        // The search starts behind the stored part, so a fixed address is dropped only when an
        // earlier fixed entry has it. One that equals a stored entry's address is still added.
        for (uint32_t i = s.stored_count; i < n; ++i) {
            present = present || ((v[i].value >> 16) == (f.value >> 16) && (v[i].value & 0xFFFF) == (f.value & 0xFFFF));
        }
        if (present) continue;
        if (n >= capacity) SYSERR_Fatal(n, capacity, SYSERR_HERE());
        TRKAPP_WorkEntry& e = v[n++];
        e.format = f.format;
        e.value = f.value;
        e.mark = TRKAPP_MARK_FOLLOWED;
        e.flags = TRKAPP_ENTRY_FIXED;
        e.extra[2] = sw_e;
        e.extra[3] = sw_d;
        // This makes the entry count as one place in TRKAPP_CountFreeSlots; stored entries bring
        // their own value along.
        e.extra[4] = 1;
    }
    if (LowHalf(s.extra.value)) {
        if (n >= capacity) SYSERR_Fatal(n, capacity, SYSERR_HERE());
        TRKAPP_WorkEntry& e = v[n++];
        e.format = s.extra.format;
        e.value = s.extra.value;
        e.mark = TRKAPP_MARK_FOLLOWED;
        e.flags = TRKAPP_ENTRY_FIXED;
        e.extra[4] = 1;
    }
    header->capacity = static_cast<uint8_t>(capacity);
    header->count = static_cast<uint8_t>(n);
    header->stored_count = s.stored_count;
    header->list_flag = s.list_flag;
    header->entries = v;
    return true;
}

void TRKAPP_DropWorkingList(TRKAPP_WorkList* header) {
    // Clearing the header afterwards means that a second call finds no entries and frees nothing.
    if (header->entries) OS_Free(header->entries.get());
    std::memset(header, 0, sizeof *header);
}

// Sorts the marked entries into fixed (sx), selectable group addresses (p), other selectable ones
// (n) and the rest (q), then adds places held for dialling and for the second entry. With limit
// 10, q 1, p 4, n 0, dialling on without a dialled entry and a second entry held, d is 2, 7 places
// are used and 3 are free. The fixed ones count only for fits: with 4 of them, 11 exceeds 10.
uint32_t TRKAPP_CountFreeSlots(const TRKAPP_WorkList* header, bool* fits) {
    const uint32_t limit = ListLimit();
    uint32_t q = 0, p = 0, n = 0, sx = 0;
    bool mark2 = false, mark3 = false;
    for (uint32_t i = 0; i < header->count; ++i) {
        const TRKAPP_WorkEntry& e = header->entries[i];
        if (e.mark == 0) continue;
        const uint8_t in_list = e.extra[4];
        if ((e.flags & TRKAPP_ENTRY_FIXED) != 0) {
            sx += in_list;
        } else if ((e.flags & ~TRKAPP_ENTRY_NOT_DIALABLE & 0xFF) != 0 && Selectable(e)) {
            if (Resolve(e, true, nullptr) > 0) {
                p += in_list;
            } else {
                n += in_list;
            }
            mark2 = mark2 || (e.mark & TRKAPP_MARK_CURRENT) != 0;
            mark3 = mark3 || (e.mark & TRKAPP_MARK_DIALLED) != 0;
        } else {
            q += in_list;
        }
    }
    uint32_t d = n + (s.dialling != 0 && !mark3 ? 1 : 0);
    // With the companion unmarked it has not been counted in the loop, so its place is added here,
    // provided entry 0 names a configuration entry. In the other branch one place is held for a
    // current entry that is not marked yet.
    if (s.second_entry == 0 || mark2) {
        if (header->count > 1 && header->entries[0].id_a != 0 && header->entries[1].mark == 0) {
            d += header->entries[1].extra[4];
        }
    } else {
        d += 1;
    }
    const uint32_t used = q + p + d;
    if (fits != nullptr) *fits = limit >= used + sx;
    return limit > used ? limit - used : 0;
}

uint32_t TRKAPP_CommitList(TRKAPP_WorkList* header, uint32_t flags, uint8_t no_save, uint8_t entry_byte) {
    bool fits = false;
    TRKAPP_CountFreeSlots(header, &fits);
    // Flag bit 1 asks for the list to be refused when it does not fit. This comes before the first
    // change to the state, so after answer 5 the stored list is still the old one.
    if ((flags & 2) != 0 && !fits) return 5;
    if (header->stored_count > TRKAPP_LIST_STORED_MAX) {
        SYSERR_Report(kErrStoredCount, SYSERR_HERE(), header->stored_count, 0);
        header->stored_count = TRKAPP_LIST_STORED_MAX;
    }
    std::memset(s.stored, 0, sizeof s.stored);
    // Just the stored part goes back; the fixed and extra entries behind it live in their own
    // fields and would be doubled otherwise. The header stays the caller's to drop.
    for (uint32_t i = 0; i < header->stored_count; ++i) EntryToItem(header->entries[i], s.stored[i]);
    s.stored_count = header->stored_count;
    s.list_flag = header->list_flag;
    if (no_save == 0) ScheduleSave();
    PostSortedList(*header);
    PostFreeSlots(*header);
    PostListChanged(*header, flags, no_save, entry_byte);
    return 0;
}

uint32_t TRKAPP_CommitAndNotify(TRKAPP_WorkList* header, uint32_t flags, uint8_t no_save, uint8_t entry_byte) {
    // The configuration accessors resolve through entry 0's record.
    if (header->count > 0) DB_SetCachedRecordIndex(header->entries[0].id_a);
    const uint32_t result = TRKAPP_CommitList(header, flags, no_save, entry_byte);
    // The group list service learns of the edit and its outcome.
    TRKAPP_OnListChangeB(result);
    return result;
}

void TRKAPP_UpdateCurrentIndex(TRKAPP_WorkList* header) {
    TRKAPP_WorkList& h = *header;
    // Below 32 the position counts entries with flags above 63, that is with bit 0x40 or 0x80 set,
    // starting behind entry 0. With flags 0x80, 0x20 and 0x45 in entries 1 to 3, position 2 gives
    // entry 3. If there are fewer, the last one found is taken, and position 0 gives entry 0.
    if (s.scan_index < 32) {
        s.current_index = 0;
        uint32_t position = 1;
        for (uint32_t k = 1; k < h.count && position <= s.scan_index; ++k) {
            if (h.entries[k].flags > 63) {
                s.current_index = static_cast<uint8_t>(k);
                ++position;
            }
        }
    } else {
        // From 32 on the entries behind the stored ones are meant: with 5 stored and 7 in all, 33
        // gives 1 + 5 = 6. An offset too large gives the count itself, which names no entry, so no
        // current mark is set below.
        const uint32_t off = s.scan_index - 32u;
        s.current_index = static_cast<uint8_t>(off < uint32_t(h.count - h.stored_count) ? off + h.stored_count : h.count);
    }
    MarkCurrentExclusive(h, h.list_flag != 0 ? 1 : s.current_index);
}

void TRKAPP_SetMarks(TRKAPP_WorkList* header, uint32_t index, uint8_t bits, bool exclusive) {
    TRKAPP_WorkList& h = *header;
    if (index >= h.count) return;
    // The other entries are cleared through TRKAPP_ClearMarkBits and not directly, so the
    // protection of entry 0's follow mark applies here too.
    if (exclusive) {
        for (uint32_t i = 0; i < h.count; ++i) {
            if (i != index && Selectable(h.entries[i])) TRKAPP_ClearMarkBits(header, i, bits);
        }
    }
    // The list counts as changed only when a bit is really new; several callers commit just when
    // the changed flag is set.
    if ((h.entries[index].mark & bits) != bits) {
        h.entries[index].mark |= bits;
        h.changed = 1;
    }
}

void TRKAPP_ClearMarkBits(TRKAPP_WorkList* header, uint32_t index, uint8_t bits) {
    TRKAPP_WorkList& h = *header;
    if (index >= h.count) return;
    uint8_t clear = bits;
    // An entry that is no longer followed cannot stay exclusive. This comes before the exception
    // for entry 0, which gives back the follow bit alone, so entry 0 can lose its exclusive mark
    // while it stays followed.
    if ((clear & TRKAPP_MARK_FOLLOWED) != 0) clear |= TRKAPP_MARK_EXCLUSIVE;
    // Entry 0 of a list of two or more stored entries keeps its follow mark
    // when it names a configuration entry.
    if (index == 0 && h.stored_count >= 2 && h.entries[0].id_a != 0) clear &= static_cast<uint8_t>(~TRKAPP_MARK_FOLLOWED);
    const uint8_t before = h.entries[index].mark;
    h.entries[index].mark = static_cast<uint8_t>(before & ~clear);
    if (h.entries[index].mark != before) h.changed = 1;
}

// ---- requests

void TRKAPP_PostListAnswer(uint32_t operation, uint32_t result, uint8_t index) {
    TRKAPP_ListAnswerMsg m{};
    m.header_msg = OS_Message{sizeof m, TRKAPP_MSG_LIST_ANSWER, 0};
    m.address = PERS_NodeAddress{4, 2, 0, 0};
    m.operation = operation;
    m.result = result;
    m.index = index;
    OS_PostMessage(OS_TASK_PERS, &m.header_msg);
}

void TRKAPP_PostCallRequestAnswer2C12(uint16_t word_a, uint16_t word_b, uint8_t value) {
    PostCallAnswer(TRKAPP_MSG_CALL_ANSWER_2C12, word_a, word_b, value);
}

void TRKAPP_PostCallRequestAnswer2C13(uint16_t word_a, uint16_t word_b, uint8_t value) {
    PostCallAnswer(TRKAPP_MSG_CALL_ANSWER_2C13, word_a, word_b, value);
}

// Each operation edits a working list, which is then committed, dropped and answered in that
// order. The commit also runs after a refused edit; ok decides whether its result replaces the one
// the edit left. The index answered is the entry's actual place for an insert and the request's
// own otherwise.
void TRKAPP_HandleListRequest(const TRKAPP_ListRequest* request) {
    TRKAPP_WorkList h;
    const uint32_t op = request->operation;
    uint8_t index = request->index;
    // These four operations may insert, operation 0 even both entry 0 and its companion into an
    // empty list, so they ask for one more spare place.
    if (!TRKAPP_BuildWorkingList(&h, op == 0 || op == 1 || op == 14 || op == 15)) {
        TRKAPP_PostListAnswer(op, op == 1 ? 9 : 4, index);
        return;
    }
    uint16_t id_a = request->id_a;
    uint16_t id_b = request->id_b;
    bool reply_prepared = false;
    // For these three, a request without a network id means the network of entry 0.
    if ((op == 15 || op == 16 || op == 17) && id_a == 0 && h.count > 0) id_a = h.entries[0].id_a;
    uint32_t result = 0;
    bool ok = true;
    // Shared by the two selections and the insert: it checks the entry and the id pair and writes
    // the pair only after the checks have passed. A refusal is left in result and ok for the
    // common end of the function.
    auto select = [&](uint32_t i) {
        // Index 0 may build its pair in an empty list (the list has room
        // for it).
        if (i >= h.count && i != 0) {
            result = 2;
            ok = false;
            return;
        }
        if (i == 0) {
            h.list_flag = 0;
            if (h.entries[0].id_a == 0) {
                // Entry 0 becomes a configuration entry with its companion
                // in entry 1: both selectable, at least two stored.
                while (h.stored_count < 2) {
                    TRKAPP_WorkEntry companion{};
                    companion.extra[4] = 1;
                    if (!InsertAt(h, h.stored_count, companion)) {
                        result = 2;
                        ok = false;
                        return;
                    }
                }
                h.entries[0].mark = TRKAPP_MARK_FOLLOWED;
                h.entries[0].flags = 0x80;
                h.entries[1].flags = 0x80;
            }
            // A current entry that does not name the request's pair, or one
            // beyond the stored entries, ends the remembered scan position.
            const uint8_t c = s.current_index;
            if (c >= h.stored_count) {
                s.scan_index = 0;
            } else if (c >= 1) {
                const TRKAPP_WorkEntry& cur = h.entries[c];
                if (cur.id_b != id_b || (cur.id_a != 0 && cur.id_a != id_a)) s.scan_index = 0;
                // A current entry of entry 0's own network keeps entry 0's
                // id B.
                if (cur.id_a == 0) id_b = h.entries[0].id_b;
            }
            if (id_a == 0) {
                SYSERR_Report(kErrIndex0NoId, SYSERR_HERE(), i, 0);
                MarkCurrentExclusive(h, i);
                ok = false;
                return;
            }
        } else if (i == 1) {
            // A companion that gets its first pair starts out followed if the option says so; one
            // that already had a pair keeps its marks.
            if (Flag0178(0x01780D) && h.entries[1].id_b == 0) h.entries[1].mark = TRKAPP_MARK_FOLLOWED;
        } else if (i >= 2 && !Selectable(h.entries[i])) {
            SYSERR_Report(kErrNotSelectable, SYSERR_HERE(), i, 0);
            MarkCurrentExclusive(h, i);
            result = 2;
            ok = false;
            return;
        }
        // The range is tested only once the ranges are loaded; before that a non-zero id is
        // enough.
        if (id_b == 0 || (DB_RangesReady() && (id_b < DB_RangeBFirst() || id_b > DB_RangeBLast()))) {
            SYSERR_Report(kErrIdB, SYSERR_HERE(), i, id_b);
            MarkCurrentExclusive(h, i);
            ok = false;
            return;
        }
        h.entries[i].id_a = id_a;
        h.entries[i].id_b = id_b;
        // Held to 31 because larger values mean an offset behind the stored entries to
        // TRKAPP_UpdateCurrentIndex, which runs after this.
        s.scan_index = static_cast<uint8_t>(std::min<uint32_t>(i, 31));
        h.changed = 1;
        // Selecting the entry the radio works on may switch the radio to
        // what the entry's configuration record names.
        if (i == h.list_flag) {
            // An earlier reply may still be waiting; without stopping it, its timer would send the
            // contents prepared for this one.
            StopReplyTimer();
            reply_prepared = PrepareReply(request->record_key, id_a, id_b);
        }
    };
    switch (op) {
        case 0:
        case 14: select(index); break;
        case 1: {
            if (h.stored_count >= TRKAPP_LIST_STORED_MAX) {
                SYSERR_Report(kErrInsertFull, SYSERR_HERE(), h.stored_count, 0);
                result = 9;
                ok = false;
                break;
            }
            // Index 0 means append and index 1 means the first place behind the companion. With 5
            // stored entries, index 0 gives 5, index 1 gives 2 and index 9 gives 5.
            const uint32_t pos = index == 0 ? h.stored_count : (index == 1 ? 2u : std::min<uint32_t>(index, h.stored_count));
            TRKAPP_WorkEntry e{};
            e.flags = 0x80;
            e.extra[4] = 1;
            if (Flag0178(0x01780D)) {
                TRKAPP_QuickRecord record{};
                const bool group = TRKAPP_FindQuickRecord(static_cast<uint16_t>(request->record_key),
                                                          TRKAPP_GetEntryZone(0, 0), &record) &&
                                   record.kind == 5;
                // A pair with a network id is followed if its record is of kind 5; one without is
                // judged by its group's own configuration flag.
                e.mark = (id_a != 0 ? group : DB_CheckEntry01AAFlag1(id_b)) ? TRKAPP_MARK_FOLLOWED : 0;
            }
            if (!InsertAt(h, std::min<uint32_t>(pos, h.stored_count), e)) {
                result = 9;
                ok = false;
                break;
            }
            index = static_cast<uint8_t>(std::min<uint32_t>(pos, h.stored_count - 1u));
            select(index);
            break;
        }
        case 2:
            if (index == 0 || index >= h.stored_count) {
                SYSERR_Report(index == 0 ? kErrDeleteIndex0 : kErrDeleteBeyond, SYSERR_HERE(), index, 0);
                result = 6;
                ok = false;
            } else if (!Selectable(h.entries[index])) {
                SYSERR_Report(kErrDeleteNotSelectable, SYSERR_HERE(), index, 0);
                result = 2;
                ok = false;
            } else {
                DeleteAt(h, index);
            }
            break;
        case 3: {
            bool any = false;
            // Here index carries an entry kind, not a position. The loop runs from the last stored
            // entry down to 2, since deleting moves the later ones; entries 0 and 1 are left out.
            // With 5 stored it visits 4, 3 and 2.
            for (uint32_t i = h.stored_count; i-- > 2;) {
                if ((h.entries[i].flags & TRKAPP_ENTRY_KIND) == index) {
                    DeleteAt(h, i);
                    any = true;
                }
            }
            if (!any) {
                result = 3;
                ok = false;
            }
            break;
        }
        case 4: h.list_flag = h.list_flag != 0 ? 0 : 1; break;
        case 6:
            h.list_flag = 0;
            s.scan_index = index;
            break;
        case 7:
            if (index >= h.stored_count) {
                SYSERR_Report(kErrMarkBeyond, SYSERR_HERE(), index, 0);
                result = 2;
                ok = false;
            } else {
                MarkCurrentExclusive(h, index);
            }
            break;
        case 15: {
            // Without this option an entry is kept under network id 0, which the matching below
            // accepts for the entry's own network.
            if (!Flag0178(0x017810)) id_a = 0;
            if (FindIds(h, id_a, id_b) < 0) {
                if (h.stored_count >= TRKAPP_LIST_STORED_MAX) {
                    result = 5;
                    ok = false;
                    break;
                }
                TRKAPP_WorkEntry e{};
                e.mark = TRKAPP_MARK_FOLLOWED;
                e.flags = 0x80;
                e.id_a = id_a;
                e.id_b = id_b;
                e.extra[4] = 1;
                InsertAt(h, h.stored_count, e);
            } else {
                for (uint32_t i = 2; i < h.stored_count; ++i) {
                    TRKAPP_WorkEntry& e = h.entries[i];
                    if (e.id_b == id_b && (e.id_a == id_a || e.id_a == 0)) TRKAPP_SetMarks(&h, i, 1, false);
                }
            }
            break;
        }
        case 16:
            // Runs downward because of the deletions and stops before entry 0. Entry 1 is the
            // companion and must keep its place, so it loses its marks instead of being removed.
            for (uint32_t i = h.stored_count; i-- > 1;) {
                const TRKAPP_WorkEntry& e = h.entries[i];
                if (e.id_b != id_b || (e.id_a != id_a && e.id_a != 0)) continue;
                if (i == 1) {
                    TRKAPP_ClearMarkBits(&h, 1, 0xFF);
                } else {
                    DeleteAt(h, i);
                }
            }
            break;
        case 17:
            if (h.stored_count >= 2) {
                h.entries[1].id_a = id_a;
                h.entries[1].id_b = id_b;
                if (Flag0178(0x01780D)) h.entries[1].mark |= TRKAPP_MARK_FOLLOWED;
                h.changed = 1;
            }
            break;
        // Edits nothing, but the common end still commits, so the present list is published and
        // saved again.
        case 18: break;
        default:
            SYSERR_Report(kErrUnknownOperation, SYSERR_HERE(), op, index);
            MarkCurrentExclusive(h, index);
            ok = false;
            break;
    }
    TRKAPP_UpdateCurrentIndex(&h);
    const uint32_t commit = TRKAPP_CommitAndNotify(&h, request->commit_flags, 0, index);
    // Answer 1 tells the requester that a reply of the radio follows. The reply is dispatched
    // after the answer has been posted, and not while the session is busy.
    if (ok) result = commit != 0 ? commit : (reply_prepared ? 1 : 0);
    TRKAPP_DropWorkingList(&h);
    TRKAPP_PostListAnswer(op, result, index);
    if (result == 1 && reply_prepared && TRKAPP_IsSessionBusyFlag() == 0) DispatchReply(request->reply_mode);
}

uint32_t TRKAPP_StartListCall(const TRKAPP_ListCallRecord* record) {
    // The request is static and therefore outlives this call; it is cleared first, so nothing of
    // the previous call is left in it.
    static TRKAPP_CallRequest request;
    std::memset(&request, 0, sizeof request);
    request.type = TRKAPP_REQ_CALL;
    request.addressKind = 1;
    request.address.trunked.format = record->format;
    request.address.trunked.value = record->value;
    request.flags = ClassToFlags(record->class_word);
    if ((record->class_word & 0x40) != 0) request.source |= 0x40;
    // Of these two bits only the lower may be set: 0x200 asks for the inclusion, 0x600 does not.
    if ((record->class_word & 0x600) == 0x200) {
        request.include = 1;
        request.sourceFollow = 1;
    }
    request.valueA = record->value_a;
    request.valueB = record->value_b;
    request.valueC = 0;
    if ((request.flags & TRKAPP_REQF_EMERGENCY) != 0) return TRKAPP_StartEmergencyCall(&request, 0);
    return TRKAPP_StartCall(&request, 0);
}

void TRKAPP_SelectByKind(uint8_t kind, uint8_t set, uint32_t exclusive) {
    TRKAPP_WorkList h;
    // Result 3 stays when no entry has the kind or no list could be built. A match turns it into
    // 0, which the commit may then replace with its own refusal.
    uint32_t result = 3;
    if (TRKAPP_BuildWorkingList(&h, false)) {
        // The selectable entries are cleared before the kind is marked; the other way round the
        // new marks would be lost. Both steps end in a single commit.
        if (exclusive == 1) {
            for (uint32_t i = 0; i < h.count; ++i) {
                if (Selectable(h.entries[i])) TRKAPP_ClearMarkBits(&h, i, TRKAPP_MARK_FOLLOWED);
            }
        }
        for (uint32_t i = 0; i < h.count; ++i) {
            if ((h.entries[i].flags & TRKAPP_ENTRY_KIND) != kind) continue;
            result = 0;
            if (set != 0) {
                TRKAPP_SetMarks(&h, i, TRKAPP_MARK_FOLLOWED, false);
            } else {
                TRKAPP_ClearMarkBits(&h, i, TRKAPP_MARK_FOLLOWED);
            }
        }
        if (h.changed != 0) {
            const uint32_t r = TRKAPP_CommitAndNotify(&h, 3, 0, 254);
            if (result == 0) result = r;
        }
        TRKAPP_DropWorkingList(&h);
    }
    TRKAPP_PostListAnswer(set != 0 ? 10 : 11, result, kind);
}

void TRKAPP_ToggleEntry(uint8_t index, uint8_t set, uint32_t exclusive, uint32_t commit_flags) {
    TRKAPP_WorkList h;
    uint32_t result = 4;
    if (TRKAPP_BuildWorkingList(&h, false)) {
        if (index >= h.count || !Selectable(h.entries[index])) {
            result = 2;
        } else {
            if (set != 0) {
                TRKAPP_SetMarks(&h, index, TRKAPP_MARK_FOLLOWED, exclusive != 0);
            } else {
                TRKAPP_ClearMarkBits(&h, index, TRKAPP_MARK_FOLLOWED);
            }
            // When the entry already has the wanted mark, nothing is saved or posted and the
            // answer is 0.
            result = h.changed != 0 ? TRKAPP_CommitAndNotify(&h, commit_flags, 0, index) : 0;
        }
        TRKAPP_DropWorkingList(&h);
    }
    TRKAPP_PostListAnswer(set != 0 ? 8 : 9, result, index);
}

uint32_t TRKAPP_SetAllMarks(uint8_t set, uint8_t answer) {
    TRKAPP_WorkList h;
    // Result 4 covers a list that could not be built as well as one without a selectable entry.
    uint32_t result = 4;
    if (TRKAPP_BuildWorkingList(&h, false)) {
        for (uint32_t i = 0; i < h.count; ++i) {
            if (!Selectable(h.entries[i])) continue;
            result = 0;
            if (set != 0) {
                TRKAPP_SetMarks(&h, i, TRKAPP_MARK_FOLLOWED, false);
            } else {
                TRKAPP_ClearMarkBits(&h, i, TRKAPP_MARK_FOLLOWED);
            }
        }
        if (h.changed != 0) {
            const uint32_t r = TRKAPP_CommitAndNotify(&h, 3, 0, 254);
            if (result == 0) result = r;
        }
        TRKAPP_DropWorkingList(&h);
    }
    if (answer != 0) TRKAPP_PostListAnswer(set != 0 ? 12 : 13, result, 254);
    return result;
}

void TRKAPP_MarkByAddress(uint32_t value, uint8_t bits) {
    TRKAPP_WorkList h;
    if (!TRKAPP_BuildWorkingList(&h, false)) return;
    int32_t found = -1;
    for (uint32_t i = 0; i < h.count && found < 0; ++i) {
        if (Selectable(h.entries[i]) && h.entries[i].value == value) found = static_cast<int32_t>(i);
    }
    if (found >= 0) {
        // An entry that already has the bits leaves the list as it is. Otherwise it gets them
        // exclusively, and an address not in the list takes them from the selectable entries.
        // Commit flags 1 leave out the capacity test.
        if ((h.entries[found].mark & bits) != bits) TRKAPP_SetMarks(&h, static_cast<uint32_t>(found), bits, true);
    } else {
        for (uint32_t i = 0; i < h.count; ++i) {
            if (Selectable(h.entries[i])) TRKAPP_ClearMarkBits(&h, i, bits);
        }
    }
    if (h.changed != 0) TRKAPP_CommitAndNotify(&h, 1, 0, 254);
    TRKAPP_DropWorkingList(&h);
}

void TRKAPP_ClearMarkEverywhere(uint8_t bits) {
    TRKAPP_WorkList h;
    if (!TRKAPP_BuildWorkingList(&h, false)) return;
    for (uint32_t i = 0; i < h.count; ++i) {
        if (Selectable(h.entries[i])) TRKAPP_ClearMarkBits(&h, i, bits);
    }
    if (h.changed != 0) TRKAPP_CommitAndNotify(&h, 1, 0, 254);
    TRKAPP_DropWorkingList(&h);
}

uint32_t TRKAPP_SelectByAddress(uint32_t value, uint8_t set, uint8_t answer) {
    TRKAPP_WorkList h;
    if (!TRKAPP_BuildWorkingList(&h, false)) return 9;
    uint32_t result = 2;
    uint8_t index = 255;
    // Entry 0 is skipped when it names a configuration entry, as its follow mark follows rules of
    // its own.
    const uint32_t from = h.count > 0 && h.entries[0].id_a != 0 ? 1 : 0;
    for (uint32_t i = from; i < h.count; ++i) {
        if (!Selectable(h.entries[i]) || h.entries[i].value != value) continue;
        index = static_cast<uint8_t>(i);
        if (set != 0) {
            TRKAPP_SetMarks(&h, i, TRKAPP_MARK_FOLLOWED, false);
        } else {
            TRKAPP_ClearMarkBits(&h, i, TRKAPP_MARK_FOLLOWED);
        }
        result = 0;
        break;
    }
    if (h.changed != 0) result = TRKAPP_CommitAndNotify(&h, 3, 0, index);
    TRKAPP_DropWorkingList(&h);
    if (answer != 0) TRKAPP_PostListAnswer(set != 0 ? 8 : 9, result, index);
    return result;
}

void TRKAPP_HandleDialledText(const char* text) {
    // The text is recorded in either mode; the marking below is done only while dialling places
    // are held.
    TRKAPP_RecordDialledText(text);
    if (s.dialling == 0) return;
    uint16_t prefix = 0, ident = 0, flags = 0, base = 0;
    uint8_t kind = 0;
    const uint8_t r = text != nullptr ? TRKAPP_ParseDialledAddress(text, &prefix, &ident, &flags, &base, &kind) : 0;
    // Only a complete address with bit 0x20 set marks an entry. A null text, an unfinished number
    // or another address takes the dialled mark away again.
    if (r == TRKAPP_PARSE_ADDRESS && (flags & 0x20) != 0) {
        const TRK_PackedAddress a = TRK_PackAddress(TRK_AddressParts{TRKAPP_GetAddressFormat(), prefix, ident});
        TRKAPP_MarkByAddress(a.value, TRKAPP_MARK_DIALLED);
    } else {
        TRKAPP_ClearMarkEverywhere(TRKAPP_MARK_DIALLED);
    }
}

void TRKAPP_SetDiallingMode(uint8_t on) {
    if (on != 0) {
        s.dialling = 1;
    } else {
        s.second_entry = 1;
    }
    TRKAPP_WorkList h;
    // Both flags enter the count of free slots, so the list is built just to work that number out
    // and report it. The list itself does not change.
    if (TRKAPP_BuildWorkingList(&h, false)) {
        PostFreeSlots(h);
        TRKAPP_DropWorkingList(&h);
    }
}

void TRKAPP_SetListMode(uint32_t mode, uint32_t value, uint32_t refresh) {
    s.list_mode = static_cast<uint8_t>(mode);
    if (NV_Begin()) {
        NV_WriteItem(kItemMode, &s.list_mode, 1);
        NV_Commit(nullptr);
    }
    PERS_PostSystemNotice(19, mode == 0 ? 1 : 0, static_cast<uint8_t>(value), 0);
    if (refresh == 0) return;
    TRKAPP_WorkList h;
    // The mode decides which entries Followed lets through, so the sorted list and the free slots
    // go out again. Marks and stored items are unchanged and need no commit.
    if (TRKAPP_BuildWorkingList(&h, false)) {
        PostSortedList(h);
        PostFreeSlots(h);
        TRKAPP_DropWorkingList(&h);
    }
    TRKAPP_OnListChangeC();
}

uint32_t TRKAPP_GetListMode(void) { return s.list_mode; }

void TRKAPP_SetExtraEntry(const uint8_t* packed) {
    // Stored before the list is built, because TRKAPP_BuildWorkingList takes the extra entry from
    // the state.
    s.extra.format = be::Get32(packed);
    s.extra.value = be::Get32(packed + 4);
    TRKAPP_WorkList h;
    if (!TRKAPP_BuildWorkingList(&h, false)) return;
    TRKAPP_UpdateCurrentIndex(&h);
    TRKAPP_CommitList(&h, 3, 0, 255);
    TRKAPP_DropWorkingList(&h);
    HandFixedToProtocol();
    TRKAPP_OnListChangeA();
}

void TRKAPP_ApplyFixedEntries(const TRKAPP_FixedEntry* entries, uint32_t count, uint32_t state, uint32_t assigned) {
    // Replaces the whole block, so entries must not point into s.fixed: it would be emptied before
    // it is copied. TRKAPP_OnFixedEntryMessage passes a local copy for that reason. Null entries
    // leave the block empty, and surplus ones are ignored.
    EmptyFixed();
    const uint32_t n = std::min<uint32_t>(count, TRKAPP_LIST_FIXED_COUNT);
    if (entries != nullptr) std::memcpy(s.fixed.entries, entries, n * sizeof *entries);
    for (auto& e : s.fixed.entries) e.name[43] = '\0';
    s.fixed.state = state;
    // Valid indices are 0 to 15; anything larger is brought to the one value for none.
    s.fixed.assigned = assigned > 15 ? 255 : assigned;
    TRKAPP_WorkList h;
    if (!TRKAPP_BuildWorkingList(&h, false)) return;
    TRKAPP_UpdateCurrentIndex(&h);
    TRKAPP_CommitList(&h, 3, 0, 255);
    TRKAPP_DropWorkingList(&h);
    HandFixedToProtocol();
}

void TRKAPP_OnFixedEntryMessage(const TRKAPP_FixedAssignment* assignment) {
    TRKAPP_FixedEntry entries[TRKAPP_LIST_FIXED_COUNT] = {};
    uint32_t assigned = 255;
    // State 2 means that the present entries came from the network, so the new assignment is added
    // to them. Entries of another origin are not mixed in, and the table starts empty.
    if (s.fixed.state == 2) {
        std::memcpy(entries, s.fixed.entries, sizeof entries);
        assigned = s.fixed.assigned;
    }
    char name[TRKAPP_GAS_NAME_MAX + 1] = {};
    std::memcpy(name, assignment->name, std::min(sizeof name - 1, sizeof assignment->name));
    TRKAPP_AssignFixedEntry15(entries, TRKAPP_LIST_FIXED_COUNT, TRKAPP_GetAddressFormat(), assignment->value, name);
    if (assignment->entry15 != 0) assigned = 15;
    TRKAPP_ApplyFixedEntries(entries, TRKAPP_LIST_FIXED_COUNT, 2, assigned);
}

void TRKAPP_SetFixedFromTerminal(const uint8_t* records) {
    TRKAPP_FixedEntry entries[TRKAPP_LIST_FIXED_COUNT] = {};
    uint32_t assigned = 255;
    const uint32_t format = TRKAPP_GetAddressFormat();
    for (uint32_t i = 0; i < TRKAPP_LIST_FIXED_COUNT; ++i) {
        const uint8_t* r = records + i * TRKAPP_TERMINAL_FIXED_RECORD_BYTES;
        // A record has the packed address in bytes 0 to 3, the name in 4 to 25 and a marker in 26.
        // The address is unpacked here because fixed entries keep the two parts side by side. A
        // zero address leaves its entry empty, and of several markers the last one counts.
        const uint32_t packed = be::Get32(r);
        if (packed != 0) {
            const TRK_AddressParts parts = TRK_UnpackAddress(TRK_PackedAddress{format, packed});
            entries[i].format = parts.format;
            entries[i].value = (static_cast<uint32_t>(parts.high) << 16) | parts.low;
            // Names are at most 22 bytes here, terminated within the entry.
            std::memcpy(entries[i].name, r + 4, 22);
            entries[i].name[22] = '\0';
        }
        if (r[26] != 0) assigned = i;
    }
    TRKAPP_ApplyFixedEntries(entries, TRKAPP_LIST_FIXED_COUNT, 3, assigned);
}

// ---- call state words

void TRKAPP_SetCallPhase(uint32_t phase) {
    // Set before the two calls below, so that code they reach finds the new phase when it asks for
    // it.
    s.call_phase = phase;
    // A data terminal hears whether a call is active (status bit 1).
    TRKAPP_SetTerminalCallActive(phase);
    // The idle screen comes back when the call is over.
    if (phase == 0) TRKAPP_ShowIdleDisplay();
}
uint32_t TRKAPP_GetCallPhase(void) { return s.call_phase; }
uint32_t TRKAPP_GetListState(void) { return s.call_phase; }
bool TRKAPP_IsCallPhase2Or4(void) { return s.call_phase == 2 || s.call_phase == 4; }
// Clears both words directly; unlike TRKAPP_SetCallPhase(0) it neither informs the terminal nor
// brings back the idle screen.
void TRKAPP_ResetCallState(void) {
    s.call_phase = 0;
    s.call_state = 0;
}
uint32_t TRKAPP_GetCallStateMask(void) { return s.call_state; }
bool TRKAPP_TestCallState(uint32_t bits) { return (s.call_state & bits) != 0; }
void TRKAPP_SetCallState(uint32_t bits) { s.call_state |= bits; }
// Answers the low byte of what remains: clearing 1 from 0x103 leaves 0x102 and answers 2.
uint8_t TRKAPP_ClearCallState(uint32_t bits) {
    s.call_state &= ~bits;
    return static_cast<uint8_t>(s.call_state);
}

// ---- queries

uint32_t TRKAPP_GetCurrentAddress(void) {
    const uint32_t i = s.list_flag != 0 ? 1 : s.current_index;
    // The current index may lie behind the stored entries when a fixed one is current; the answer
    // is then 0.
    return i < s.stored_count ? s.stored[i].value : 0;
}
uint8_t TRKAPP_GetCurrentEntryState(void) {
    const uint32_t i = s.list_flag != 0 ? 1 : s.current_index;
    if (i >= s.stored_count) return 0;
    // Answers 1 for a group address, and 0 for an individual one or an entry without an address.
    return LowHalf(s.stored[i].value) && (s.stored[i].extra[1] & 1) == 0 ? 1 : 0;
}
uint16_t TRKAPP_GetHomeIdPosition(void) {
    // Stored entry 0's id A counted from 1 within configuration range A.
    if (s.stored_count == 0 || !DB_IsLoaded(1)) return 0;
    const uint16_t id_a = s.stored[0].id_a;
    const uint16_t first = DB_RangeAFirst();
    if (id_a == 0 || id_a < first) return 0;
    // With the range starting at 100, id 103 is position 4. 0 is kept for no position: an empty
    // list, no database, no id or one below the range.
    return static_cast<uint16_t>(id_a - first + 1);
}

uint32_t TRKAPP_GetEntryAddresses(const TRKAPP_WorkList* header, uint32_t index, bool groups_only,
                                  TRKAPP_EntryAddress* out, uint32_t max) {
    if (header == nullptr || index >= header->count || out == nullptr || max == 0) return 0;
    Resolved r{};
    if (Resolve(header->entries[index], groups_only, &r) == 0) return 0;
    out[0] = TRKAPP_EntryAddress{r.address.format, r.address.value, r.individual, {}};
    return 1;
}

bool TRKAPP_FindSwitchesByAddress(uint32_t value, uint8_t* switch_e, uint8_t* switch_d) {
    TRKAPP_WorkList h;
    if (!TRKAPP_BuildWorkingList(&h, false)) return false;
    bool found = false;
    for (uint32_t i = 0; i < h.count && !found; ++i) {
        const TRKAPP_WorkEntry& e = h.entries[i];
        // The first entry with this address and a zero extra[1] gives its two switches. When there
        // is none, the outputs keep what the caller put there.
        if (e.value != value || e.extra[1] != 0) continue;
        if (switch_e != nullptr) *switch_e = e.extra[2];
        if (switch_d != nullptr) *switch_d = e.extra[3];
        found = true;
    }
    TRKAPP_DropWorkingList(&h);
    return found;
}
uint8_t TRKAPP_GetNotFoundFlag(void) { return s.not_found; }
bool TRKAPP_IsIdPairListed(uint16_t id_a, uint16_t id_b) {
    for (uint32_t i = 0; i < s.stored_count; ++i) {
        if (s.stored[i].id_a == id_a && s.stored[i].id_b == id_b) return true;
    }
    return false;
}
uint8_t TRKAPP_GetStoredCount(void) { return s.stored_count; }
const TRKAPP_ListItem* TRKAPP_GetStoredItem(uint32_t index) {
    // Bounded by the array and not by stored_count, so an index behind the list can give an unused
    // item. The pointer is to live state, which the next commit rewrites.
    return index < TRKAPP_LIST_STORED_MAX ? &s.stored[index] : nullptr;
}
const TRKAPP_FixedBlock* TRKAPP_GetFixedBlock(void) { return &s.fixed; }
uint8_t TRKAPP_GetListFlag(void) { return s.list_flag; }
uint8_t TRKAPP_GetCurrentIndex(void) { return s.current_index; }

void TRKAPP_EncodeListItem(const TRKAPP_ListItem* item, uint8_t* out20) { EncodeItem(*item, out20); }
void TRKAPP_DecodeListItem(const uint8_t* in20, TRKAPP_ListItem* item) { DecodeItem(in20, *item); }

// Forgets everything, the save timer too (it may belong to an earlier boot).
void TRKAPP_ListPreview(uint32_t kind, const TRK_AddressParts* address) {
    // Counts the call and keeps its last arguments. A null address is recorded as an empty one,
    // and the third field tells the two cases apart.
    ++g_list_fn.preview_calls;
    g_list_fn.preview =
        TRKAPP_ListCall{kind, address != nullptr ? *address : TRK_AddressParts{}, address != nullptr ? 1u : 0u, 0};
}

uint32_t TRKAPP_ListGroupCall(TRK_AddressParts address, uint8_t flag) {
    return ListFunction(TRKAPP_LIST_FN_GROUP_CALL, address, flag, 0);
}
uint32_t TRKAPP_ListIndividualCallA(TRK_AddressParts address) {
    return ListFunction(TRKAPP_LIST_FN_INDIVIDUAL_A, address, 0, 0);
}
uint32_t TRKAPP_ListIndividualCallB(TRK_AddressParts address) {
    return ListFunction(TRKAPP_LIST_FN_INDIVIDUAL_B, address, 0, 0);
}
uint32_t TRKAPP_ListClear(uint8_t flag, uint8_t not_from_list) {
    return ListFunction(TRKAPP_LIST_FN_CLEAR, TRK_AddressParts{}, flag, not_from_list);
}

void TRKAPP_SetListResultForTest(uint32_t result) { g_list_fn.result = result; }
uint32_t TRKAPP_ListCallsForTest(TRKAPP_ListCall* last) {
    if (last != nullptr) *last = g_list_fn.list;
    return g_list_fn.list_calls;
}
uint32_t TRKAPP_PreviewCallsForTest(TRKAPP_ListCall* last) {
    if (last != nullptr) *last = g_list_fn.preview;
    return g_list_fn.preview_calls;
}
void TRKAPP_ListFunctionsResetForTest(void) { g_list_fn = ListFunctions{}; }

void TRKAPP_ProtocolSetFixedAddresses(const uint32_t* values16) {
    ++g_fixed_handover.count;
    // Copies 16 values, so the caller must pass a full table, as HandFixedToProtocol does.
    std::memcpy(g_fixed_handover.values, values16, sizeof g_fixed_handover.values);
}
uint32_t TRKAPP_FixedAddressesForTest(uint32_t* last16) {
    if (last16 != nullptr) std::memcpy(last16, g_fixed_handover.values, sizeof g_fixed_handover.values);
    return g_fixed_handover.count;
}
void TRKAPP_FixedAddressesResetForTest(void) { g_fixed_handover = FixedHandOver{}; }

void TRKAPP_ListsResetForTest(void) {
    // The timer handles are forgotten here, not stopped; the next save or delayed reply creates a
    // new timer.
    s = State{};
    EmptyFixed();
}
void TRKAPP_SetListLimitForTest(uint32_t limit) {
    s.limit_given = true;
    s.limit = limit;
}
void TRKAPP_SetStoredListForTest(const TRKAPP_ListItem* items, uint32_t count, uint8_t dialling) {
    // Cleared first, so the items behind count are zero. A null items pointer with a count gives
    // that many empty entries.
    std::memset(s.stored, 0, sizeof s.stored);
    s.stored_count = static_cast<uint8_t>(std::min<uint32_t>(count, TRKAPP_LIST_STORED_MAX));
    if (items != nullptr) std::memcpy(s.stored, items, s.stored_count * sizeof *items);
    s.dialling = dialling;
}

}  // extern "C"
