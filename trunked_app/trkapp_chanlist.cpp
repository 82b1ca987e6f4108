// The channel list copy: entries, status, texts and item reports.
#include "trunked_app/trkapp_chanlist.h"
#include "trunked_app/trkapp_posts.h"

#include <cstdio>
#include <cstring>

#include "mmi_screens/lists/uilist_context.h"
#include "storage/db_codeplug.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"
#include "trunked_app/trkapp_chanlist_providers.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_names.h"

namespace {

constexpr uint32_t kDefaultCount = 4;
constexpr uint32_t kErrNoEntries = 0x2C10;  // fatal info: a text asked of a missing list

// The one instance g is shared by every function below. TRKAPP_InstallListCopy refreshes all of it
// but the two overrides, while TRKAPP_FreeListCopy resets just entries and count, so the other
// fields keep their last values after a free.
struct CopyState {
    uint8_t* entries;  // heap block of count entries (owned)
    uint8_t count;
    uint8_t current;
    uint8_t fixed_limit;
    uint8_t mode;
    // Slots 0 to 4 are read through TRKAPP_GetListOptionA to TRKAPP_GetListOptionE in that order,
    // so the assignments in TRKAPP_InstallListCopy must keep their slots.
    uint8_t options[5];
    uint8_t reselect;
    uint8_t hold;
    uint8_t tag;
    // For both overrides 0 means none set. Neither building nor installing a list touches them, so
    // they outlive a list change until a setter writes 0.
    uint16_t zone_override;
    uint16_t channel_override;
    TRKAPP_AliasRecord alias[TRKAPP_ALIAS_RECORDS];
};
CopyState g{};

// Builds one built-in entry whose address has prefix 1 and low as its ident: 0x7017 gives
// 0x00017017. Zone and channel stay 0. The name is copied without a bound, so it must not exceed
// 16 characters.
TRKAPP_ListEntry MakeDefault(uint16_t low, const char* name, uint8_t entry_flags, uint8_t group_flags) {
    TRKAPP_ListEntry e{};
    e.addrFormat = 1;
    e.addrValue = 0x00010000u | low;
    std::memset(e.name, ' ', sizeof e.name);
    if (name != nullptr) {
        std::memcpy(e.name, name, std::strlen(name));
    } else {
        // An entry without digits gets 14 bytes of 0xFF and two trailing spaces. It also carries
        // group flag 0x20, which makes TRKAPP_FormatEntryText pass over the name.
        std::memset(e.name, 0xFF, 14);
    }
    e.entryFlags = entry_flags;
    e.groupFlags = group_flags;
    return e;
}

// The entry at index (a zeroed entry and false beyond the list).
bool Entry(uint32_t index, TRKAPP_ListEntry* e) {
    if (g.entries == nullptr || index >= g.count) {
        *e = TRKAPP_ListEntry{};
        return false;
    }
    // Entries are copied out byte by byte, so callers hold a private copy that stays valid when
    // the array is later freed or replaced.
    std::memcpy(e, g.entries + index * sizeof(TRKAPP_ListEntry), sizeof *e);
    return true;
}

uint16_t Entry0Zone() {
    TRKAPP_ListEntry e;
    // The result can be ignored because a missing entry is zeroed, which yields zone 0.
    Entry(0, &e);
    return e.zone;
}

// Zones 0 and 1 are markers (none, and taken from the channel's scan zone), so they are refused
// whatever the table's first index is.
bool InRangeA(uint32_t zone) { return zone >= 2 && zone >= DB_RangeAFirst() && zone <= DB_RangeALast(); }
bool InRangeB(uint32_t channel) {
    return channel != 0 && channel >= DB_RangeBFirst() && channel <= DB_RangeBLast();
}

// The entry's name as text: it ends at the first zero or space, at most 16
// characters.
void NameText(const TRKAPP_ListEntry& e, char* out, uint32_t size) {
    if (size == 0) return;
    uint32_t n = 0;
    // The n + 1 < size test keeps one byte for the terminator; a 17-byte buffer therefore holds a
    // full 16-character name that has no terminator of its own.
    while (n < sizeof e.name && n + 1 < size && e.name[n] != '\0' && e.name[n] != ' ') {
        out[n] = e.name[n];
        ++n;
    }
    out[n] = '\0';
}

// Zone and channel of an entry under the rules of TRKAPP_GetEntryZone /
// TRKAPP_GetEntryChannel, with index 0 meaning entry 0.
uint16_t ZoneAt(uint32_t index, bool use_default) {
    if (g.entries == nullptr) return 0;
    TRKAPP_ListEntry e;
    Entry(index, &e);
    // Below the fixed limit an entry's own zone counts. With use_default, zone 0 is replaced by
    // entry 0's zone and zone 1 by a search for a scan zone that holds the channel; a failed
    // search gives 0.
    if (index < g.fixed_limit) {
        if (use_default && e.zone == 0) return Entry0Zone();
        if (use_default && e.zone == 1) {
            uint16_t z = 0;
            return DB_FindScanZoneOfChannel(e.channel, index == 1 ? 1 : 0, &z) ? z : 0;
        }
        return e.zone;
    }
    // At or above the fixed limit an entry's own zone is never returned: with use_default a stored
    // 0 borrows entry 0's zone, and everything else reads as 0.
    return use_default && e.zone == 0 ? Entry0Zone() : 0;
}

uint16_t ChannelAt(uint32_t index) {
    // Entries at or above the fixed limit read as channel 0 even when their channel field is
    // filled.
    if (g.entries == nullptr || index >= g.fixed_limit) return 0;
    TRKAPP_ListEntry e;
    Entry(index, &e);
    return e.channel;
}

// The clamp must come before the default step. With current 3, index 40 first becomes 0 and then 3
// when use_default is set, but stays 0 when it is not.
uint32_t MapIndex(uint32_t index, uint32_t use_default) {
    if (index > TRKAPP_LIST_INDEX_MAX) index = 0;
    if (index == 0 && use_default != 0) index = g.current;
    return index;
}

// Zone, channel and extra are passed by address as local copies, so whatever the resolver writes
// there is dropped and the entry stays as it was. Both callers take a return of 0 as no text and
// build their own.
uint32_t ResolveText(const TRKAPP_ListEntry& e, const char* dialled, char* out, uint32_t size) {
    uint16_t zone = e.zone;
    uint16_t channel = e.channel;
    uint32_t extra = 0;
    uint8_t len = 0;
    return TRKAPP_ResolveName(dialled, TRK_PackedAddress{e.addrFormat, e.addrValue}, TRKAPP_FORM_ONE, -1, &zone,
                              &channel, &extra, out, size, &len, 1, 1, 0);
}


void NodeBlock(uint8_t* m, uint8_t node, uint8_t sub) {
    m[8] = node;
    m[9] = sub;
    m[10] = OS_GetLocalNodeId();
    m[11] = OS_GetLocalSubAddress();
}

// Copies at most max characters of text into out (size bytes); the length.
uint8_t PutText(uint8_t* out, const char* text, uint32_t max) {
    // strnlen lets text fill max without a terminator. None is written either, so the returned
    // length must travel with the text, and out needs room for max bytes.
    const size_t n = strnlen(text, max);
    std::memcpy(out, text, n);
    return static_cast<uint8_t>(n);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- the list copy

void TRKAPP_InitListCopy(void) {
    // Releases an earlier array first, since the pointer is overwritten below and the block would
    // otherwise be lost.
    TRKAPP_FreeListCopy();
    const TRKAPP_ListEntry defaults[kDefaultCount] = {
        MakeDefault(0x7017, "900", 0x00, 0x01),
        MakeDefault(0x7117, "901", 0x01, 0x00),
        MakeDefault(0x8813, nullptr, 0x00, 0xA0),
        MakeDefault(0x7217, "902", 0x01, 0x80),
    };
    g.entries = static_cast<uint8_t*>(OS_Malloc(sizeof defaults));
    std::memcpy(g.entries, defaults, sizeof defaults);
    g.count = kDefaultCount;
    g.current = 0;
    // With limit 0 no built-in entry counts as fixed, so ChannelAt gives 0 for all four.
    g.fixed_limit = 0;
    g.mode = 0;
    std::memset(g.alias, 0, sizeof g.alias);
}

void TRKAPP_InstallListCopy(const OS_Message* msg) {
    // A missing or short message leaves the present list in force.
    if (msg == nullptr || msg->length < sizeof(TRKAPP_ListChangedMsg)) return;
    TRKAPP_ListChangedMsg m;
    std::memcpy(&m, msg, sizeof m);
    auto* entries = reinterpret_cast<uint8_t*>(m.header.entries.get());
    // The same array may be sent again; freeing it then would leave g.entries pointing at a
    // released block. A null array in the message still frees the old one.
    if (entries != g.entries && g.entries != nullptr) OS_Free(g.entries);
    g.entries = entries;
    // Without an array the count is forced to 0, whatever the header says, so loops bounded by
    // g.count do not run.
    g.count = entries != nullptr ? m.header.count : 0;
    // The alias table is copied by value and no pointer to the block is kept. A message without a
    // block clears the old aliases, so names from a previous list cannot linger.
    const TRKAPP_FixedBlock* fixed = m.fixed.get();
    if (fixed != nullptr) {
        static_assert(sizeof fixed->entries == sizeof g.alias);
        std::memcpy(g.alias, fixed->entries, sizeof g.alias);
    } else {
        std::memset(g.alias, 0, sizeof g.alias);
    }
    g.mode = static_cast<uint8_t>(TRKAPP_GetListMode());
    g.options[0] = m.stored_full;
    g.options[1] = m.cfg_01780B;
    g.options[2] = m.cfg_017808;
    g.options[3] = m.cfg_01780E;
    g.options[4] = m.cfg_017810;
    g.fixed_limit = m.stored_count;
    g.current = m.current_index;
    g.reselect = m.list_flag;
    g.hold = m.no_save;
    g.tag = m.entry_byte;
}

void TRKAPP_FreeListCopy(void) {
    if (g.entries != nullptr) OS_Free(g.entries);
    // Clearing the pointer makes a second call harmless and lets TRKAPP_InitListCopy call this
    // without a check.
    g.entries = nullptr;
    g.count = 0;
}

bool TRKAPP_HasListCopy(void) { return g.entries != nullptr; }
uint8_t TRKAPP_GetListCopyCount(void) { return g.entries != nullptr ? g.count : 0; }
bool TRKAPP_GetListCopyEntry(uint32_t index, TRKAPP_ListEntry* out) { return Entry(index, out); }
uint8_t TRKAPP_GetListCopyCurrent(void) { return g.current; }
uint8_t TRKAPP_GetListCopyFixedLimit(void) { return g.fixed_limit; }
uint8_t TRKAPP_GetListCopyReselect(void) { return g.reselect; }
uint8_t TRKAPP_GetListCopyHold(void) { return g.hold; }
uint8_t TRKAPP_GetListCopyTag(void) { return g.tag; }
uint8_t TRKAPP_GetListCopyMode(void) { return g.mode; }
uint8_t TRKAPP_GetListOptionA(void) { return g.options[0]; }
uint8_t TRKAPP_GetListOptionB(void) { return g.options[1]; }
uint8_t TRKAPP_GetListOptionC(void) { return g.options[2]; }
uint8_t TRKAPP_GetListOptionD(void) { return g.options[3]; }
uint8_t TRKAPP_GetListOptionE(void) { return g.options[4]; }

bool TRKAPP_GetAliasRecord(uint32_t index, TRKAPP_AliasRecord* out) {
    if (index >= TRKAPP_ALIAS_RECORDS) return false;
    *out = g.alias[index];
    return true;
}

TRKAPP_ListAddress TRKAPP_GetEntryAddress(uint32_t index) {
    TRKAPP_ListEntry e;
    if (!Entry(index, &e)) return TRKAPP_ListAddress{1, 0, 0};
    return TRKAPP_ListAddress{e.addrFormat, TRKAPP_EntryAddrHigh(&e), TRKAPP_EntryAddrLow(&e)};
}

uint32_t TRKAPP_ZoneKind(uint32_t zone) { return zone == 0 ? 2 : zone == 1 ? 3 : 1; }

// useDefault acts twice: MapIndex turns index 0 into the current entry, and ZoneAt then resolves
// zones 0 and 1. With limit 4, entry 3 at zone 0 and entry 0 at zone 12, index 3 gives 12 with
// useDefault and 0 without.
uint16_t TRKAPP_GetEntryZone(uint32_t index, uint32_t useDefault) {
    return ZoneAt(MapIndex(index, useDefault), useDefault != 0);
}

// Here useDefault only picks the current entry for index 0; a channel of 0 is not replaced by
// entry 0's channel.
uint16_t TRKAPP_GetEntryChannel(uint32_t index, uint32_t useDefault) {
    return ChannelAt(MapIndex(index, useDefault));
}

// The override stands in only for index 0, and only while the database is ready and confirms that
// the channel goes with the given zone. If a test fails, the override stays stored and the list
// entry's channel is returned.
uint16_t TRKAPP_GetSelectedChannel(uint32_t index, uint32_t zone) {
    uint16_t confirmed = 0;
    if (index == 0 && g.channel_override != 0 && DB_RangesReady() &&
        DB_ConfirmChannelForZone(zone, g.channel_override, &confirmed)) {
        return g.channel_override;
    }
    return TRKAPP_GetEntryChannel(index, 1);
}

// Mirror of TRKAPP_GetSelectedChannel: here the channel is given and the zone override must be
// confirmed against it.
uint16_t TRKAPP_GetSelectedZone(uint32_t index, uint32_t channel) {
    uint16_t confirmed = 0;
    if (index == 0 && g.zone_override != 0 && DB_RangesReady() &&
        DB_ConfirmZoneForChannel(channel, g.zone_override, &confirmed)) {
        return g.zone_override;
    }
    return TRKAPP_GetEntryZone(index, 1);
}

void TRKAPP_SetZoneOverride(uint16_t zone) { g.zone_override = zone; }
void TRKAPP_SetChannelOverride(uint16_t channel) { g.channel_override = channel; }
uint16_t TRKAPP_GetZoneOverride(void) { return g.zone_override; }
uint16_t TRKAPP_GetChannelOverride(void) { return g.channel_override; }

bool TRKAPP_GetCurrentPosition(uint32_t useDefault, uint16_t* zone, uint16_t* channel) {
    uint16_t z = 0;
    uint16_t c = 0;
    if (DB_RangesReady()) {
        z = TRKAPP_GetEntryZone(0, useDefault);
        c = TRKAPP_GetEntryChannel(0, useDefault);
    }
    // Both outputs are written even when the result is false, so a caller may see a zone with
    // channel 0; while the ranges are not ready both are 0.
    if (zone != nullptr) *zone = z;
    if (channel != nullptr) *channel = c;
    return z != 0 && c != 0;
}

bool TRKAPP_GetCurrentNumbers(uint16_t* zoneNumber, uint16_t* channelNumber) {
    const uint16_t z = TRKAPP_GetEntryZone(0, 1);
    const uint16_t c = TRKAPP_GetEntryChannel(0, 1);
    // Numbers count from 1 within the range: with a first index of 10, zone 12 becomes number 3.
    // Number 0 means none or out of range.
    const uint16_t zn = z != 0 && InRangeA(z) ? static_cast<uint16_t>(z - DB_RangeAFirst() + 1) : 0;
    const uint16_t cn = c != 0 && InRangeB(c) ? static_cast<uint16_t>(c - DB_RangeBFirst() + 1) : 0;
    if (zoneNumber != nullptr) *zoneNumber = zn;
    if (channelNumber != nullptr) *channelNumber = cn;
    return zn != 0 && cn != 0;
}

bool TRKAPP_IsChannelInOtherEntry(uint32_t zone, uint32_t channel, uint32_t skip) {
    // Entries 0 and 1 are never compared, so a skip of 0 or 1 excludes nothing further. The test
    // groupFlags > 63 means that bit 6 or bit 7 is set.
    for (uint32_t i = 2; i < g.fixed_limit; ++i) {
        TRKAPP_ListEntry e;
        if (i == skip || !Entry(i, &e)) continue;
        if (e.zone == zone && e.channel == channel && e.groupFlags > 63) return true;
    }
    return false;
}

bool TRKAPP_FindEntryForCodeplug(uint32_t address, uint32_t wantKind1, uint32_t start, uint16_t* zone,
                                 uint16_t* channel) {
    if (g.entries == nullptr || !DB_RangesReady()) return false;
    const uint32_t want = wantKind1 != 0 ? 1 : 5;
    // A start beyond the list falls back to 0. The search does not wrap, so entries before a valid
    // start are not examined.
    const uint32_t from = start < g.count ? start : 0;
    for (uint32_t i = from; i < g.count; ++i) {
        TRKAPP_ListEntry e;
        Entry(i, &e);
        // Only zone 0 borrows entry 0's zone here. A stored zone 1 is not resolved; InRangeA
        // rejects it and the entry is skipped.
        const uint16_t z = e.zone != 0 ? e.zone : Entry0Zone();
        if (!InRangeA(z) || !InRangeB(e.channel)) continue;
        DB_Record72View v;
        if (!DB_GetRecord72View(z, e.channel, &v) || v.kind != want || v.addrValue != address) continue;
        if (zone != nullptr) *zone = z;
        if (channel != nullptr) *channel = e.channel;
        return true;
    }
    return false;
}

bool TRKAPP_LookupCodeplugAddress(uint32_t a, uint32_t b, uint32_t c, uint16_t* zone, uint16_t* channel) {
    if (!DB_RangesReady()) return false;
    uint16_t z = 0;
    uint16_t ch = 0;
    TRKAPP_ListEntry e0;
    // Without a list the entry is zeroed, so the lookup starts from zone 0 and channel 0.
    Entry(0, &e0);
    if (!DB_LookupAddressChannel(a, b, c, e0.zone, e0.channel, &z, &ch)) return false;
    if (zone != nullptr) *zone = z;
    if (channel != nullptr) *channel = ch;
    return true;
}

bool TRKAPP_FindAlias(uint32_t address, char* out, uint32_t size, uint32_t* len) {
    for (const TRKAPP_AliasRecord& r : g.alias) {
        // Records with an empty name are passed over, so a cleared table does not match address 0.
        if (r.address != address || r.name[0] == '\0') continue;
        // The 44-byte name may fill its field completely, so it is copied into 45 bytes and
        // terminated before any string call.
        char name[sizeof r.name + 1];
        std::memcpy(name, r.name, sizeof r.name);
        name[sizeof r.name] = '\0';
        uint32_t n = 0;
        if (out != nullptr && size != 0) {
            UTIL_StrCopyBounded(out, name, size);
            // The length is that of the text after truncation to size. With a null out the
            // function still tells whether an alias exists, and the length is 0.
            n = static_cast<uint32_t>(std::strlen(out));
        }
        if (len != nullptr) *len = n;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- entry texts

void TRKAPP_GetEntryStatus(uint32_t index, uint8_t* status) {
    TRKAPP_ListEntry e;
    if (!Entry(index, &e)) {
        *status = 0;
        return;
    }
    const bool ready = DB_RangesReady();
    uint8_t s;
    // Exactly one base bit is chosen, first match wins: entries 0 and 1 when the ranges are ready,
    // then group bits 6 or 7, bit 4, a scan group number, and 8 for the rest.
    if (ready && index == 0) {
        s = 64;
    } else if (ready && index == 1) {
        s = 32;
    } else if ((e.groupFlags & 0xC0) != 0) {
        s = 4;
    } else if ((e.groupFlags & 0x10) != 0) {
        s = 16;
    } else if ((e.groupFlags & 0x0F) != 0) {
        s = 2;
    } else {
        s = 8;
    }
    // The marks are added to the base bit. The built-in entry "902" has entry flags 0x01 and group
    // flags 0x80, which gives 4 | 0x01 = 5.
    if ((e.entryFlags & 0x02) != 0) s |= 0x81;
    // Bit 0x40 is also the base bit of entry 0, but that is assigned only while the ranges are
    // ready and this one only while they are not, so the two uses do not meet.
    if ((e.entryFlags & 0x04) != 0) s |= ready ? 0x01 : 0x40;
    if ((e.entryFlags & 0x01) != 0) s |= 0x01;
    *status = s;
}

void TRKAPP_FormatEntryText(char* out, uint32_t size, uint32_t index) {
    if (out == nullptr || size == 0) return;
    out[0] = '\0';
    TRKAPP_ListEntry e;
    if (!Entry(index, &e)) return;
    if ((e.groupFlags & 0x20) == 0) {
        char name[sizeof e.name + 1];
        NameText(e, name, sizeof name);
        if (ResolveText(e, name, out, size) == 0) UTIL_StrCopyBounded(out, name, size);
        return;
    }
    // With group flag 0x20 the digits are left out of the lookup. If nothing resolves, the address
    // itself is shown: the built-in value 0x00018813 reads "G 1/34835".
    if (ResolveText(e, "", out, size) == 0) {
        std::snprintf(out, size, "G %u/%u", static_cast<unsigned>(TRKAPP_EntryAddrHigh(&e)),
                      static_cast<unsigned>(TRKAPP_EntryAddrLow(&e)));
    }
}

bool TRKAPP_GetEntryDisplayText(char* out, uint32_t size, uint32_t index, uint8_t status) {
    // Unlike the other entry accessors this one stops the system when no list is held, so callers
    // must check first, as TRKAPP_PostItemDetails does.
    if (g.entries == nullptr) SYSERR_Fatal(kErrNoEntries, index, SYSERR_HERE());
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    if ((status & 0x02) != 0) {
        TRKAPP_ReadChannelText(index, out, size);
        if (out[0] == '\0') {
            // A scan group without a stored name is reported but still shown, for example as
            // "Scan3" for index 3.
            SYSERR_Report(TRKAPP_ERR_SCAN_GROUP_NAME, SYSERR_HERE(), index, 0);
            std::snprintf(out, size, "Scan%u", static_cast<unsigned>(index));
        }
        return false;
    }
    TRKAPP_ListEntry e;
    Entry(index, &e);
    uint32_t len = 0;
    // For status 0x10 an alias takes precedence over the zone and channel names.
    if ((status & 0x10) != 0 && TRKAPP_FindAlias(e.addrValue, out, size, &len)) return false;
    if (e.channel != 0 && DB_RangesReady() && InRangeB(e.channel)) {
        const bool zone_mode = DB_IsZoneModeOn();
        const uint32_t half = size / 2;
        char part[TRKAPP_DISPLAY_TEXT + 1];
        // Each name may use at most half of the output, so a long zone name cannot crowd out the
        // channel name: a size of 31 gives 15 for each. A size of 1 gives 0 and skips both reads.
        const uint32_t part_size = half < sizeof part ? half : sizeof part;
        if (e.zone != 0 && zone_mode && part_size != 0) {
            DB_ReadText019C00(e.zone, part, part_size);
            UTIL_StrCatBounded(out, part, size);
            UTIL_StrCatBounded(out, "\n", size);
        }
        if (part_size != 0) {
            DB_ReadText01AA(zone_mode ? e.zone : DB_GetDefaultZone(), e.channel, part, part_size);
            UTIL_StrCatBounded(out, part, size);
        }
        // True tells the caller that the text came from the zone and channel tables in zone mode;
        // every other path returns false.
        return zone_mode;
    }
    // An entry with neither a usable channel nor an ident leaves the text empty.
    if (TRKAPP_EntryAddrLow(&e) != 0) TRKAPP_FormatEntryText(out, size, index);
    return false;
}

// Works in two passes: the first counts the items to size the array, the second fills it. In a
// grouped mode with ranges not ready, the built-in list counts three ungrouped entries plus scan
// group 1, which makes four items.
void TRKAPP_BuildDisplayItems(uint32_t mode, uint32_t* count, TRKAPP_DisplayItem** items) {
    if (items == nullptr || count == nullptr) SYSERR_Fatal(kErrNoEntries, mode, SYSERR_HERE());
    const uint32_t entries = TRKAPP_GetListCopyCount();
    uint32_t n = 0;
    // Nine slots let groups 1 to 8 index directly; slot 0 is unused.
    uint32_t members[9] = {};
    bool free_member[9] = {};
    for (uint32_t i = 0; i < entries; ++i) {
        TRKAPP_ListEntry e;
        Entry(i, &e);
        const uint32_t group = e.groupFlags & 0x0F;
        if (group == 0 || (e.groupFlags & 0x40) != 0) ++n;
        if (group >= 1 && group <= 8) {
            ++members[group];
            // One member without any entry flag is enough to give its group item status 2; if all
            // members carry flags it gets 3.
            if (e.entryFlags == 0) free_member[group] = true;
        }
    }
    if (mode == 0) {
        n = entries;
    } else {
        for (uint32_t group = 1; group <= 8; ++group) n += members[group] != 0 ? 1 : 0;
    }
    // Two extra items hold the zeroed head and the 0xAA end mark. The caller receives the array
    // even when the count comes out as 0, so it must be freed in that case too.
    auto* array = static_cast<TRKAPP_DisplayItem*>(OS_Malloc((n + 2) * sizeof(TRKAPP_DisplayItem)));
    std::memset(array, 0, (n + 1) * sizeof(TRKAPP_DisplayItem));
    std::memset(&array[n + 1], 0xAA, sizeof(TRKAPP_DisplayItem));
    uint32_t made = 0;
    bool overflow = false;
    auto add = [&](uint8_t kind, uint8_t status, uint8_t entry) {
        // The count pass tests group flags while the fill pass tests the derived status, so they
        // can disagree. A surplus item is dropped here instead of overwriting the end mark, and
        // the count then becomes 0.
        if (made >= n) {
            overflow = true;
            return;
        }
        TRKAPP_DisplayItem& item = array[1 + made++];
        item.kind = kind;
        item.status = status;
        item.entry = entry;
    };
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t status = 0;
        TRKAPP_GetEntryStatus(i, &status);
        if (mode == 0) {
            add(TRKAPP_ITEM_FLAT, status, static_cast<uint8_t>(i));
        } else if ((status & 0x02) == 0) {
            add(TRKAPP_ITEM_GROUPED, status, static_cast<uint8_t>(i));
        }
    }
    if (mode != 0) {
        for (uint32_t group = 1; group <= 8 && made < n; ++group) {
            if (members[group] != 0) add(TRKAPP_ITEM_GROUPED, free_member[group] ? 2 : 3, static_cast<uint8_t>(group));
        }
    }
    *items = array;
    *count = !overflow && made == n ? n : 0;
}

// ---------------------------------------------------------------- item reports

void TRKAPP_PostItemSelected(ListProvider* cursor, uint8_t a, uint8_t b, uint16_t c) {
    const TRKAPP_DisplayItem* item = TRKAPP_GetCurrentItem(cursor);
    // Without a current item the report falls back to entry 0.
    const uint32_t index = item != nullptr ? item->entry : 0;
    const TRKAPP_ListAddress address = TRKAPP_GetEntryAddress(index);
    uint8_t* m = TRKAPP_NewPersMessage(TRKAPP_ITEM_SELECTED_BYTES, TRKAPP_MSG_ITEM_SELECTED);
    // The local node stands as its own requester, so bytes 8 and 9 equal bytes 10 and 11.
    NodeBlock(m, OS_GetLocalNodeId(), OS_GetLocalSubAddress());
    m[12] = a;
    m[13] = b;
    be::Put16(m + 14, c);
    be::Put32(m + 16, address.format);
    be::Put16(m + 20, address.high);
    be::Put16(m + 22, address.low);
    be::Put16(m + 24, TRKAPP_GetEntryZone(index, 1));
    be::Put16(m + 26, TRKAPP_GetEntryChannel(index, 0));
    TRKAPP_ForwardToPers(m);
}

void TRKAPP_PostItemDetails(ListProvider* cursor, uint8_t tag, uint8_t node, uint8_t sub) {
    const TRKAPP_DisplayItem* item = TRKAPP_GetCurrentItem(cursor);
    const uint32_t index = item != nullptr ? item->entry : 0;
    const uint8_t status = item != nullptr ? item->status : 0;
    TRKAPP_ListEntry e;
    Entry(index, &e);
    bool usable = false;
    if ((status & 0x02) == 0) {
        // A real zone is judged by its zone and channel record, which must be of kind 5. Zones 0
        // and 1 name no such pairing, so the channel's own flag code decides instead.
        if (TRKAPP_ZoneKind(e.zone) == 1) {
            DB_Record72View v;
            usable = DB_RangesReady() && InRangeA(e.zone) && InRangeB(e.channel) &&
                     DB_GetRecord72View(e.zone, e.channel, &v) && v.kind == 5;
        } else {
            usable = DB_RangesReady() && InRangeB(e.channel) && (DB_GetFlagCode01AA(e.channel) & 0x02) == 0;
        }
    }
    char text[31] = {};
    bool channel_text = false;
    // The check is needed because TRKAPP_GetEntryDisplayText is fatal without a list; the text
    // then stays empty and its length 0.
    if (g.entries != nullptr) channel_text = TRKAPP_GetEntryDisplayText(text, sizeof text, index, status);

    uint8_t* m = TRKAPP_NewPersMessage(TRKAPP_ITEM_DETAILS_BYTES, TRKAPP_MSG_ITEM_DETAILS);
    NodeBlock(m, node, sub);
    m[12] = tag;
    m[13] = static_cast<uint8_t>(index);
    m[14] = status;
    m[15] = TRKAPP_GetListOptionA();
    m[16] = TRKAPP_GetListOptionB();
    // The whole "or" is the condition: option C's low bit is passed on for a usable item or one
    // with status bit 0x02.
    m[17] = usable || (status & 0x02) != 0 ? (TRKAPP_GetListOptionC() & 1) : 0;
    m[18] = TRKAPP_GetListOptionC();
    m[19] = usable ? (TRKAPP_GetListOptionD() & 1) : 0;
    m[20] = TRKAPP_GetListOptionE();
    be::Put32(m + TRKAPP_ITEM_DETAILS_ZONE_KIND, channel_text ? TRKAPP_ZoneKind(e.zone) : 0);
    m[TRKAPP_ITEM_DETAILS_LENGTH] = PutText(m + TRKAPP_ITEM_DETAILS_TEXT, text, 30);
    // Base states 8 and 16 are not selectable: status 9 gives 0, status 5 gives 1.
    m[TRKAPP_ITEM_DETAILS_SELECTABLE] = (status & 0x18) == 0 ? 1 : 0;
    TRKAPP_ForwardToPers(m);
}

void TRKAPP_PostContextItem(uint32_t context, uint8_t tag, uint32_t owner, uint8_t node, uint32_t reason) {
    ListProvider* p = UILIST_GetContextProvider(context, owner);
    const auto context_tag = static_cast<uint8_t>(UILIST_GetContextTag(context));
    const bool zone_list = context_tag == TRKAPP_CONTEXT_TAG_ZONES;
    // The context item: a zone or channel of a cursor, else a list entry
    // (entry 0 without a provider), with the override rules of index 0.
    uint32_t index = 0;
    uint16_t zone = 0;
    uint16_t channel = 0;
    bool override_used = false;
    const TRKAPP_RangeCursor* rc = TRKAPP_GetRangeCursor(p);
    if (rc != nullptr && rc->isChannel == 0) {
        zone = p->current;
        // A zone cursor has no channel of its own, so it takes the selected one, where the
        // override may apply.
        channel = TRKAPP_GetSelectedChannel(0, zone);
        override_used = g.channel_override != 0 && channel == g.channel_override;
    } else if (rc != nullptr) {
        zone = rc->zone;
        channel = p->current;
    } else {
        const TRKAPP_DisplayItem* item = TRKAPP_GetCurrentItem(p);
        index = item != nullptr ? item->entry : 0;
        // The zone must be known first, because the channel override is confirmed against it.
        zone = TRKAPP_GetEntryZone(index, 1);
        channel = TRKAPP_GetSelectedChannel(index, zone);
        override_used = index == 0 && g.channel_override != 0 && channel == g.channel_override;
    }
    char zone_name[16] = {};
    char channel_name[16] = {};
    bool found = false;
    // Until the ranges are ready the names stay empty and the found byte is 0.
    if (DB_RangesReady()) {
        DB_ReadText019C00(zone, zone_name, sizeof zone_name);
        DB_ReadText01AA(zone, channel, channel_name, sizeof channel_name);
        found = InRangeA(zone) && InRangeB(channel) && DB_GetCodeplugRecord72(zone, channel, nullptr);
    }
    uint8_t* m = TRKAPP_NewPersMessage(TRKAPP_CONTEXT_ITEM_BYTES, TRKAPP_MSG_CONTEXT_ITEM);
    NodeBlock(m, node, 0);
    m[12] = static_cast<uint8_t>(context);
    m[13] = context_tag;
    // A zone list reports 5 whatever the reason. Otherwise reasons 21 to 24 pass through and the
    // rest become 6, so 22 stays 22 and 30 becomes 6.
    m[14] = static_cast<uint8_t>(zone_list ? 5 : (reason >= 21 && reason <= 24 ? reason : 6));
    be::Put16(m + 16, zone);
    be::Put16(m + 18, channel);
    // The names lie back to back, 20 + 15 = 35 and 35 + 15 = 50, so neither has a terminator and
    // bytes 50 and 51 give the lengths.
    m[50] = PutText(m + 20, zone_name, 15);
    m[51] = PutText(m + 35, channel_name, 15);
    m[52] = tag;
    m[53] = found ? 1 : 0;
    // The sense is inverted: 1 means that the user may not choose.
    m[54] = (zone_list ? DB_MayChooseZone() : DB_MayChooseChannel()) ? 0 : 1;
    m[55] = TRKAPP_IsChannelInOtherEntry(zone, channel, index) ? 1 : 0;
    m[56] = override_used ? 1 : 0;
    TRKAPP_ForwardToPers(m);
}

void TRKAPP_ChanListResetForTest(void) {
    // Forgets the array without freeing it: a test's board (and its heap)
    // may have ended with a fatal stop.
    g = CopyState{};
}

}  // extern "C"
