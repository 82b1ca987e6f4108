// The trunked application's configuration accessors and settings: each
// option is read from configuration database 1 when it is needed; only the
// service mask, the dial texts and the own name are kept.
#include "trunked_app/trkapp_config_access.h"

#include <cstdio>
#include <cstring>

#include "storage/db_accessors.h"
#include "storage/db_codeplug.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "pers/pers_services.h"
#include "trunked_app/trkapp_procedure.h"
#include "trunked_app/trkapp_callviews.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_terminal.h"
#include "trunking/core/trk_network.h"

namespace {

constexpr uint16_t kNoEntry = 0xFFFF;
constexpr uint8_t kPlan32 = 32;  // the address plan whose ranges come from table 0x019D

struct OwnName {
    uint8_t loaded;
    uint8_t set;
    char text[TRKAPP_OWN_NAME_CHARS + 1];
};

struct State {
    uint16_t serviceMask;
    uint8_t dialLoaded;
    char dial[TRKAPP_DIAL_TEXT_SLOTS][TRKAPP_DIAL_TEXT_BYTES];
    OwnName own;
    uint8_t group;
};
State g;

// A name the tests give every id instead of the table's.
struct NameOverride {
    bool given;
    char name[161];
};
NameOverride g_nameOverride{};

void Need1() {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 0, SYSERR_HERE());
}

uint32_t Read(DB_ParamId id, uint32_t entry) {
    Need1();
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}
uint8_t Read8(DB_ParamId id, uint32_t entry) { return static_cast<uint8_t>(Read(id, entry)); }
uint16_t Read16(DB_ParamId id, uint32_t entry) { return static_cast<uint16_t>(Read(id, entry)); }
bool Bit(DB_ParamId id, uint32_t entry) { return Read(id, entry) != 0; }

uint16_t EntryFor(uint32_t key_field) {
    Need1();
    return DB_FindEntryForSelection(key_field, 0);
}
uint16_t NetEntry() { return EntryFor(0x01780A); }
uint16_t SiteEntry() { return EntryFor(0x01A600); }
uint16_t Entry0173() {
    Need1();
    return DB_FindEntry0173ForSelection();
}

uint16_t TableEnd(DB_ParamId key_field) { return DB_GetEntryCount(nullptr, (key_field & 0xFFFF00) | 0xFF); }

// The [first, end) run of entries whose key field equals key; false when
// the run is empty.
bool KeyRange(DB_ParamId key_field, uint32_t key, uint16_t* first, uint16_t* end) {
    Need1();
    *first = 0;
    *end = TableEnd(key_field);
    if (!DB_FindKeyRange(nullptr, key_field, key, first, end)) return false;
    return *first < *end;
}
bool SelectionRange(DB_ParamId key_field, uint16_t* first, uint16_t* end) {
    return KeyRange(key_field, DB_GetSelection(), first, end);
}
bool GroupRange(DB_ParamId key_field, uint16_t* first, uint16_t* end) {
    return KeyRange(key_field, g.group, first, end);
}

// A terminated text of at most size - 1 bytes of a text field.
uint32_t Text(DB_ParamId id, uint32_t entry, char* buf, uint32_t size) {
    if (buf == nullptr || size == 0) return 0;
    Need1();
    const uint32_t n = size == 1 ? 0 : DB_ReadBytes(nullptr, id, entry, size - 1, 0, reinterpret_cast<uint8_t*>(buf), 0);
    const uint32_t end = n < size ? n : size - 1;
    buf[end] = '\0';
    return static_cast<uint32_t>(std::strlen(buf));
}

uint32_t LinkedText(uint32_t link, char* buf, uint32_t size) { return Text(0x014900, link, buf, size); }

uint8_t DialSlot(uint32_t index) {
    return static_cast<uint8_t>(index < TRKAPP_DIAL_TEXT_SLOTS ? index : TRKAPP_DIAL_TEXT_SLOTS - 1);
}

// Address format of the plan: 2 for plans 0x40 and 0x80, else 1.
uint32_t PlanFormat() { return TRKAPP_GetAddressFormat(); }

uint16_t OwnPrefix() { return TRKAPP_GetOwnAddress().prefix; }

bool RangeOf(uint16_t ident, DB_ParamId low_id, DB_ParamId high_id, uint16_t* low, uint16_t* high) {
    uint16_t entry = 0;
    if (!TRKAPP_FindRangeEntry(ident, &entry)) {
        *low = 0;
        *high = 0;
        return false;
    }
    *low = Read16(low_id, entry);
    *high = Read16(high_id, entry);
    return true;
}

uint16_t OwnRangeBound(bool (*range)(uint16_t, uint16_t*, uint16_t*), bool want_high, DB_ParamId fallback) {
    if (TRKAPP_GetAddressPlan() == kPlan32) {
        uint16_t low = 0;
        uint16_t high = 0;
        range(TRKAPP_GetOwnAddress().ident, &low, &high);
        return want_high ? high : low;
    }
    return Read16(fallback, Entry0173());
}

TRKAPP_RangeSpec RangeSpec(DB_ParamId prefix_id, DB_ParamId ident_id, DB_ParamId flag_id) {
    TRKAPP_RangeSpec spec{};
    spec.kind = PlanFormat();
    const uint16_t e = Entry0173();
    spec.prefix = Read16(prefix_id, e);
    spec.ident = Read16(ident_id, e);
    if (spec.kind == TRK_ADDRESS_FORMAT_24BIT) {
        spec.flag = Read8(flag_id, EntryFor(0x017D0C)) == 1 ? 1 : 0;
    } else {
        spec.flag = TRKAPP_IsInRange2(spec.prefix, spec.ident) ? 1 : 0;
    }
    return spec;
}

void ReadItem(uint32_t item, void* data, uint32_t length) { NV_ReadItem(item, data, length); }

void WriteItem(uint32_t item, const void* data, uint32_t length) {
    if (!NV_Begin()) return;
    NV_WriteItem(item, data, length);
    NV_Commit(nullptr);
}

// Loads the own-name cache from the network entry's settings item.
void LoadOwnName() {
    if (g.own.loaded != 0) return;
    g.own.loaded = 1;
    g.own.set = 0;
    g.own.text[0] = '\0';
    const uint16_t net = NetEntry();
    if (net > 3) {
        SYSERR_Report(TRKAPP_ERR_OWN_NAME_READ_ENTRY, SYSERR_HERE(), net, 0);
        return;
    }
    uint8_t item[TRKAPP_OWN_NAME_ITEM_SIZE];
    if (!NV_ReadItem(TRKAPP_ITEM_OWN_NAME0 + net, item, sizeof item)) return;
    g.own.set = item[0] != 0 ? 1 : 0;
    std::memcpy(g.own.text, item + 1, TRKAPP_OWN_NAME_CHARS);
    g.own.text[TRKAPP_OWN_NAME_CHARS] = '\0';
}

uint8_t MaxNameLength() {
    switch (TRKAPP_GetNameCoding()) {
        case 0:
            return 31;
        case 1:
        case 4:
            return 27;
        case 2:
            return 13;
        default:
            return 7;
    }
}

}  // namespace

extern "C" {

// ---- selection-keyed lookups

uint32_t TRKAPP_LoadServiceMask(uint32_t x) {
    g.serviceMask = 0;
    uint16_t first = 0;
    uint16_t end = 0;
    if (!SelectionRange(0x018703, &first, &end)) return x;
    for (uint16_t e = first; e < end; ++e) {
        const uint16_t v = Read16(0x018700, e);
        if (v >= TRKAPP_SERVICE_CODE_FIRST && v <= TRKAPP_SERVICE_CODE_LAST) {
            g.serviceMask = static_cast<uint16_t>(g.serviceMask | (1u << (v - TRKAPP_SERVICE_CODE_FIRST)));
        }
    }
    return x;
}

uint16_t TRKAPP_GetServiceMask(void) { return g.serviceMask; }

void TRKAPP_LoadDialTexts(void) {
    std::memset(g.dial, 0, sizeof g.dial);
    const uint16_t entry = EntryFor(0x018108);
    if (entry != kNoEntry) Text(0x018100, entry, g.dial[0], TRKAPP_DIAL_TEXT_BYTES);
    std::strcpy(g.dial[1], "*9#");
    g.dialLoaded = 1;
}

bool TRKAPP_HasDialText(uint32_t index) {
    if (g.dialLoaded == 0) TRKAPP_LoadDialTexts();
    return g.dial[DialSlot(index)][0] != '\0';
}

const char* TRKAPP_GetDialText(uint32_t index) {
    if (g.dialLoaded == 0) TRKAPP_LoadDialTexts();
    return g.dial[DialSlot(index)];
}

uint16_t TRKAPP_ReadGroupName(uint16_t entry, char* buf, uint32_t size) {
    Text(0x017F01, entry, buf, size);
    return entry;
}

bool TRKAPP_ReadGroupNameByKey(uint32_t key, char* buf, uint32_t size) {
    if (buf != nullptr && size > 0) buf[0] = '\0';
    const uint16_t entry = DB_FindEntryInRange(0x017F03, 0, key);
    if (entry == kNoEntry) return false;
    TRKAPP_ReadGroupName(entry, buf, size);
    return true;
}

uint32_t TRKAPP_FindGroupPosition(uint32_t id, uint16_t* pos) {
    *pos = 0;
    uint16_t first = 0;
    uint16_t end = 0;
    if (!SelectionRange(0x017F03, &first, &end)) return 0;
    for (uint16_t e = first; e < end; ++e) {
        if (Read8(0x017F00, e) == static_cast<uint8_t>(id)) {
            *pos = static_cast<uint16_t>(e - first);
            return TRKAPP_GetGroupNameLength(e);
        }
    }
    return 0;
}

bool TRKAPP_FindSelectionGroupEntry(uint32_t id, uint16_t* entry) {
    uint16_t first = 0;
    uint16_t end = 0;
    if (!SelectionRange(0x017F03, &first, &end)) return false;
    for (uint16_t e = first; e < end; ++e) {
        if (Read8(0x017F00, e) == static_cast<uint8_t>(id)) {
            *entry = e;
            return true;
        }
    }
    return false;
}

uint8_t TRKAPP_GetGroupNameLength(uint16_t entry) {
    Need1();
    return DB_GetParamLength(nullptr, 0x017F01, entry);
}

uint32_t TRKAPP_CountChannels(void) {
    uint16_t first = 0;
    uint16_t end = 0;
    if (!SelectionRange(0x017908, &first, &end)) return 0;
    if (end - first == 1 && Read16(0x017901, first) == 0) return 0;
    return static_cast<uint32_t>(end - first);
}

bool TRKAPP_FindPresetEntry(uint32_t id, uint16_t* entry) {
    uint16_t first = 0;
    uint16_t end = 0;
    if (!SelectionRange(0x017E02, &first, &end)) return false;
    for (uint16_t e = first; e < end; ++e) {
        if (Read(0x017E00, e) == id) {
            *entry = e;
            return true;
        }
    }
    return false;
}

bool TRKAPP_IsPresetEnabled(uint32_t id) {
    uint16_t e = 0;
    if (!TRKAPP_FindPresetEntry(id, &e) || Read8(0x017E03, e) == 0) return true;
    return Bit(0x017E05, e);
}

uint32_t TRKAPP_ReadPresetName(uint32_t id, char* buf, uint32_t* len) {
    buf[0] = '\0';
    uint32_t n = 0;
    uint16_t e = 0;
    if (TRKAPP_FindPresetEntry(id, &e)) {
        const uint16_t link = Read16(0x017E01, e);
        if (link != 0) n = LinkedText(link, buf, 15);
    }
    if (len != nullptr) *len = n;
    return id;
}

uint16_t TRKAPP_GetListEntry(void) {
    uint16_t first = 0;
    uint16_t end = 0;
    if (!SelectionRange(0x016A04, &first, &end)) SYSERR_Fatal(0, DB_GetSelection(), SYSERR_HERE());
    return first;
}

uint32_t TRKAPP_ReadListName(char* buf, uint32_t size) {
    return LinkedText(Read16(0x016A00, TRKAPP_GetListEntry()), buf, size);
}

uint8_t TRKAPP_GetListSelectionId(uint16_t entry) { return Read8(0x016A04, entry); }

uint32_t TRKAPP_ReadListMemberName(uint32_t i, char* buf, uint32_t size) {
    if (buf != nullptr && size > 0) buf[0] = '\0';
    Need1();
    if (i >= DB_GetEntryCount(nullptr, 0x017FFF)) return i;
    const uint32_t member = Read16(0x016A01, TRKAPP_GetListEntry()) + i;
    TRKAPP_ReadGroupName(Read16(0x014904, member), buf, size);
    return i;
}

bool TRKAPP_IsInServiceRange(uint16_t value) {
    uint16_t lo = 0;
    uint16_t hi = 0;
    if (!SelectionRange(0x016407, &lo, &hi)) return false;
    // The first entry whose upper bound is not below value.
    while (lo < hi) {
        const uint16_t mid = static_cast<uint16_t>(lo + (hi - lo) / 2);
        if (Read16(0x016401, mid) < value) {
            lo = static_cast<uint16_t>(mid + 1);
        } else {
            hi = mid;
        }
    }
    uint16_t first = 0;
    uint16_t end = 0;
    SelectionRange(0x016407, &first, &end);
    return lo < end && Read16(0x016400, lo) <= value;
}

void TRKAPP_ReadUserProfile(uint8_t* block) {
    uint8_t selection = DB_GetSelection();
    if (selection > 3) {
        SYSERR_Report(TRKAPP_ERR_PROFILE_READ, SYSERR_HERE(), selection, 0);
        selection = 0;
    }
    ReadItem(TRKAPP_ITEM_USER_PROFILE0 + selection, block, TRKAPP_USER_PROFILE_SIZE);
}

void TRKAPP_WriteUserProfile(const uint8_t* block) {
    const uint8_t selection = DB_GetSelection();
    if (selection > 3) {
        SYSERR_Report(TRKAPP_ERR_PROFILE_WRITE, SYSERR_HERE(), selection, 0);
        return;
    }
    WriteItem(TRKAPP_ITEM_USER_PROFILE0 + selection, block, TRKAPP_USER_PROFILE_SIZE);
}

bool TRKAPP_IsSelectionUsable(void) {
    Need1();
    return !(DB_GetSelectionKind() == 3 && DB_GetEntryCount(nullptr, 0x016AFF) == 0);
}

TRKAPP_ChannelRecord TRKAPP_ReadChannelRecord(uint32_t argument) {
    TRKAPP_ChannelRecord r{};
    uint16_t e = DB_FindEntryForSelection(0x017908, argument);
    if (e == kNoEntry) {
        SYSERR_Report(TRKAPP_ERR_CHANNEL_ENTRY, SYSERR_HERE(), argument, 0);
        e = 0;
    }
    r.mode = PlanFormat();
    r.first = Read16(0x017900, e);
    r.last = Read16(0x017901, e);
    r.numberA = Read16(0x01790B, e);
    r.numberB = Read16(0x01790A, e);
    const uint8_t kind = Read8(0x017909, e);
    r.kindFlags = kind == 1 ? 1 : kind == 2 ? 3 : 0;
    const uint8_t type = Read8(0x017903, e);
    if (type == 0) r.kindFlags |= 1;
    const bool number_b_known = r.numberB != 0 && r.numberB >= DB_RangeBFirst() && r.numberB <= DB_RangeBLast();
    if (r.last == 0 || !number_b_known || argument > 1 || !TRKAPP_IsOption19404()) r.kindFlags = 0;
    if (Read8(0x017902, e) != 0) r.typeFlags |= 0x20;
    if (type == 1) r.typeFlags |= 0x80;
    if (type == 2 || type == 3) {
        if (type == 3) r.typeFlags |= 0x40;
        const uint8_t slots = Read8(0x017904, e);
        if (slots < 1 || slots > 8) SYSERR_Fatal(0, slots, SYSERR_HERE());
        r.typeFlags = static_cast<uint8_t>(r.typeFlags | slots);
    }
    if (Bit(0x01790C, e)) {
        const uint16_t link = Read16(0x01790D, e);
        r.linkedFlag = Bit(0x01AB09, link) ? 1 : 0;
        r.linkedKind1 = Read8(0x01AB03, link) == 1 ? 1 : 0;
    }
    r.flag906 = Bit(0x017906, e) ? 1 : 0;
    r.flag905 = Bit(0x017905, e) ? 1 : 0;
    r.flag90E = Bit(0x01790E, e) ? 1 : 0;
    return r;
}

// ---- options at entry 0

bool TRKAPP_IsOption19404(void) { return Bit(0x019404, 0); }
bool TRKAPP_IsOption19403(void) { return Bit(0x019403, 0); }
bool TRKAPP_IsOption19405(void) { return Bit(0x019405, 0); }
bool TRKAPP_IsOption18900(void) { return Bit(0x018900, 0); }
bool TRKAPP_IsOption1262B(void) { return Bit(0x01262B, 0); }
bool TRKAPP_IsOption1262C(void) { return Bit(0x01262C, 0); }
bool TRKAPP_IsOption1710C(void) { return Bit(0x01710C, 0); }
bool TRKAPP_IsOption1710F(void) { return Bit(0x01710F, 0); }
bool TRKAPP_IsOption17110(void) { return Bit(0x017110, 0); }

uint16_t TRKAPP_GetServiceFlags(void) {
    static constexpr DB_ParamId kBits[13] = {0x017100, 0x017101, 0x017102, 0x017103, 0x017104, 0x017105, 0x017106,
                                             0x017107, 0x017108, 0x017109, 0x01710A, 0x01710D, 0x01710E};
    uint16_t flags = 0;
    for (uint32_t b = 0; b < 13; ++b) {
        if (Bit(kBits[b], 0)) flags = static_cast<uint16_t>(flags | (1u << b));
    }
    return flags;
}

// ---- options of the network entry

bool TRKAPP_IsNetOption808(void) { return Bit(0x017808, NetEntry()); }
bool TRKAPP_IsNetOption80B(void) { return Bit(0x01780B, NetEntry()); }
bool TRKAPP_IsNetOption80C(void) { return Bit(0x01780C, NetEntry()); }
bool TRKAPP_IsNetOption80D(void) { return Bit(0x01780D, NetEntry()); }
bool TRKAPP_IsNetOption80E(void) { return Bit(0x01780E, NetEntry()); }
bool TRKAPP_IsNetOption80F(void) { return Bit(0x01780F, NetEntry()); }
bool TRKAPP_IsNetOption810(void) { return Bit(0x017810, NetEntry()); }
bool TRKAPP_IsNetOption812(void) { return Bit(0x017812, NetEntry()); }
uint8_t TRKAPP_GetNetValue813(void) { return Read8(0x017813, NetEntry()); }
uint8_t TRKAPP_GetNameCoding(void) { return Read8(0x017816, NetEntry()); }

// ---- options of other entries

uint8_t TRKAPP_GetAddressPlanValue(void) { return Read8(0x017D1D, EntryFor(0x017D0C)); }
bool TRKAPP_IsOption18216(void) {
    Need1();
    return Bit(0x018216, DB_FindEntry0182ForSelection());
}
uint8_t TRKAPP_GetSiteValue706(void) { return Read8(0x01A706, SiteEntry()); }
bool TRKAPP_IsSiteOption316(void) { return Bit(0x017316, SiteEntry()); }
bool TRKAPP_IsSiteOption317(void) { return Bit(0x017317, SiteEntry()); }
bool TRKAPP_IsSiteOption318(void) { return Bit(0x017318, SiteEntry()); }
bool TRKAPP_IsSiteOption329(void) { return Bit(0x017329, SiteEntry()); }
bool TRKAPP_IsSiteOption32A(void) { return Bit(0x01732A, SiteEntry()); }
uint16_t TRKAPP_GetValue323(void) { return Read16(0x017323, Entry0173()); }
bool TRKAPP_IsMode327One(void) { return Read16(0x017327, Entry0173()) == 1; }
bool TRKAPP_IsMode327Two(void) { return Read16(0x017327, Entry0173()) == 2; }

TRKAPP_ValuePair TRKAPP_GetValuePair325(void) {
    const uint16_t e = Entry0173();
    return TRKAPP_ValuePair{PlanFormat(), Read16(0x017325, e), Read16(0x017326, e)};
}

bool TRKAPP_IsOption80E(void) { return Bit(0x01A80E, Entry0173()); }
bool TRKAPP_IsOption80D(void) { return Bit(0x01A80D, Entry0173()); }
uint32_t TRKAPP_GetTimeoutMs(void) { return Read(0x01A806, Entry0173()) * 1000u; }
bool TRKAPP_IsOption807(void) { return Bit(0x01A807, Entry0173()); }

bool TRKAPP_IsOptionA901(void) {
    const uint16_t e = EntryFor(0x01A900);
    return e != kNoEntry && Bit(0x01A901, e);
}

bool TRKAPP_IsRangeBEntryEnabled(uint16_t index) {
    Need1();
    if (index == 0 || index < DB_RangeBFirst() || index > DB_RangeBLast()) return true;
    return Bit(0x01AA02, index);
}

uint32_t TRKAPP_ReturnZero(void) { return 0; }

// ---- own address ranges

bool TRKAPP_FindRangeEntry(uint16_t ident, uint16_t* entry) { return TRKAPP_FindRangeRow019D(ident, entry); }

bool TRKAPP_GetRange1(uint16_t ident, uint16_t* low, uint16_t* high) {
    return RangeOf(ident, 0x019D03, 0x019D04, low, high);
}
bool TRKAPP_GetRange2(uint16_t ident, uint16_t* low, uint16_t* high) {
    return RangeOf(ident, 0x019D05, 0x019D06, low, high);
}
bool TRKAPP_GetRange3(uint16_t ident, uint16_t* low, uint16_t* high) {
    return RangeOf(ident, 0x019D07, 0x019D08, low, high);
}

uint16_t TRKAPP_GetRange1High(void) { return OwnRangeBound(&TRKAPP_GetRange1, true, 0x017303); }
uint16_t TRKAPP_GetRange1Low(void) { return OwnRangeBound(&TRKAPP_GetRange1, false, 0x017302); }
uint16_t TRKAPP_GetRange2High(void) { return OwnRangeBound(&TRKAPP_GetRange2, true, 0x017306); }
uint16_t TRKAPP_GetRange2Low(void) { return OwnRangeBound(&TRKAPP_GetRange2, false, 0x017305); }

bool TRKAPP_IsInRange1(uint16_t prefix, uint16_t ident) {
    if (PlanFormat() == TRK_ADDRESS_FORMAT_24BIT) SYSERR_Report(TRKAPP_ERR_RANGE1_PLAN, SYSERR_HERE(), prefix, ident);
    return prefix == OwnPrefix() && TRKAPP_GetRange1Low() <= ident && ident <= TRKAPP_GetRange1High();
}

bool TRKAPP_IsInRange2(uint16_t prefix, uint16_t ident) {
    if (PlanFormat() == TRK_ADDRESS_FORMAT_24BIT) SYSERR_Report(TRKAPP_ERR_RANGE2_PLAN, SYSERR_HERE(), prefix, ident);
    return prefix == OwnPrefix() && TRKAPP_GetRange2Low() <= ident && ident <= TRKAPP_GetRange2High();
}

bool TRKAPP_IsIdentInRange(TRK_PackedAddress address) {
    // Without the configuration no range is configured.
    if (address.format != TRK_ADDRESS_FORMAT_MPT1327 || !DB_IsLoaded(1)) return false;
    const TRK_AddressParts parts = TRK_UnpackAddress(address);
    return parts.high == OwnPrefix() && TRKAPP_GetRange1Low() <= parts.low && parts.low <= TRKAPP_GetRange1High();
}

TRKAPP_AddressRangeAnswer TRKAPP_IsAddressInRange2(TRK_PackedAddress address) {
    if (address.format == TRK_ADDRESS_FORMAT_24BIT) {
        SYSERR_Report(TRKAPP_ERR_RANGE2_FORMAT, SYSERR_HERE(), address.value, 0);
    }
    const TRK_AddressParts parts = TRK_UnpackAddress(address);
    TRKAPP_AddressRangeAnswer answer{};
    answer.ident = parts.low;
    answer.inRange = TRKAPP_IsInRange2(parts.high, parts.low) ? 1 : 0;
    return answer;
}

bool TRKAPP_IsOwnRangeAddress(TRK_PackedAddress address, uint8_t first) {
    if (address.format != TRK_ADDRESS_FORMAT_24BIT) {
        SYSERR_Report(TRKAPP_ERR_OWN_RANGE_FORMAT, SYSERR_HERE(), address.format, 0);
        return false;
    }
    const TRK_AddressParts parts = TRK_UnpackAddress(address);
    if (parts.high != OwnPrefix()) return false;
    if (first != 0) {
        return TRKAPP_IsInRange1(parts.high, parts.low) ||
               (parts.low >= TRKAPP_OWN_SPECIAL_IDENT_FIRST && parts.low <= TRKAPP_OWN_SPECIAL_IDENT_LAST);
    }
    return TRKAPP_IsInRange2(parts.high, parts.low);
}

TRKAPP_RangeSpec TRKAPP_GetRangeSpec1(void) { return RangeSpec(0x017D12, 0x017D13, 0x017D21); }
TRKAPP_RangeSpec TRKAPP_GetRangeSpec2(void) { return RangeSpec(0x017D1B, 0x017D1C, 0x017D22); }

// ---- protocol, network mode and own name

void TRKAPP_StoreProtocol(uint32_t p) {
    if (p > 1) {
        SYSERR_Report(TRKAPP_ERR_PROTOCOL, SYSERR_HERE(), p, 0);
        return;
    }
    uint8_t item[4];
    be::Put32(item, p);
    if (!NV_Begin()) return;
    NV_WriteItem(TRKAPP_SETTING_PROTOCOL, item, sizeof item);
    NV_Commit(nullptr);
}

uint8_t TRKAPP_GetStoredProtocol(void) {
    uint8_t item[4];
    NV_ReadItem(TRKAPP_SETTING_PROTOCOL, item, sizeof item);
    const uint32_t stored = be::Get32(item);
    if (stored <= 1) return static_cast<uint8_t>(stored);
    // Another value is replaced by the selection's protocol (its "neither"
    // taken as MPT1327) and stored.
    const uint8_t selection = TRKAPP_GetSelectionProtocol();
    const uint8_t p = selection > 1 ? TRKAPP_PROTOCOL_MPT1327 : selection;
    TRKAPP_StoreProtocol(p);
    return p;
}

uint8_t TRKAPP_GetSelectionProtocol(void) {
    // Selection kinds 0, 1 and 2 are protocols 0, 1 and 2.
    static constexpr uint8_t kProtocol[3] = {0, 1, 2};
    return kProtocol[TRKAPP_GetSelectionKind()];
}

uint8_t TRKAPP_GetSetting80(void) {
    uint8_t v = 0;
    ReadItem(TRKAPP_ITEM_SETTING80, &v, 1);
    return v;
}
void TRKAPP_SetSetting80(uint8_t value) { WriteItem(TRKAPP_ITEM_SETTING80, &value, 1); }

bool TRKAPP_IsNetMode(void) { return TRK_GetNetMode112() != 0; }
bool TRKAPP_IsNetMode2(void) { return TRK_GetNetMode112() == 2; }
bool TRKAPP_IsStopHoldOff(void) {
    return TRKAPP_IsNetMode() || TRKAPP_IsSiteOption316() || TRKAPP_IsSiteOption317() || TRKAPP_IsSiteOption318();
}

uint32_t TRKAPP_ClearTriples(uint8_t* buf, uint32_t n) {
    std::memset(buf, 0, 3u * n);
    return 0;
}

void TRKAPP_GetOwnName(char* buf, uint32_t size, uint8_t* fromConfig, uint8_t* maxLength) {
    if (buf != nullptr && size > 0) buf[0] = '\0';
    if (fromConfig != nullptr) *fromConfig = 1;
    const uint16_t net = NetEntry();
    if (maxLength != nullptr) *maxLength = Bit(0x017802, net) ? MaxNameLength() : 0;
    LoadOwnName();
    if (g.own.set != 0) {
        if (buf != nullptr && size > 0) {
            std::strncpy(buf, g.own.text, size - 1);
            buf[size - 1] = '\0';
        }
        if (fromConfig != nullptr) *fromConfig = 0;
        return;
    }
    if (buf == nullptr || size == 0) return;
    uint8_t chars[TRKAPP_OWN_NAME_CHARS] = {};
    const uint32_t n = DB_ReadBytes(nullptr, 0x017801, net, TRKAPP_OWN_NAME_CHARS, 0, chars, 0);
    uint32_t k = 0;
    for (; k < n && k < TRKAPP_OWN_NAME_CHARS && k + 1 < size && chars[k] != 0; ++k) buf[k] = static_cast<char>(chars[k]);
    buf[k] = '\0';
}

void TRKAPP_StoreOwnName(uint8_t clear, const char* text) {
    uint8_t outcome = 1;
    if (clear != 0) {
        g.own.loaded = 1;
        g.own.set = 0;
        g.own.text[0] = '\0';
    } else if (std::strlen(text) > TRKAPP_OWN_NAME_CHARS - 1) {
        SYSERR_Report(TRKAPP_ERR_OWN_NAME_LENGTH, SYSERR_HERE(), static_cast<uint32_t>(std::strlen(text)), 0);
        outcome = 0;
    } else {
        g.own.loaded = 1;
        g.own.set = 1;
        std::memset(g.own.text, 0, sizeof g.own.text);
        std::memcpy(g.own.text, text, std::strlen(text));
        const uint16_t net = NetEntry();
        if (net > 3) {
            SYSERR_Report(TRKAPP_ERR_OWN_NAME_WRITE_ENTRY, SYSERR_HERE(), net, 0);
        } else {
            uint8_t item[TRKAPP_OWN_NAME_ITEM_SIZE] = {};
            item[0] = 1;
            std::memcpy(item + 1, g.own.text, TRKAPP_OWN_NAME_CHARS);
            WriteItem(TRKAPP_ITEM_OWN_NAME0 + net, item, sizeof item);
        }
    }
    TRKAPP_SendIdentityReport(outcome, 1);
}

// ---- group lookups

void TRKAPP_SetListGroup(uint8_t group) { g.group = group; }

bool TRKAPP_HasGroupRange(void) {
    uint16_t first = 0;
    uint16_t end = 0;
    return GroupRange(0x017F03, &first, &end);
}

bool TRKAPP_FindGroupByName(const char* text, uint16_t* entry) {
    const size_t n = std::strlen(text);
    if (n >= TRKAPP_OWN_NAME_CHARS) return false;
    uint16_t first = 0;
    uint16_t end = 0;
    if (!GroupRange(0x017F03, &first, &end)) return false;
    char name[TRKAPP_OWN_NAME_CHARS + 1];
    for (uint16_t e = first; e < end; ++e) {
        Text(0x017F01, e, name, sizeof name);
        if (std::strcmp(name, text) == 0) {
            *entry = e;
            return true;
        }
    }
    return false;
}

bool TRKAPP_FindGroupIndex(uint32_t id, uint16_t* entry) {
    uint16_t first = 0;
    uint16_t end = 0;
    if (!GroupRange(0x017F03, &first, &end)) return false;
    for (uint16_t e = first; e < end; ++e) {
        if (Read8(0x017F00, e) == static_cast<uint8_t>(id)) {
            *entry = e;
            return true;
        }
    }
    return false;
}

uint32_t TRKAPP_GetNameById(uint32_t id, char* buf, uint32_t size) {
    if (buf == nullptr || size == 0) return 0;
    buf[0] = '\0';
    if (g_nameOverride.given) {
        uint32_t k = 0;
        while (k + 1 < size && g_nameOverride.name[k] != '\0') {
            buf[k] = g_nameOverride.name[k];
            ++k;
        }
        buf[k] = '\0';
        return k;
    }
    uint16_t e = 0;
    if (!TRKAPP_FindGroupIndex(id, &e)) return 0;
    return Text(0x017F01, e, buf, size);
}

void TRKAPP_SetNameByIdForTest(const char* name) {
    g_nameOverride.given = name != nullptr;
    g_nameOverride.name[0] = '\0';
    if (name == nullptr) return;
    uint32_t k = 0;
    while (k + 1 < sizeof g_nameOverride.name && name[k] != '\0') {
        g_nameOverride.name[k] = name[k];
        ++k;
    }
    g_nameOverride.name[k] = '\0';
}

bool TRKAPP_GetGroupLink(uint32_t id, char* buf, uint32_t size, uint16_t* link) {
    if (buf != nullptr && size > 0) buf[0] = '\0';
    uint16_t e = 0;
    if (!TRKAPP_FindGroupIndex(id, &e)) return false;
    const uint16_t l = Read16(0x017F02, e);
    if (l == 0) return false;
    if (link != nullptr) *link = l;
    if (buf != nullptr && size >= 2) {
        // This board shows linked names; its number width is 0, which would
        // leave a formatted id empty.
        LinkedText(l, buf, size);
    }
    return true;
}

bool TRKAPP_GetFirstGroupId(uint16_t* out) {
    uint16_t first = 0;
    uint16_t end = 0;
    if (!GroupRange(0x016A04, &first, &end)) return false;
    const uint16_t link = Read16(0x016A01, first);
    const uint16_t entry = Read16(0x014904, link);
    *out = Read16(0x017F00, entry);
    return true;
}

void TRKAPP_ReadChannelText(uint32_t id, char* buf, uint32_t size) {
    if (buf != nullptr && size > 0) buf[0] = '\0';
    uint16_t first = 0;
    uint16_t end = 0;
    if (!GroupRange(0x018802, &first, &end)) return;
    for (uint16_t e = first; e < end; ++e) {
        if (Read16(0x018800, e) == id) {
            const uint16_t link = Read16(0x018801, e);
            if (link != 0) LinkedText(link, buf, size);
            return;
        }
    }
}

// ---- persistent state blocks and small settings
// The blocks' validity rule (paired flag bytes agree, count at most 7)
// names no byte positions; a block read back is kept as stored rather than
// cleared on a guess.

void TRKAPP_WriteBlock107(const uint8_t* block) { WriteItem(TRKAPP_ITEM_BLOCK107, block, TRKAPP_BLOCK107_SIZE); }
void TRKAPP_ClearBlock107(void) {
    static const uint8_t kZero[TRKAPP_BLOCK107_SIZE] = {};
    TRKAPP_WriteBlock107(kZero);
}
void TRKAPP_ReadBlock107(uint8_t* block) { ReadItem(TRKAPP_ITEM_BLOCK107, block, TRKAPP_BLOCK107_SIZE); }
void TRKAPP_WriteBlock109(const uint8_t* block) { WriteItem(TRKAPP_ITEM_BLOCK109, block, TRKAPP_BLOCK109_SIZE); }
void TRKAPP_ClearBlock109(void) {
    static const uint8_t kZero[TRKAPP_BLOCK109_SIZE] = {};
    TRKAPP_WriteBlock109(kZero);
}
void TRKAPP_ReadBlock109(uint8_t* block) { ReadItem(TRKAPP_ITEM_BLOCK109, block, TRKAPP_BLOCK109_SIZE); }

uint16_t TRKAPP_GetPreferredGroup(void) {
    uint8_t item[2] = {};
    if (NV_ReadItem(TRKAPP_ITEM_PREFERRED_GROUP, item, sizeof item)) return be::Get16(item);
    uint16_t id = 0;
    if (TRKAPP_GetFirstGroupId(&id)) return id;
    return 0;
}

uint8_t TRKAPP_GetSetting108(void) {
    uint8_t v = 0;
    if (!NV_ReadItem(TRKAPP_ITEM_SETTING108, &v, 1)) return 0;
    return v;
}
void TRKAPP_SetSetting108(uint8_t value) { WriteItem(TRKAPP_ITEM_SETTING108, &value, 1); }

void TRKAPP_ConfigAccessResetForTest(void) { g = State{}; }

void TRKAPP_SetDialTextSlotForTest(uint32_t index, const char* text) {
    if (g.dialLoaded == 0) TRKAPP_LoadDialTexts();
    char* slot = g.dial[DialSlot(index)];
    std::memset(slot, 0, TRKAPP_DIAL_TEXT_BYTES);
    if (text != nullptr) std::strncpy(slot, text, TRKAPP_DIAL_TEXT_BYTES - 1);
}

}  // extern "C"
