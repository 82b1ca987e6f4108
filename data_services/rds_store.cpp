// The received message store (see the header).
#include "data_services/rds_store.h"

#include <cstdio>
#include <cstring>

#include "data_services/rds_dispatch.h"
#include "data_services/rds_text_pool.h"
#include "pers/pers_clock.h"
#include "pers/pers_task.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Errors of operations before the start, and of a bad mode or image.
constexpr uint32_t kErrNotStartedAdd = 122;
constexpr uint32_t kErrNotStartedNav = 778;
constexpr uint32_t kErrNotStartedFlagOn = 897;
constexpr uint32_t kErrNotStartedFlagOff = 923;
constexpr uint32_t kErrNotStartedClear = 942;
constexpr uint32_t kErrNotStartedDelete = 1001;
constexpr uint32_t kErrBadMode = 212;

// The stored image is the entry array followed by these trailer bytes. With 28 entries of 228
// bytes the array ends at 6384, which the assertion below ties to the trailer's start. The offsets
// are a persistent format, so moving one makes images already in storage unreadable.
constexpr uint32_t kBlockCurrent = 6384;
constexpr uint32_t kBlockCount = 6385;
constexpr uint32_t kBlockShort = 6386;
constexpr uint32_t kBlockMode = 6388;
constexpr uint32_t kBlockFull = 6392;
static_assert(RDS_STORE_ENTRIES * RDS_STORE_ENTRY_BYTES == kBlockCurrent);

// The one kind whose text lives in the text pool. Every other kind counts as a short item, so this
// test decides both pool ownership and the short count.
constexpr uint32_t kKindLong = 3;

// One received item in native form; EncodeEntry and DecodeEntry define its 228-byte stored layout.
// A kind 3 entry owns the pool slot in pool_slot, so dropping such an entry must also free the
// slot.
struct Entry {
    uint8_t key[16];
    uint8_t party[88];
    uint32_t kind;
    uint32_t report_word;
    uint8_t priority;
    uint8_t text_length;
    char text[45];
    uint32_t text_word;
    uint8_t pool_slot;
    uint8_t date[3];
    uint8_t time[8];
    uint8_t clock_result;
    uint16_t value220;
    uint16_t config_entry;
    uint8_t byte224;
};

// The part of the state that is written to storage. Entries 0 to count - 1 are in use, current is
// below count (0 when empty), and short_count equals the number of entries whose kind is not 3.
// DecodeBlock refuses an image that breaks these rules.
struct Block {
    Entry entry[RDS_STORE_ENTRIES];
    uint8_t current;
    uint8_t count;
    uint8_t short_count;
    uint32_t mode;
    uint8_t full_pending;
};

// The block plus values that live only in RAM. StartFrom rebuilds all of it and carries over
// nothing but the visibility mask.
struct State {
    bool started = false;
    bool alternate = false;
    uint32_t mask = 0;
    // One-shot mark: set when an item is stored, sent and cleared by the next Publish.
    bool new_item = false;
    uint8_t display_option = 0;
    uint32_t auto_word = 0;
    uint8_t auto_option = 0;
    uint32_t last_selection = 0;
    Block b{};
};

State g{};
// Scratch image shared by Persist and StartFrom, so neither may run while the other is using it.
uint8_t g_image[RDS_STORE_BLOCK_BYTES];

// Selects which of the two stored items is used. g.alternate must be set before any read or write,
// which is why StartFrom assigns it right after resetting the state.
uint32_t StoreItem() { return g.alternate ? RDS_STORE_ITEM_ALT : RDS_STORE_ITEM; }

// The party word (entry offset 64) and text (entry offset 69): party block 48, 53.
uint32_t PartyWord(const Entry& e) { return be::Get32(e.party + 48); }
uint16_t KeyWord16(const Entry& e, uint32_t at) { return be::Get16(e.key + at); }

// Numbers are stored big-endian at fixed offsets. Bytes that no field covers, such as 113 to 115
// and 168 to 203, stay zero from the initial fill, so equal entries give equal images.
void EncodeEntry(const Entry& e, uint8_t* p) {
    std::memset(p, 0, RDS_STORE_ENTRY_BYTES);
    std::memcpy(p, e.key, 16);
    std::memcpy(p + 16, e.party, 88);
    be::Put32(p + 104, e.kind);
    be::Put32(p + 108, e.report_word);
    p[112] = e.priority;
    p[116] = e.text_length;
    std::memcpy(p + 117, e.text, 45);
    be::Put32(p + 164, e.text_word);
    p[204] = e.pool_slot;
    std::memcpy(p + 205, e.date, 3);
    std::memcpy(p + 208, e.time, 8);
    p[216] = e.clock_result;
    be::Put16(p + 220, e.value220);
    be::Put16(p + 222, e.config_entry);
    p[224] = e.byte224;
}

void DecodeEntry(const uint8_t* p, Entry& e) {
    e = Entry{};
    std::memcpy(e.key, p, 16);
    std::memcpy(e.party, p + 16, 88);
    e.kind = be::Get32(p + 104);
    e.report_word = be::Get32(p + 108);
    e.priority = p[112];
    e.text_length = p[116];
    std::memcpy(e.text, p + 117, 45);
    // The text comes from storage, so its last byte is forced to zero; a full 44-character text
    // still fits in front of it.
    e.text[44] = '\0';
    e.text_word = be::Get32(p + 164);
    e.pool_slot = p[204];
    std::memcpy(e.date, p + 205, 3);
    std::memcpy(e.time, p + 208, 8);
    e.clock_result = p[216];
    e.value220 = be::Get16(p + 220);
    e.config_entry = be::Get16(p + 222);
    e.byte224 = p[224];
}

void EncodeBlock(const Block& b, uint8_t* image) {
    std::memset(image, 0, RDS_STORE_BLOCK_BYTES);
    for (uint32_t i = 0; i < RDS_STORE_ENTRIES; ++i) EncodeEntry(b.entry[i], image + i * RDS_STORE_ENTRY_BYTES);
    image[kBlockCurrent] = b.current;
    image[kBlockCount] = b.count;
    image[kBlockShort] = b.short_count;
    be::Put32(image + kBlockMode, b.mode);
    image[kBlockFull] = b.full_pending;
}

// A block whose counts, index, kinds or pool slots disagree is refused.
bool DecodeBlock(const uint8_t* image, Block& b) {
    // b is overwritten even when the image is then refused, so callers decode into a local block
    // and copy it only on success.
    b = Block{};
    b.current = image[kBlockCurrent];
    b.count = image[kBlockCount];
    b.short_count = image[kBlockShort];
    b.mode = be::Get32(image + kBlockMode);
    b.full_pending = image[kBlockFull] != 0 ? 1 : 0;
    if (b.count > RDS_STORE_ENTRIES || b.mode < 1 || b.mode > 4) return false;
    // An empty store must have current 0; otherwise current must index a used entry, since Publish
    // reads that entry without a further check.
    if (b.count == 0 ? b.current != 0 : b.current >= b.count) return false;
    uint32_t shorts = 0;
    for (uint32_t i = 0; i < b.count; ++i) {
        Entry& e = b.entry[i];
        DecodeEntry(image + i * RDS_STORE_ENTRY_BYTES, e);
        if (e.kind < 1 || e.kind > 6 || e.text_length > 44) return false;
        if (e.kind == kKindLong) {
            if (e.pool_slot < 1 || e.pool_slot > RDS_TEXT_POOL_SLOTS) return false;
            // Two entries must not share a pool slot: removing one would free the text the other
            // still refers to.
            for (uint32_t j = 0; j < i; ++j) {
                if (b.entry[j].kind == kKindLong && b.entry[j].pool_slot == e.pool_slot) return false;
            }
        } else {
            ++shorts;
        }
    }
    // The short count is recounted rather than believed. With 5 entries of which 2 are kind 3, the
    // image must say 3.
    return shorts == b.short_count;
}

bool Trunked() { return PERS_GetAppState() == 2; }

// Writes the block and the text pool between one NV_Begin and one NV_Commit, because entries refer
// to pool slots by number and both must describe the same moment. When NV_Begin fails nothing is
// written and the change stays in RAM until a later Persist.
void Persist() {
    if (!NV_Begin()) return;
    EncodeBlock(g.b, g_image);
    NV_WriteItem(StoreItem(), g_image, RDS_STORE_BLOCK_BYTES);
    RDS_TextPoolSave();
    NV_Commit(nullptr);
}

// 0x2811, 0x2812, 0x2813: 16 bytes, to the own "PERS task" node 3.
void PostState(uint16_t number, uint8_t a, uint8_t b, uint8_t c) {
    uint8_t m[16] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{16, number, OS_MSG_KIND_QUEUED};
    m[8] = 3;
    m[12] = a;
    m[13] = b;
    m[14] = c;
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

void PostWarning(bool on, bool at_start) { PostState(RDS_MSG_STORE_WARNING, on ? 1 : 0, at_start ? 1 : 0, 0); }

void PostStoreState() {
    // The third flag tells that not every new item can be taken: either only some kinds are
    // allowed, or the single-item mode 3 holds a priority item, which RDS_BuildReportRecord does
    // not replace with an ordinary one.
    const bool restricted = !RDS_StoreAllKinds() ||
                            (g.b.mode == 3 && g.b.count != 0 && g.b.entry[0].priority != 0);
    PostState(RDS_MSG_STORE_STATE, g.b.short_count > 19 ? 1 : 0, RDS_TextPoolFull() ? 1 : 0, restricted ? 1 : 0);
}

// Translates the storage mode to the numbering of the list message, which differs: mode 1 goes out
// as 3, mode 2 as 4, mode 3 as 1 and mode 4 as 0.
uint32_t ModeCode(uint32_t mode) {
    switch (mode) {
        case 0: return 2;
        case 1: return 3;
        case 2: return 4;
        case 3: return 1;
        default: return 0;
    }
}

uint32_t SystemCode(const Entry& e) {
    // The trunked state is answered first, without touching the database; the entry kind lookup
    // below needs the database loaded.
    if (Trunked()) return 2;
    if (!DB_IsLoaded(1)) return 0;
    switch (DB_GetEntryKindVia0518(e.config_entry)) {
        case 1: return 6;
        case 5:
        case 6: return 1;
        case 7: return 5;
        default: return 0;
    }
}

bool AnyVisible() {
    for (uint32_t i = 0; i < g.b.count; ++i) {
        if (RDS_StoreIsVisible(g.b.entry[i].kind, g.b.entry[i].report_word)) return true;
    }
    return false;
}

// 0x1C94: the list and its current entry.
void Publish(uint32_t reason, uint8_t notify_arg) {
    static uint8_t m[RDS_STORE_LIST_BYTES];
    std::memset(m, 0, sizeof m);
    *reinterpret_cast<OS_Message*>(m) = OS_Message{RDS_STORE_LIST_BYTES, RDS_MSG_STORE_LIST, OS_MSG_KIND_QUEUED};
    m[8] = m[10] = OS_GetLocalNodeId();
    m[9] = m[11] = OS_GetLocalSubAddress();
    be::Put32(m + 12, ModeCode(g.b.mode));
    be::Put32(m + 16, reason);
    m[20] = g.display_option;
    be::Put32(m + 24, g.auto_word);
    m[28] = g.b.current;
    m[29] = g.b.count;
    m[418] = notify_arg;
    m[419] = AnyVisible() ? 1 : 0;
    m[420] = g.new_item ? 1 : 0;
    g.new_item = false;
    if (g.b.count != 0) {
        const Entry& e = g.b.entry[g.b.current];
        // Sent one lower than stored, which gives back the selector the item arrived with:
        // selector 2 is stored as kind 3 and published as 2.
        be::Put32(m + 32, e.kind - 1);
        be::Put32(m + 36, e.report_word);
        std::memcpy(m + 40, e.key, 16);
        std::memcpy(m + 56, e.party, 88);
        be::Put32(m + 144, SystemCode(e));
        if (e.kind == 2 || e.kind == 4 || e.kind == 5) {
            m[148] = e.text_length;
            std::memcpy(m + 149, e.text, 45);
            be::Put32(m + 196, e.text_word);
        }
        if (e.kind == kKindLong) {
            char text[181];
            m[417] = static_cast<uint8_t>(RDS_TextPoolRead(e.pool_slot, text, sizeof text));
            // The extra byte copies the terminator. A text of 180 characters plus terminator fills
            // offsets 236 to 416 and ends just before its length byte at 417.
            std::memcpy(m + 236, text, m[417] + 1u);
        }
        std::memcpy(m + 422, e.date, 3);
        std::memcpy(m + 428, e.time, 8);
        m[436] = e.clock_result;
        be::Put16(m + 438, e.value220);
        // The names and the number come from the channel database, so trunked operation or an
        // unloaded database leaves these fields zero.
        if (!Trunked() && DB_IsLoaded(1)) {
            const uint32_t value = DB_ParamExists(nullptr, 0x010704, e.config_entry)
                                       ? DB_ReadParam(nullptr, 0x010704, e.config_entry, 0, 0, 0, 0)
                                       : 0;
            // The entry's name (its chain entry's text) and the name linked
            // through its zone, each at most 14 characters.
            char name[15] = {};
            uint32_t length = 0;
            if (DB_ParamExists(nullptr, 0x010703, e.config_entry)) {
                DB_ReadEntryText014900(e.config_entry, name, sizeof name, &length);
            }
            m[440] = static_cast<uint8_t>(length);
            std::memcpy(m + 442, name, length);
            char linked[15] = {};
            uint32_t linked_length = 0;
            if (DB_ParamExists(nullptr, 0x010700, e.config_entry)) {
                DB_ReadLinkedText010700(e.config_entry, linked, sizeof linked, &linked_length, nullptr);
            }
            m[480] = static_cast<uint8_t>(linked_length);
            std::memcpy(m + 481, linked, linked_length);
            char digits[16] = {};
            const int n = std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(value));
            m[441] = static_cast<uint8_t>(n > 14 ? 14 : n);
            // Copied without a terminator; the cleared buffer supplies it. A 32-bit value has at
            // most 10 digits, so the text ends well before the binary copy at 472.
            std::memcpy(m + 457, digits, m[441]);
            be::Put32(m + 472, value);
            be::Put32(m + 476, e.byte224);
            be::Put16(m + 496, e.config_entry);
        }
    }
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

bool Started(uint32_t error) {
    if (!g.started) SYSERR_Report(error, SYSERR_HERE(), 0, 0);
    return g.started;
}

// Requires index below count. The pool slot is freed before the shift, because e refers to the
// array element that the shift overwrites. The current index is not touched here; RDS_StoreDelete
// corrects it afterwards. Nothing is persisted or published.
void RemoveAt(uint32_t index) {
    Entry& e = g.b.entry[index];
    if (e.kind == kKindLong) {
        RDS_TextPoolFree(e.pool_slot);
    } else if (g.b.short_count != 0) {
        g.b.short_count--;
    }
    for (uint32_t i = index; i + 1 < g.b.count; ++i) g.b.entry[i] = g.b.entry[i + 1];
    g.b.count--;
    g.b.entry[g.b.count] = Entry{};
}

// Empties the list and returns its pool slots, but keeps the mode and full_pending. Callers
// persist and publish.
void ClearAll() {
    for (uint32_t i = 0; i < g.b.count; ++i) {
        if (g.b.entry[i].kind == kKindLong) RDS_TextPoolFree(g.b.entry[i].pool_slot);
        g.b.entry[i] = Entry{};
    }
    g.b.count = g.b.current = g.b.short_count = 0;
}

bool SameConventional(const Entry& a, const Entry& b) {
    return a.byte224 == b.byte224 && a.config_entry == b.config_entry && PartyWord(a) == PartyWord(b);
}

bool LongTextMatches(const Entry& e, uint16_t length, const char* text) {
    // Comparing lengths first avoids reading the pool for most mismatches and makes the memcmp
    // over length bytes enough to prove equality.
    if (RDS_TextPoolLength(e.pool_slot) != length) return false;
    if (length == 0) return true;
    char stored[400];
    RDS_TextPoolRead(e.pool_slot, stored, sizeof stored);
    return std::memcmp(stored, text, length) == 0;
}

// The duplicate of e among the stored entries, -1 when none. Unknown kinds
// and application states match nothing.
int32_t Find(const Entry& e, uint16_t length, const char* text) {
    const uint32_t state = PERS_GetAppState();
    for (uint32_t i = 0; i < g.b.count; ++i) {
        const Entry& s = g.b.entry[i];
        if (s.kind != e.kind) continue;
        bool match = false;
        if (state == 1) {
            if (!SameConventional(s, e)) continue;
            switch (e.kind) {
                case 1:
                case 6: match = true; break;
                case 2:
                case 5: match = s.text_word == e.text_word; break;
                case 3:
                    // A party word of 0 does not tell senders apart, so the 35 bytes of party text
                    // must match as well. Two equal texts with word 0 but different party texts
                    // stay separate items.
                    match = (PartyWord(e) != 0 || std::memcmp(s.party + 53, e.party + 53, 35) == 0) &&
                            LongTextMatches(s, length, text);
                    break;
                default: break;
            }
        } else if (state == 2) {
            if (KeyWord16(s, 4) != KeyWord16(e, 4) || KeyWord16(s, 6) != KeyWord16(e, 6)) continue;
            switch (e.kind) {
                case 1: match = true; break;
                case 2: match = s.text_word == e.text_word; break;
                case 3: match = LongTextMatches(s, length, text); break;
                default: break;
            }
        }
        if (match) return static_cast<int32_t>(i);
    }
    return -1;
}

// Fixes the key layout that the searches rely on: the address value fills bytes 4 to 7, so its low
// byte is key[7] and its third byte from the top is key[6].
void PutKey(uint8_t* key, const RDS_ReportRecord& r) {
    be::Put32(key, r.addrFormat);
    be::Put32(key + 4, r.addrValue);
    be::Put16(key + 8, r.zone);
    be::Put16(key + 10, r.channel);
    be::Put32(key + 12, r.extra);
}

void PutParty(uint8_t* party, const RDS_ReportRecord& r) {
    party[0] = r.nameLength;
    std::memcpy(party + 1, r.name, sizeof r.name);
    be::Put32(party + 48, r.partyWord);
    party[52] = r.partyTextLength;
    std::memcpy(party + 53, r.partyText, sizeof r.partyText);
}

// Date and time start as zero, so unless the clock fills them they stay zero; clock_result records
// whether the reading succeeded. Only the low 8 bits of the year are kept, and time bytes 3 to 7
// remain zero.
void Stamp(Entry& e) {
    PERS_RtcDate date{};
    PERS_RtcTime time{};
    e.clock_result = PERS_GetClockTime(&date, &time) ? 1 : 0;
    e.date[0] = date.day;
    e.date[1] = date.month;
    e.date[2] = static_cast<uint8_t>(date.year);
    e.time[0] = time.hours;
    e.time[1] = time.minutes;
    e.time[2] = time.seconds;
}

void SetShortText(Entry& e, const RDS_ReportRecord& r) {
    uint32_t n = strnlen(r.shortText, sizeof r.shortText);
    // The cap at 44 leaves room for the terminator in the 45-byte field and keeps the length
    // within what DecodeBlock accepts.
    if (n > 44) n = 44;
    std::memcpy(e.text, r.shortText, n);
    e.text[n] = '\0';
    e.text_length = static_cast<uint8_t>(n);
    e.text_word = r.textWord;
}

void StartFrom(const RDS_StoreConfig& c) {
    // The visibility mask is set by a separate call and is not part of the configuration, so it
    // has to survive the reset of the state.
    const uint32_t keep_mask = g.mask;
    g = State{};
    g.mask = keep_mask;
    g.alternate = c.alternate != 0;
    bool loaded = false;
    if (c.reset == 0) {
        const bool set = NV_ReadItem(StoreItem(), g_image, RDS_STORE_BLOCK_BYTES);
        if (set) {
            Block b{};
            // An image is used only as a whole: the block must decode, the pool must load, and
            // each long entry must find a text. Otherwise the store starts empty. When it is used,
            // the stored mode wins over the configured one.
            if (DecodeBlock(g_image, b) && RDS_TextPoolLoad(g.alternate ? 1 : 0)) {
                // Every long text's slot must hold a text.
                loaded = true;
                for (uint32_t i = 0; i < b.count; ++i) {
                    if (b.entry[i].kind == kKindLong && RDS_TextPoolLength(b.entry[i].pool_slot) == 0) loaded = false;
                }
                if (loaded) g.b = b;
            }
            if (!loaded) SYSERR_Report(RDS_ERR_STORE_IMAGE, SYSERR_HERE(), StoreItem(), 0);
        }
    }
    if (!loaded) {
        RDS_TextPoolClear(g.alternate ? 1 : 0);
        g.b = Block{};
        g.b.mode = c.mode;
        // A fresh store in modes 1 and 2 starts with the flag set, so the test further down sees
        // fewer than 20 short items and posts the warning with on = 1.
        if (c.mode < 3) g.b.full_pending = 1;
        if (c.mode > 4) {
            SYSERR_Report(kErrBadMode, SYSERR_HERE(), c.mode, 0);
            g.b.full_pending = 0;
        }
        // Only an explicit reset overwrites storage here. After a missing or refused image the
        // empty block stays in RAM until the next change persists it.
        if (c.reset != 0) Persist();
    }
    g.display_option = c.displayOption;
    g.auto_word = c.autoClearWord;
    g.auto_option = c.autoClearOption;
    if (g.b.full_pending != 0 && g.b.short_count <= 19) {
        g.b.full_pending = 0;
        PostWarning(true, true);
    } else {
        PostWarning(false, true);
    }
    // Must precede RDS_StorePublish, which returns without sending while the store is not started.
    g.started = true;
    RDS_SetReportMode(g.b.mode);
    PostState(RDS_MSG_STORE_MODE, g.b.mode == 2 ? 1 : 0, 0, 0);
    PostStoreState();
    // The alternate store shows everything, so the kept mask is replaced with all 13 bits before
    // the list is published with its visibility flag.
    if (g.alternate) g.mask = 0x1FFF;
    RDS_StorePublish();
}

// Steps the current entry. With 3 entries and current 2, forward with wrap goes to 0, while
// without wrap the position stays and only the at-end reason is published. A completed move is
// persisted so that the selection survives a restart.
void Move(bool forward, bool wrap) {
    if (!Started(kErrNotStartedNav)) return;
    if (g.b.count == 0) {
        Publish(wrap ? RDS_STORE_REASON_LIST : RDS_STORE_REASON_AT_END, 0);
        return;
    }
    const uint8_t last = static_cast<uint8_t>(g.b.count - 1);
    if (wrap) {
        g.b.current = forward ? (g.b.current < last ? g.b.current + 1 : 0) : (g.b.current > 0 ? g.b.current - 1 : last);
    } else if (forward ? g.b.current >= last : g.b.current == 0) {
        Publish(RDS_STORE_REASON_AT_END, 0);
        return;
    } else {
        g.b.current = static_cast<uint8_t>(forward ? g.b.current + 1 : g.b.current - 1);
    }
    Persist();
    Publish(RDS_STORE_REASON_MOVED, 0);
}

// The configuration message (32 bytes): byte 12 reset, byte 13 alternate
// store, u32 16 storage mode, byte 20 display option, u32 24 automatic-clear
// word, byte 28 automatic-clear option.
RDS_StoreConfig ConfigFromMessage(const uint8_t* p) {
    RDS_StoreConfig c{};
    c.reset = p[12];
    c.alternate = p[13];
    c.mode = be::Get32(p + 16);
    c.displayOption = p[20];
    c.autoClearWord = be::Get32(p + 24);
    c.autoClearOption = p[28];
    return c;
}

}  // namespace

extern "C" {

void RDS_StoreStart(const RDS_StoreConfig* config) {
    if (config != nullptr) StartFrom(*config);
}

// Entry point for a received record: it stores an item, removes one (add 0) or just republishes
// the list. The order is filter, build the entry, drop a duplicate, make room, insert, persist,
// then publish.
void RDS_BuildReportRecord(const RDS_ReportRecord* r) {
    if (r == nullptr || !Started(kErrNotStartedAdd)) return;
    if (r->displayOnly != 0) {
        RDS_StorePublish();
        return;
    }
    if (g.b.mode == 4) return;
    // In the restricted case only selectors 0 and 5 pass, which become kinds 1 and 6.
    if (!RDS_StoreAllKinds() && r->selector != 0 && r->selector != 5) return;

    Entry e{};
    PutKey(e.key, *r);
    PutParty(e.party, *r);
    e.report_word = r->reportWord;
    e.value220 = r->value220;
    e.config_entry = r->configEntry;
    e.byte224 = r->byte224;
    Stamp(e);
    uint16_t long_length = 0;
    bool known = true;
    switch (r->selector) {
        case 0: e.kind = 1; break;
        case 1: e.kind = 2; break;
        case 2: e.kind = 3; break;
        case 3: e.kind = 4; break;
        case 4: e.kind = 5; break;
        case 5: e.kind = 6; break;
        default: known = false; break;
    }
    if (!known) return;  // an unknown selector names no kind the list can show
    // Bit 0 of the report word marks a priority item. Only kinds 1 and 6 can have it, so long
    // texts are always ordinary.
    if (e.kind == 1 || e.kind == 6) e.priority = static_cast<uint8_t>(r->reportWord & 1u);
    if (e.kind == 2 || e.kind == 4 || e.kind == 5) SetShortText(e, *r);
    if (e.kind == kKindLong) {
        long_length = r->longLength < sizeof r->longText ? r->longLength : sizeof r->longText;
    }

    // A removal uses the same matching rules as the duplicate check, and RDS_StoreDelete does its
    // own persisting and publishing. Without a match nothing happens.
    if (r->add == 0) {
        const int32_t at = Find(e, long_length, r->longText);
        if (at >= 0) RDS_StoreDelete(static_cast<uint32_t>(at), r->notifyArg);
        return;
    }
    if (g.b.count != 0) {
        // Mode 3 keeps a single item. An ordinary item does not displace a priority one and only
        // causes the list to be sent again; any other item replaces what is there.
        if (g.b.mode == 3) {
            if (g.b.entry[0].priority != 0 && e.priority == 0) {
                Publish(RDS_STORE_REASON_STORED, r->notifyArg);
                return;
            }
            ClearAll();
            PostStoreState();
            Persist();
        } else {
            const int32_t at = Find(e, long_length, r->longText);
            // The older copy goes first, so a repeated item takes its place as the newest and its
            // short count or pool slot is free for the checks below.
            if (at >= 0) RemoveAt(static_cast<uint32_t>(at));
        }
    }
    // A priority item may push out an ordinary short one when 20 are held. Ordinary items are
    // appended in arrival order, so the first one found is the oldest. If all 20 are priority
    // items, nothing is removed and the limit check below refuses the new one.
    if (g.b.short_count >= RDS_STORE_SHORT_LIMIT && e.priority != 0) {
        for (uint32_t i = 0; i < g.b.count; ++i) {
            if (g.b.entry[i].priority == 0 && g.b.entry[i].kind != kKindLong) {
                RemoveAt(i);
                break;
            }
        }
    }
    // Read after the duplicate was removed, so a repeated long text can reuse the slot it just
    // gave up even when the pool was full.
    const bool pool_full_before = RDS_TextPoolFull();
    // With 20 short items every new item waits for a deletion (20 short
    // items and the pool's 8 texts make the 28 entries).
    if (g.b.short_count >= RDS_STORE_SHORT_LIMIT || (e.kind == kKindLong && pool_full_before) ||
        g.b.count >= RDS_STORE_ENTRIES) {
        return;
    }
    if (e.kind == kKindLong) {
        e.pool_slot = RDS_TextPoolStore(long_length, r->longText);
        if (e.pool_slot == 0) return;  // an empty text or one the pool cannot take
    }
    uint32_t at = g.b.count;
    // Priority items form a block at the head, oldest first. With P P N N a new priority item gets
    // index 2 and the ordinary ones move up by one, copied from the end so that none is
    // overwritten. An ordinary item is appended.
    if (e.priority != 0) {
        at = 0;
        while (at < g.b.count && g.b.entry[at].priority != 0) ++at;
        for (uint32_t i = g.b.count; i > at; --i) g.b.entry[i] = g.b.entry[i - 1];
    }
    g.b.entry[at] = e;
    g.b.count++;
    if (e.kind != kKindLong) g.b.short_count++;
    // As long as a priority item exists the list shows the first of them, not the new arrival;
    // otherwise the new item becomes current.
    g.b.current = g.b.entry[0].priority != 0 ? 0 : static_cast<uint8_t>(at);
    Persist();
    g.new_item = true;
    const bool just_full = g.b.short_count >= RDS_STORE_SHORT_LIMIT && RDS_TextPoolFull();
    if (just_full || (e.kind == kKindLong && RDS_TextPoolFull())) {
        Publish(RDS_STORE_REASON_WARNING, r->notifyArg);
        PostStoreState();
        if (g.b.mode == 1 || g.b.mode == 2) PostWarning(false, false);
    } else {
        Publish(RDS_STORE_REASON_STORED, r->notifyArg);
    }
}

// Removes one entry and keeps the selection steady, then reports, persists and publishes. Returns
// false for an index outside the list, which also covers an empty store.
bool RDS_StoreDelete(uint32_t index, uint32_t argument) {
    if (!Started(kErrNotStartedDelete)) return false;
    if (index >= g.b.count) return false;
    // Must be read before RemoveAt, which overwrites this position with the next entry.
    const bool was_long = g.b.entry[index].kind == kKindLong;
    RemoveAt(index);
    if (g.b.count == 0) {
        g.b.current = 0;
    } else if (g.b.current > index) {
        g.b.current--;
    } else if (g.b.current >= g.b.count) {
        g.b.current = static_cast<uint8_t>(g.b.count - 1);
    }
    PostStoreState();
    // Posted just when a short item's removal brings the count from 20 to 19, that is, when room
    // appears again; later deletions do not repeat it.
    if (!was_long && g.b.short_count == 19 && (g.b.mode == 1 || g.b.mode == 2)) PostWarning(true, false);
    Persist();
    Publish(g.b.count == 0 ? RDS_STORE_REASON_LIST : RDS_STORE_REASON_DELETED, static_cast<uint8_t>(argument));
    return true;
}

void RDS_StoreDeleteCurrent(uint32_t argument) { RDS_StoreDelete(g.b.current, argument); }

void RDS_StoreClear(uint32_t argument) {
    if (!Started(kErrNotStartedClear)) return;
    // Saved because ClearAll zeroes the count, and the warning at the end depends on whether the
    // store had been full.
    const uint8_t shorts = g.b.short_count;
    ClearAll();
    Persist();
    PostStoreState();
    Publish(RDS_STORE_REASON_LIST, static_cast<uint8_t>(argument));
    if (shorts >= RDS_STORE_SHORT_LIMIT && (g.b.mode == 1 || g.b.mode == 2)) PostWarning(true, false);
}

// Compares key bytes 4 and 5 as one 16-bit value and byte 7; byte 6 is ignored, and the item's
// kind does not matter. Returns the first match or -1.
int32_t RDS_StoreFindByKey(uint32_t word, uint8_t byte) {
    for (uint32_t i = 0; i < g.b.count; ++i) {
        if (be::Get16(g.b.entry[i].key + 4) == word && g.b.entry[i].key[7] == byte) return static_cast<int32_t>(i);
    }
    return -1;
}

void RDS_StorePrevWrap(void) { Move(false, true); }
void RDS_StoreNextWrap(void) { Move(true, true); }
void RDS_StorePrev(void) { Move(false, false); }
void RDS_StoreNext(void) { Move(true, false); }

// These two change only the flag in RAM; RDS_StoreFlagOn and RDS_StoreFlagOff also require a
// started store and persist it.
void RDS_StoreSetFullPending(void) { g.b.full_pending = 1; }
void RDS_StoreClearFullPending(void) { g.b.full_pending = 0; }
bool RDS_StoreIsFullPending(void) { return g.b.full_pending != 0; }

void RDS_StoreFlagOn(void) {
    if (!Started(kErrNotStartedFlagOn)) return;
    g.b.full_pending = 1;
    Persist();
}
void RDS_StoreFlagOff(void) {
    if (!Started(kErrNotStartedFlagOff)) return;
    g.b.full_pending = 0;
    Persist();
}

uint32_t RDS_GetStoreMode(void) { return g.b.mode; }

void RDS_StoreQueryEmpty(void) { OS_PostEvent(OS_TASK_PERS, RDS_MSG_STORE_EMPTY, g.b.count == 0 ? 1 : 0); }

void RDS_StorePublish(void) {
    if (!g.started) return;
    uint32_t reason = RDS_STORE_REASON_LIST;
    const bool long_full = g.b.count != 0 && g.b.entry[g.b.current].kind == kKindLong && RDS_TextPoolFull();
    if (long_full || g.b.short_count >= RDS_STORE_SHORT_LIMIT) reason = RDS_STORE_REASON_WARNING;
    Publish(reason, 0);
}

void RDS_StoreSetVisibilityMask(uint32_t mask) { g.mask = mask & 0x1FFF; }

// Collects the mask bits an item needs and requires all of them. Kind 1 with flags 0 needs bits 0,
// 4 and 6 (0x51); flags 9 need 0, 4, 7 and 8 (0x191); flags 3 need 0, 5 and 12 (0x1021). Flag bit
// 3 counts only when bits 1 and 2 are clear. An unlisted kind needs nothing and is visible.
bool RDS_StoreIsVisible(uint32_t kind, uint32_t flags) {
    uint32_t need = 0;
    switch (kind) {
        case 2:
        case 5: need = 1u << 2; break;
        case 3:
        case 4: need = 1u << 3; break;
        case 1:
        case 6:
            need = 1u << 0;
            if ((flags & 0x6) != 0) {
                need |= 1u << 5;
                need |= (flags & 1) == 0 ? 1u << 11 : 1u << 12;
            } else {
                need |= 1u << 4;
                need |= (flags & 1) == 0 ? 1u << 6 : 1u << 7;
                if ((flags & 0x8) != 0) need |= 1u << 8;
            }
            break;
        default: break;
    }
    return (g.mask & need) == need;
}

void RDS_NoteStatusReport(uint16_t, uint32_t source, uint32_t status_code) {
    if (status_code != 14 || !g.started) return;
    // Runs from the end because each deletion moves the later entries down; going upward would
    // skip the entry that slides into the freed place.
    for (uint32_t i = g.b.count; i-- > 0;) {
        const Entry& e = g.b.entry[i];
        if ((e.kind == 1 || e.kind == 6) && e.text_length == 0 && PartyWord(e) == source) RDS_StoreDelete(i, 0);
    }
}

// Needs both the option and the word set and at least one short item, but then clears the whole
// store, long texts included.
void RDS_StoreAutoClear(void) {
    if (g.started && g.auto_option != 0 && g.auto_word != 0 && g.b.short_count != 0) RDS_StoreClear(0);
}

// A call with reset set only records the value as the new reference. Otherwise a changed value
// clears a non-empty store; repeating the same value has no effect.
void RDS_StoreSelectionChanged(uint32_t reset, uint32_t value) {
    if (reset != 0) {
        g.last_selection = value;
        return;
    }
    if (value != g.last_selection) {
        g.last_selection = value;
        if (g.started && g.b.count != 0) RDS_StoreClear(0);
    }
}

// Restriction needs a loaded database with the flag set, so without a database all kinds are
// accepted.
bool RDS_StoreAllKinds(void) { return !(DB_IsLoaded(1) && DB_GetFlag012215() != 0); }

bool RDS_StoreIsStarted(void) { return g.started; }
uint8_t RDS_StoreCount(void) { return g.b.count; }
uint8_t RDS_StoreShortCount(void) { return g.b.short_count; }
uint8_t RDS_StoreCurrent(void) { return g.b.current; }

bool RDS_StoreGetEntry(uint32_t index, RDS_StoreEntryView* out) {
    if (index >= g.b.count || out == nullptr) return false;
    const Entry& e = g.b.entry[index];
    std::memcpy(out->key, e.key, 16);
    std::memcpy(out->party, e.party, 88);
    out->kind = e.kind;
    out->reportWord = e.report_word;
    out->priority = e.priority;
    out->textLength = e.text_length;
    std::memcpy(out->text, e.text, 45);
    out->textWord = e.text_word;
    out->poolSlot = e.pool_slot;
    out->value220 = e.value220;
    out->configEntry = e.config_entry;
    out->byte224 = e.byte224;
    return true;
}

// The trunked application's call keys are the record's two key bytes, kept
// in the item key's two u16 fields at 4 and 6 (their low bytes).
int32_t RDS_FindTransaction(uint8_t a, uint8_t b) {
    for (uint32_t i = 0; i < g.b.count; ++i) {
        const Entry& e = g.b.entry[i];
        if ((e.kind == 1 || e.kind == 6) && e.key[5] == a && e.key[7] == b) return static_cast<int32_t>(i);
    }
    return -1;
}

void RDS_CompleteTransaction(int32_t index, uint32_t zero) {
    // The search functions return -1 for no match, which is ignored here, so their result can be
    // passed on directly.
    if (index >= 0) RDS_StoreDelete(static_cast<uint32_t>(index), zero);
}

void RDS_Reset(uint32_t flag) {
    if (flag == 0) return;
    RDS_StoreConfig c{};
    c.reset = 1;
    c.alternate = g.alternate ? 1 : 0;
    // Before the first start the mode is still 0, which is not a storable mode, so 1 is used. The
    // settings are copied into c because StartFrom clears the state they come from.
    c.mode = g.b.mode != 0 ? g.b.mode : 1;
    c.displayOption = g.display_option;
    c.autoClearWord = g.auto_word;
    c.autoClearOption = g.auto_option;
    StartFrom(c);
}

void RDS_ApplyModeConfig(const OS_Message* msg) {
    // The last byte read is the option at offset 28, hence the minimum length of 29.
    if (msg == nullptr || msg->length < 29) return;
    const RDS_StoreConfig c = ConfigFromMessage(reinterpret_cast<const uint8_t*>(msg));
    StartFrom(c);
}

void RDS_HandleRecord(const OS_Message* msg) { RDS_ApplyModeConfig(msg); }

void RDS_StoreEncode(uint8_t* image) { EncodeBlock(g.b, image); }

bool RDS_StoreDecode(const uint8_t* image) {
    // Decoding into a local block leaves the running store unchanged when the image is refused.
    // The text pool is not loaded here, nor is anything published.
    Block b{};
    if (image == nullptr || !DecodeBlock(image, b)) return false;
    g.b = b;
    return true;
}

void RDS_StoreResetForTest(void) {
    g = State{};
    RDS_TextPoolClear(0);
}

}  // extern "C"
