// Codeplug selection tables of database 1 and the 72-byte record cache.
#include "storage/db_codeplug.h"

#include <cstring>

#include "storage/db_image.h"
#include "system/syserr.h"

namespace {

// Parameters (database 1).
constexpr DB_ParamId kInUse = 0x019404;
// Table 0x019C is list A, 0x01AA is list B, and each 0x01AB entry pairs one A entry (kPA) with one
// B entry (kPB) under a selector key.
constexpr DB_ParamId kAText = 0x019C00, kAKey = 0x019C01, kAFlag2 = 0x019C02, kAFlag3 = 0x019C03,
                     kAFlag4 = 0x019C04;
constexpr DB_ParamId kText = 0x014900;
constexpr DB_ParamId kBText = 0x01AA00, kBKey = 0x01AA01, kBFlag2 = 0x01AA02, kBFlag3 = 0x01AA03,
                     kBFlag4 = 0x01AA04, kBFlag7 = 0x01AA07;
constexpr DB_ParamId kPKey = 0x01AB00, kPB = 0x01AB01, kPA = 0x01AB02, kPKind = 0x01AB03, kPLink = 0x01AB04,
                     kPText = 0x01AB05, kPHasText = 0x01AB06, kPFlag = 0x01AB09;
constexpr DB_ParamId kKind2Text = 0x01AC00;
constexpr DB_ParamId kValue0 = 0x01AD00, kValue1 = 0x01AD01, kGroupFirst = 0x01AD02, kGroupCount = 0x01AD03;
constexpr DB_ParamId kMember = 0x01AE00;
constexpr DB_ParamId kDefaultKey1 = 0x01A600, kDefaultB1 = 0x01731F, kUseCallerB1 = 0x01731E,
                     kDefaultMode1 = 0x017320;
constexpr DB_ParamId kDefaultKey2 = 0x017D0C, kDefaultB2 = 0x017D1F, kDefaultMode2 = 0x017D20;

constexpr DB_ParamId Table(DB_ParamId id) { return id | DB_FIELD_TABLE; }

constexpr uint32_t kAFirst = 2;  // entries 0 and 1 of list A are never in a range
constexpr uint32_t kBFirst = 1;  // entry 0 of list B is never in a range

// [first, end) of one list.
struct Range {
    uint16_t first;
    uint16_t end;

    bool Empty() const { return first >= end; }
    // The end is exclusive: [2, 6) holds 2 to 5, and Last() gives 5.
    bool Holds(uint32_t i) const { return i >= first && i < end; }
    // An empty range answers 0 here and in Last(). Lists A and B start at 2 and 1, so for them 0
    // cannot be mistaken for a real entry.
    uint16_t First() const { return Empty() ? 0 : first; }
    uint16_t Last() const { return Empty() ? 0 : static_cast<uint16_t>(end - 1); }
};

// State of the current selector: its slice of each table, the selected entries, and the stored
// pair list. DB_LoadCodeplugRanges rebuilds it, and the checks and searches below trust its ranges
// instead of comparing keys again.
struct Ranges {
    uint8_t selector;
    Range a;
    Range b;
    Range pairings;
    uint16_t selected_a;
    uint16_t selected_b;
    // More than one entry of the range passes the flag check. Pairings play no part in this count.
    bool several_a;
    bool several_b;
    bool changed_a;
    bool changed_b;
    // Set last by a load, so DB_IsValidPair refuses pairs while the ranges are incomplete.
    bool ready;
    // A load sets this to 0, so a pair list has to be stored after the load it belongs to.
    uint8_t pair_count;
    uint16_t pair_a[DB_PAIR_LIST_MAX];
    uint16_t pair_b[DB_PAIR_LIST_MAX];
};

// The record last built, the pair it belongs to and the change sequence of
// the database-1 version it was read from.
struct RecordCache {
    bool valid;
    uint32_t sequence;
    uint16_t a;
    uint16_t b;
    DB_CodeplugRecord72 record;
};

const DB_CodeplugServices* g_services = nullptr;
Ranges g_r{};
RecordCache g_cache{};
uint32_t g_cache_hits = 0;

// The stored scan zone list: zone numbers and zone indices.
struct ScanStore {
    uint8_t flag;
    uint8_t count;
    uint16_t numbers[DB_PAIR_LIST_MAX];
    uint16_t zones[DB_PAIR_LIST_MAX];
};
// Kept apart from g_r, so loading another selector leaves the scan list in place; only a reset or
// a new list replaces it.
ScanStore g_scan{};

[[noreturn]] void Stop(uint32_t info) { SYSERR_Fatal(0, info, SYSERR_CALLER()); }

void Need1() {
    if (!DB_IsLoaded(1)) Stop(0);
}

// Element 0 of a database-1 parameter.
uint32_t Read(DB_ParamId id, uint32_t entry) { return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0); }
uint16_t Read16(DB_ParamId id, uint32_t entry) { return static_cast<uint16_t>(Read(id, entry)); }
uint32_t Bit(DB_ParamId id, uint32_t entry) { return Read(id, entry) != 0 ? 1u : 0u; }

uint16_t Count(DB_ParamId id) { return DB_GetEntryCount(nullptr, Table(id)); }

// At most size - 1 bytes of a text field, terminated; the byte count.
uint32_t ReadText(DB_ParamId id, uint32_t entry, char* buffer, uint32_t size) {
    if (size == 0) return 0;
    const uint32_t n = DB_ReadBytes(nullptr, id, entry, size - 1, 0, reinterpret_cast<uint8_t*>(buffer), 0);
    buffer[n] = '\0';
    return n;
}

void Empty(char* buffer, uint32_t size) {
    if (size != 0) buffer[0] = '\0';
}

uint32_t ModeClass() {
    // Without an installed service the mode class is 1.
    return g_services != nullptr && g_services->radio_mode_class != nullptr ? g_services->radio_mode_class() : 1;
}

void PublishListARange(uint16_t first, uint16_t last) {
    if (g_services != nullptr && g_services->set_list_a_range != nullptr) g_services->set_list_a_range(first, last);
}

// Kinds that may be chosen as a selection. Kinds 3, 4 and 6 are left out: their records carry only
// references to other entries or a plain link value, besides the optional text.
bool SelectableKind(uint8_t kind) { return kind == 1 || kind == 2 || kind == 5 || kind == 7; }

// A list's range: [start, entry count) narrowed to the selector; an entry
// count below start or no entry with the selector is a broken configuration.
Range LoadRange(DB_ParamId key, uint32_t start) {
    const uint16_t count = Count(key);
    if (count < start) Stop(key);
    uint16_t first = static_cast<uint16_t>(start);
    uint16_t end = count;
    // Uses g_r.selector, so the selector must be stored before any range is loaded.
    if (!DB_FindKeyRange(nullptr, key, g_r.selector, &first, &end)) Stop(key);
    return Range{first, end};
}

// The first entry of the range passing check (the range start when none)
// and whether a second one passes.
uint16_t FirstPassing(const Range& r, bool (*check)(uint32_t), bool* several) {
    uint32_t found = 0;
    uint16_t first = r.first;
    // The second hit already settles both results, so the scan ends there.
    for (uint32_t i = r.first; i < r.end && found < 2; ++i) {
        if (!check(i)) continue;
        if (found++ == 0) first = static_cast<uint16_t>(i);
    }
    *several = found > 1;
    return first;
}

// Builds the record of pairing p (null: none) into out.
void BuildRecord(uint16_t p, DB_CodeplugRecord72* out) {
    // Fields that a kind does not use stay 0, and a missing pairing leaves kind 0. The cache
    // relies on that to remember that a pair has no pairing.
    std::memset(out, 0, sizeof *out);
    if (p == DB_PAIRING_NONE) return;
    const uint32_t kind = Read(kPKind, p);
    // Kind 0 must not reach the record, where it means "no pairing"; such an entry is a fatal stop
    // with the kind as its info.
    if (kind < 1 || kind > 7) Stop(kind);
    out->kind = static_cast<uint8_t>(kind);
    out->has_text = static_cast<uint8_t>(Bit(kPHasText, p));
    if (out->has_text != 0) ReadText(kText, Read16(kPText, p), out->text, DB_RECORD72_TEXT);
    // What the link points to depends on the kind: an entry of 0x01AD for 1 and 5, of 0x01AC for
    // 2, another pairing for 3, and for 4 and 6 it is passed on as a number.
    const uint16_t link = Read16(kPLink, p);
    switch (kind) {
        case 1:
        case 5:
            out->mode_class = ModeClass();
            out->value0 = Read16(kValue0, link);
            out->value1 = Read16(kValue1, link);
            out->flag = static_cast<uint8_t>(Bit(kPFlag, p));
            break;
        case 2:
            ReadText(kKind2Text, link, out->linked_text, DB_RECORD72_LINKED_TEXT);
            break;
        case 3:
            // Kind 3 refers to another pairing, so the key, A and B are read from the linked
            // entry, not from p. Its B index goes into last.
            out->key = static_cast<uint8_t>(Read(kPKey, link));
            out->a_index = Read16(kPA, link);
            out->last = Read16(kPB, link);
            break;
        case 4:
        case 6:
            out->last = link;
            break;
        default:
            // Kind 7 has nothing beyond the kind and the optional text.
            break;
    }
}

// Gives 0 for a pair without a pairing, which SelectableKind rejects.
uint8_t RecordKind(uint32_t a, uint32_t b) {
    DB_CodeplugRecord72 r;
    DB_GetCodeplugRecord72(a, b, &r);
    return r.kind;
}

// Scans the pairing range for pairings whose `own` index equals value and
// whose `other` index passes check; see DB_FindPairedB.
bool FindPaired(DB_ParamId own, DB_ParamId other, bool (*check)(uint32_t), uint32_t value, uint32_t count,
                uint16_t* out) {
    uint32_t hits = 0;
    for (uint32_t p = g_r.pairings.first; p < g_r.pairings.end && hits < count; ++p) {
        if (Read(own, p) != value) continue;
        const uint16_t o = Read16(other, p);
        // Kind 0 is skipped here before a record is built, as building one would be a fatal stop.
        if (!check(o) || Read(kPKind, p) == 0) continue;
        *out = o;
        ++hits;
    }
    return hits != 0;
}

uint32_t Distance(uint32_t x, uint32_t y) { return x > y ? x - y : y - x; }

// The default selection of DB_DefaultSelection1/2 once the configuration
// entry and its default B are known.
bool DefaultRoute(uint32_t a, const uint16_t* candidates, uint32_t count, uint32_t default_b, uint32_t mode,
                  DB_PairingRoute* out) {
    uint32_t use_a = a;
    if (mode == 1) {
        for (uint32_t k = 0; k < count; ++k) {
            if (DB_GetPairingRoute(candidates[k], default_b, out)) {
                use_a = candidates[k];
                break;
            }
        }
    }
    // After a candidate matched, this repeats the same lookup and is answered from the record
    // cache.
    if (DB_GetPairingRoute(use_a, default_b, out)) return true;
    // The A entry stays fixed here; the other candidates are not tried with other B entries.
    for (uint32_t b = g_r.b.first; b < g_r.b.end; ++b) {
        if (DB_GetPairingRoute(use_a, b, out)) return true;
    }
    return false;
}

// The first entry of key's table whose key equals the selector, or -1.
int32_t FindSelectorEntry(DB_ParamId key) {
    const uint16_t count = Count(key);
    for (uint32_t e = 0; e < count; ++e) {
        if (Read(key, e) == g_r.selector) return static_cast<int32_t>(e);
    }
    return -1;
}

}  // namespace

extern "C" {

// Keeps the pointer itself, so the table must stay alive as long as it is installed. A null
// pointer brings back the defaults.
void DB_SetCodeplugServices(const DB_CodeplugServices* services) { g_services = services; }

// Leaves the installed services alone. Afterwards the ranges are empty and not ready, so a load
// must come before pairs can be found.
void DB_ResetCodeplug(void) {
    g_r = Ranges{};
    g_cache = RecordCache{};
    g_cache_hits = 0;
    g_scan = ScanStore{};
}

// ---------------------------------------------------------------- ranges and selection

void DB_LoadCodeplugRanges(uint32_t selector) {
    // Cleared before anything that can stop, so an interrupted load is not taken for a usable one.
    g_r.ready = false;
    g_r.pair_count = 0;
    g_r.selector = static_cast<uint8_t>(selector);
    // The cached record was found through the previous ranges.
    g_cache.valid = false;
    Need1();
    g_r.a = g_r.b = g_r.pairings = Range{0, 0};
    g_r.selected_a = g_r.selected_b = 0;
    g_r.several_a = g_r.several_b = false;
    g_r.changed_a = g_r.changed_b = false;
    // With the tables not in use the load still succeeds: the ranges stay empty and ready is set,
    // so pair checks answer false without reporting an error.
    if (Read(kInUse, 0) == 0) {
        g_r.ready = true;
        PublishListARange(DB_LIST_RANGE_NONE, DB_LIST_RANGE_NONE);
        return;
    }
    g_r.a = LoadRange(kAKey, kAFirst);
    g_r.b = LoadRange(kBKey, kBFirst);
    g_r.pairings = LoadRange(kPKey, 0);
    // The checks passed here test g_r.a and g_r.b, so both ranges must be in place before this
    // step.
    g_r.selected_b = FirstPassing(g_r.b, DB_CheckEntry01AA, &g_r.several_b);
    g_r.selected_a = FirstPassing(g_r.a, DB_CheckEntry019C, &g_r.several_a);

    // Both marks are up during the search, so DB_SelectableA and DB_SelectableB answer false until
    // the selection is final.
    g_r.changed_a = g_r.changed_b = true;
    bool found = false;
    // Looks for the first pair, by A and then by B, whose entries pass their checks and whose
    // pairing has a selectable kind. For passing A entries 2 and 3 and B entries 1 and 2 the order
    // is (2,1), (2,2), (3,1), (3,2). When no pair fits, the two first passing entries stay
    // selected, even if they have no pairing.
    for (uint32_t a = g_r.selected_a; a < g_r.a.end && !found; ++a) {
        if (!DB_CheckEntry019C(a)) continue;
        for (uint32_t b = g_r.selected_b; b < g_r.b.end; ++b) {
            if (DB_CheckEntry01AA(b) && SelectableKind(RecordKind(a, b))) {
                g_r.selected_a = static_cast<uint16_t>(a);
                g_r.selected_b = static_cast<uint16_t>(b);
                found = true;
                break;
            }
        }
    }
    g_r.changed_a = g_r.changed_b = false;
    g_r.ready = true;
    PublishListARange(g_r.a.First(), g_r.a.Last());
}

// Stricter than the ready flag: when the tables are not in use the load is complete, yet this
// answers false because the ranges are empty.
bool DB_RangesReady(void) { return g_r.ready && !g_r.a.Empty() && !g_r.b.Empty(); }
uint16_t DB_RangeAFirst(void) { return g_r.a.First(); }
uint16_t DB_RangeALast(void) { return g_r.a.Last(); }
uint16_t DB_RangeBFirst(void) { return g_r.b.First(); }
uint16_t DB_RangeBLast(void) { return g_r.b.Last(); }
// Counts entries whatever their flags, unlike DB_SeveralValidA: [2, 4) gives true as 4 >= 2 + 2,
// while [2, 3) gives false.
bool DB_RangeAHasSeveral(void) { return g_r.a.end >= g_r.a.first + 2u; }

uint8_t DB_GetFlagCode019C(uint32_t index) {
    if (index < kAFirst || !g_r.a.Holds(index)) return 0;
    // Bit 0 is field 2, bit 1 is field 4 and bit 2 is field 3, so an entry with only field 3 set
    // gives 4.
    return static_cast<uint8_t>(Bit(kAFlag2, index) | Bit(kAFlag4, index) << 1 | Bit(kAFlag3, index) << 2);
}

bool DB_CheckEntry019C(uint32_t index) {
    // The range is tested here as well, because the flag code of an entry outside it is 0 and
    // would look like an entry with no flags.
    return index >= kAFirst && g_r.a.Holds(index) && (DB_GetFlagCode019C(index) & 1) == 0;
}

uint8_t DB_GetFlagCode01AA(uint32_t index) {
    if (index < kBFirst || !g_r.b.Holds(index)) return 0;
    // Bit 0 is field 2, bit 1 is field 7, bit 2 is field 3 and bit 4 is field 4; bit 3 stays 0.
    // With fields 3 and 4 set the code is 4 + 16 = 20.
    return static_cast<uint8_t>(Bit(kBFlag2, index) | Bit(kBFlag7, index) << 1 | Bit(kBFlag3, index) << 2 |
                                Bit(kBFlag4, index) << 4);
}

bool DB_CheckEntry01AA(uint32_t index) {
    return index >= kBFirst && g_r.b.Holds(index) && (DB_GetFlagCode01AA(index) & 1) == 0;
}

// Tests bit 1, which comes from field 7, and ignores bit 0, so an entry may pass here and fail
// DB_CheckEntry01AA.
bool DB_CheckEntry01AAFlag1(uint32_t index) {
    return index >= kBFirst && g_r.b.Holds(index) && (DB_GetFlagCode01AA(index) & 2) == 0;
}

uint16_t DB_SelectedA(void) { return g_r.selected_a; }
uint16_t DB_SelectedB(void) { return g_r.selected_b; }
bool DB_SeveralValidA(void) { return g_r.several_a; }
// A choice needs at least two passing entries and no change mark on the list.
bool DB_SelectableA(void) { return g_r.several_a && !g_r.changed_a; }
bool DB_SelectableB(void) { return g_r.several_b && !g_r.changed_b; }

// Can only raise the mark; a flag of 0 changes nothing. DB_SetChangedFlags(0) or a new load clears
// it.
void DB_MarkChangedA(uint32_t flag) {
    if (flag != 0) g_r.changed_a = true;
}

void DB_MarkChangedB(uint32_t flag) {
    if (flag != 0) g_r.changed_b = true;
}

void DB_SetChangedFlags(uint32_t value) { g_r.changed_a = g_r.changed_b = value != 0; }

// ---------------------------------------------------------------- pairings and records

uint16_t DB_FindPairing(uint32_t a, uint32_t b) {
    if (a < kAFirst || !g_r.a.Holds(a) || !g_r.b.Holds(b) || b < kBFirst) return DB_PAIRING_NONE;
    // Starts from the selector's pairings and narrows them twice, first to B and then to A within
    // what is left. The bounds are local copies, so the shared range is not altered.
    uint16_t first = g_r.pairings.first;
    uint16_t end = g_r.pairings.end;
    if (!DB_FindKeyRange(nullptr, kPB, b, &first, &end)) return DB_PAIRING_NONE;
    if (!DB_FindKeyRange(nullptr, kPA, a, &first, &end)) return DB_PAIRING_NONE;
    return first;
}

// Returns whether the pair has a pairing and copies its record out. The last pair asked for is
// cached, also when it has no pairing. A null record asks only for existence and neither reads the
// record fields nor fills the cache.
bool DB_GetCodeplugRecord72(uint32_t a, uint32_t b, DB_CodeplugRecord72* record) {
    uint32_t sequence = 0;
    const bool loaded = DB_LoadedSequence(1, &sequence);
    // The sequence must match too, so a record read from an earlier database version is not
    // returned after a reload.
    if (g_cache.valid && loaded && g_cache.sequence == sequence && g_cache.a == a && g_cache.b == b) {
        ++g_cache_hits;
        if (record != nullptr) *record = g_cache.record;
        // A built record has kind 1 to 7, so kind 0 in the cache means the pair had no pairing.
        return g_cache.record.kind != 0;
    }
    Need1();
    const uint16_t p = DB_FindPairing(a, b);
    if (record == nullptr) return p != DB_PAIRING_NONE;
    // The cache is invalid while the record is being built: a fatal stop
    // half way leaves nothing behind.
    g_cache.valid = false;
    g_cache.sequence = sequence;
    g_cache.a = static_cast<uint16_t>(a);
    g_cache.b = static_cast<uint16_t>(b);
    BuildRecord(p, &g_cache.record);
    g_cache.valid = true;
    *record = g_cache.record;
    return p != DB_PAIRING_NONE;
}

// Gives an all-zero summary unless the pairing is of kind 1 or 5, the kinds that carry a mode
// class and two values.
DB_PairingSummary DB_GetPairingSummary(uint32_t a, uint32_t b) {
    DB_PairingSummary s{};
    // Checked here so that a database that is not loaded gives an error report and zeros, not the
    // fatal stop of the record lookup.
    if (a < kAFirst || !DB_IsLoaded(1)) {
        SYSERR_Report(DB_ERR_PAIRING_SUMMARY, SYSERR_CALLER(), a, b);
        return s;
    }
    DB_CodeplugRecord72 r;
    if (!DB_GetCodeplugRecord72(a, b, &r) || (r.kind != 1 && r.kind != 5)) return s;
    s.mode_class = r.mode_class;
    s.value0 = r.value0;
    s.value1 = r.value1;
    s.is_kind1 = r.kind == 1 ? 1 : 0;
    s.flag = r.flag;
    return s;
}

// Succeeds only for a kind 1 or 5 pairing with a nonzero value1, and only when B does not have
// field 3 set. The result is written only on success, so a failed try leaves the caller's route as
// it was.
bool DB_GetPairingRoute(uint32_t a, uint32_t b, DB_PairingRoute* out) {
    if ((DB_GetFlagCode01AA(b) & 4) != 0) return false;
    DB_CodeplugRecord72 r;
    if (!DB_GetCodeplugRecord72(a, b, &r) || (r.kind != 1 && r.kind != 5) || r.value1 == 0) return false;
    *out = DB_PairingRoute{};
    out->mode_class = r.mode_class;
    out->value0 = r.value0;
    out->value1 = r.value1;
    out->is_kind5 = r.kind == 5 ? 1 : 0;
    out->a = static_cast<uint16_t>(a);
    out->b = static_cast<uint16_t>(b);
    return true;
}

uint32_t DB_ReadText019C00(uint32_t a, char* buffer, uint32_t size) {
    Empty(buffer, size);
    // Checked against the whole table, not the selector's range, so entries of other selectors can
    // be read too. Entry 0 and link 0 mean no text.
    if (a == 0 || a >= Count(kAText)) return 0;
    const uint16_t link = Read16(kAText, a);
    return link == 0 ? 0 : ReadText(kText, link, buffer, size);
}

uint32_t DB_ReadText01AA(uint32_t a, uint32_t b, char* buffer, uint32_t size) {
    Empty(buffer, size);
    // Size 0 must end here, since size - 1 below would wrap to a huge length.
    if (b < kBFirst || !g_r.b.Holds(b) || size == 0) return 0;
    DB_CodeplugRecord72 r;
    // A text of the pairing replaces the B entry's own text, even if it is empty. With a size of 8
    // at most 7 bytes are copied, then the terminator.
    if (DB_GetCodeplugRecord72(a, b, &r) && r.has_text != 0) {
        const size_t n = strnlen(r.text, DB_RECORD72_TEXT - 1);
        const size_t m = n < size - 1 ? n : size - 1;
        std::memcpy(buffer, r.text, m);
        buffer[m] = '\0';
        return static_cast<uint32_t>(m);
    }
    const uint16_t link = Read16(kBText, b);
    return link == 0 ? 0 : ReadText(kText, link, buffer, size);
}

// ---------------------------------------------------------------- validity and searches

bool DB_IsValidPair(uint32_t a, uint32_t b, uint32_t kind_check, uint32_t flag_check) {
    if (!g_r.ready) {
        SYSERR_Report(DB_ERR_RANGES_NOT_READY, SYSERR_CALLER(), a, b);
        return false;
    }
    if (a < kAFirst || !g_r.a.Holds(a) || b < kBFirst || !g_r.b.Holds(b)) return false;
    if (flag_check != 0 && (!DB_CheckEntry019C(a) || !DB_CheckEntry01AA(b))) return false;
    if (kind_check == 0) return DB_GetCodeplugRecord72(a, b, nullptr);
    DB_CodeplugRecord72 r;
    return DB_GetCodeplugRecord72(a, b, &r) && SelectableKind(r.kind);
}

bool DB_IsValidCheckedPair(uint32_t a, uint32_t b, uint32_t kind_check) {
    return DB_IsValidPair(a, b, kind_check, 1);
}

// Searches upward from start to the end of the range, then downward to its beginning. For the
// range [2, 6) and start 4 it tries 4, 5, then 4, 3, 2. If nothing fits it returns start, so the
// result alone does not prove a valid pair.
uint16_t DB_NextValidA(uint32_t start, uint32_t b, uint32_t kind_check) {
    const Range& r = g_r.a;
    if (r.Empty()) return static_cast<uint16_t>(start);
    for (uint32_t a = start; a < r.end; ++a) {
        if (DB_IsValidCheckedPair(a, b, kind_check)) return static_cast<uint16_t>(a);
    }
    // A start beyond the range is pulled back to the last entry. The signed counter lets the loop
    // end below the first entry without wrapping.
    for (int32_t a = static_cast<int32_t>(start < r.end ? start : r.end - 1u); a >= r.first; --a) {
        if (DB_IsValidCheckedPair(static_cast<uint32_t>(a), b, kind_check)) return static_cast<uint16_t>(a);
    }
    return static_cast<uint16_t>(start);
}

// Searches outward from b and returns b unchanged when nothing fits. For the range [1, 5) and b =
// 3 it tries 3, 4, 2 and 1; 5 lies outside the range and is skipped.
uint16_t DB_NearestValidB(uint32_t a, uint32_t b, uint32_t kind_check) {
    const Range& r = g_r.b;
    if (r.Empty()) return static_cast<uint16_t>(b);
    // Upper candidate first at each distance, so the upper one wins a tie.
    const uint32_t reach = Distance(b, r.first) > Distance(b, r.end) ? Distance(b, r.first) : Distance(b, r.end);
    for (uint32_t d = 0; d <= reach; ++d) {
        const uint32_t up = b + d;
        if (r.Holds(up) && DB_IsValidCheckedPair(a, up, kind_check)) return static_cast<uint16_t>(up);
        // b >= d keeps the subtraction from wrapping below 0, and d != 0 avoids testing b twice.
        if (d != 0 && b >= d && r.Holds(b - d) && DB_IsValidCheckedPair(a, b - d, kind_check)) {
            return static_cast<uint16_t>(b - d);
        }
    }
    return static_cast<uint16_t>(b);
}

bool DB_FindPairedB(uint32_t a, uint32_t count, uint16_t* out) {
    return FindPaired(kPA, kPB, DB_CheckEntry01AA, a, count, out);
}

bool DB_FindPairedA(uint32_t b, uint32_t count, uint16_t* out) {
    return FindPaired(kPB, kPA, DB_CheckEntry019C, b, count, out);
}

// Finds the 0x01AD group with value1 = b and value0 = a, then picks among its member pairings the
// one closest to entry A = d and entry B = e. The entry flags are not tested. The outputs are
// written only when a member fits.
bool DB_FindNearestPairing(uint32_t a, uint32_t b, uint32_t kind1, uint32_t d, uint32_t e, uint16_t* out_a,
                           uint16_t* out_b) {
    Need1();
    uint16_t first = 0;
    uint16_t end = Count(kValue0);
    if (!DB_FindKeyRange(nullptr, kValue1, b, &first, &end)) return false;
    if (!DB_FindKeyRange(nullptr, kValue0, a, &first, &end)) return false;
    const uint16_t group = first;
    const uint32_t member0 = Read16(kGroupFirst, group);
    const uint32_t members = Read16(kGroupCount, group);
    const uint32_t want_kind = kind1 != 0 ? 1 : 5;
    bool found = false;
    uint32_t best = 0;
    for (uint32_t m = member0; m < member0 + members; ++m) {
        const uint16_t p = Read16(kMember, m);
        // A group can list pairings outside the current selector's range; those are passed over,
        // as are those of the other kind.
        if (!g_r.pairings.Holds(p) || Read(kPKind, p) != want_kind) continue;
        const uint16_t pa = Read16(kPA, p);
        const uint16_t pb = Read16(kPB, p);
        // The first member with exactly the wanted A wins at once, whatever its B.
        if (pa == d) {
            *out_a = pa;
            *out_b = pb;
            return true;
        }
        const uint32_t db = Distance(pb, e);
        const uint32_t da = Distance(pa, d);
        // The smaller of the two distances counts, and on a tie the earlier member stays. With d =
        // 4 and e = 10, the pair (5, 30) has distance 1 and a later (9, 11), also 1, does not
        // replace it.
        const uint32_t dist = db < da ? db : da;
        if (!found || dist < best) {
            found = true;
            best = dist;
            *out_a = pa;
            *out_b = pb;
        }
    }
    return found;
}

// Uses the default entry whose key equals the current selector; without one there is no default
// selection.
bool DB_DefaultSelection1(uint32_t a, const uint16_t* candidates, uint32_t count, uint32_t b, DB_PairingRoute* out) {
    Need1();
    const int32_t e = FindSelectorEntry(kDefaultKey1);
    if (e < 0) return false;
    uint32_t default_b = Read(kDefaultB1, static_cast<uint32_t>(e));
    // A default B of 0 means none is set. The caller's B then takes its place, but only if the
    // entry allows it.
    if (default_b == 0) {
        if (Read(kUseCallerB1, static_cast<uint32_t>(e)) == 0) return false;
        default_b = b;
    }
    return DefaultRoute(a, candidates, count, default_b, Read(kDefaultMode1, static_cast<uint32_t>(e)), out);
}

bool DB_DefaultSelection2(uint32_t a, const uint16_t* candidates, uint32_t count, DB_PairingRoute* out) {
    Need1();
    const int32_t e = FindSelectorEntry(kDefaultKey2);
    if (e < 0) return false;
    const uint32_t default_b = Read(kDefaultB2, static_cast<uint32_t>(e));
    // Unlike DB_DefaultSelection1, there is no caller's B to fall back on.
    if (default_b == 0) return false;
    return DefaultRoute(a, candidates, count, default_b, Read(kDefaultMode2, static_cast<uint32_t>(e)), out);
}

// ---------------------------------------------------------------- stored pair list

void DB_SetPairList(uint32_t count, const uint16_t* list_a, const uint16_t* list_b) {
    // Pairs beyond DB_PAIR_LIST_MAX are dropped. They are stored unchecked and tested at lookup.
    const uint32_t n = count < DB_PAIR_LIST_MAX ? count : DB_PAIR_LIST_MAX;
    for (uint32_t k = 0; k < n; ++k) {
        g_r.pair_a[k] = list_a[k];
        g_r.pair_b[k] = list_b[k];
    }
    g_r.pair_count = static_cast<uint8_t>(n);
}

bool DB_LookupPairList(uint32_t b, uint32_t flag_check, uint16_t* out) {
    for (uint32_t k = 0; k < g_r.pair_count; ++k) {
        // The first stored pair with this B that is still valid and of a selectable kind wins; the
        // A entry of an invalid one is passed over.
        if (g_r.pair_b[k] == b && DB_IsValidPair(g_r.pair_a[k], b, 1, flag_check)) {
            *out = g_r.pair_a[k];
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- stored scan zone list

void DB_StoreScanEntries(uint32_t flag, uint32_t count, const uint16_t* numbers, const uint16_t* zones) {
    const uint32_t n = count < DB_PAIR_LIST_MAX ? count : DB_PAIR_LIST_MAX;
    // Clears the old list first, so a shorter list leaves no old entries behind. A null array is
    // stored as zeros.
    g_scan = ScanStore{};
    g_scan.flag = static_cast<uint8_t>(flag);
    for (uint32_t k = 0; k < n; ++k) {
        g_scan.numbers[k] = numbers != nullptr ? numbers[k] : 0;
        g_scan.zones[k] = zones != nullptr ? zones[k] : 0;
    }
    g_scan.count = static_cast<uint8_t>(n);
}

bool DB_FindScanZoneOfChannel(uint32_t channel, uint32_t flag, uint16_t* zone) {
    // Without ranges no pair can be tested; the zone test would report 749
    // for every stored zone.
    if (!g_r.ready) return false;
    for (uint32_t k = 0; k < g_scan.count; ++k) {
        if (DB_ZoneHoldsChannel(g_scan.zones[k], channel, flag)) {
            if (zone != nullptr) *zone = g_scan.zones[k];
            return true;
        }
    }
    return false;
}

uint32_t DB_GetScanEntries(uint16_t* numbers, uint16_t* zones, uint32_t max) {
    // The result is the number copied, at most max, not the number stored. Either array may be
    // null to skip it.
    const uint32_t n = g_scan.count < max ? g_scan.count : max;
    for (uint32_t k = 0; k < n; ++k) {
        if (numbers != nullptr) numbers[k] = g_scan.numbers[k];
        if (zones != nullptr) zones[k] = g_scan.zones[k];
    }
    return n;
}

// ---------------------------------------------------------------- the trunked application's names

bool DB_ZoneHoldsChannel(uint32_t zone, uint32_t channel, uint32_t kind_filter) {
    // Flagged entries count here, since flag_check is 0, while the two nearest searches below skip
    // them.
    return DB_IsValidPair(zone, channel, kind_filter, 0);
}

uint16_t DB_NearestZoneForChannel(uint32_t start_zone, uint32_t channel, uint32_t kind_filter) {
    return DB_NextValidA(start_zone, channel, kind_filter);
}

uint16_t DB_NearestChannelInZone(uint32_t zone, uint32_t start_channel, uint32_t kind_filter) {
    return DB_NearestValidB(zone, start_channel, kind_filter);
}

bool DB_LookupAddressChannel(uint32_t a, uint32_t b, uint32_t c, uint32_t zone, uint32_t channel, uint16_t* out_zone,
                             uint16_t* out_channel) {
    return DB_FindNearestPairing(a, b, c, zone, channel, out_zone, out_channel);
}

bool DB_ConfirmZoneForChannel(uint32_t channel, uint32_t zone, uint16_t* out) {
    // Needs a pairing of any kind and tests only the zone's flag; the channel's flag is left to
    // DB_ConfirmChannelForZone.
    if (DB_FindPairing(zone, channel) == DB_PAIRING_NONE || !DB_CheckEntry019C(zone)) return false;
    if (out != nullptr) *out = static_cast<uint16_t>(zone);
    return true;
}

bool DB_ConfirmChannelForZone(uint32_t zone, uint32_t channel, uint16_t* out) {
    if (DB_FindPairing(zone, channel) == DB_PAIRING_NONE || !DB_CheckEntry01AA(channel)) return false;
    if (out != nullptr) *out = static_cast<uint16_t>(channel);
    return true;
}

bool DB_ScanListLookupA(uint32_t zone, const uint16_t* entries, uint32_t count, uint32_t channel,
                        DB_PairingRoute* out) {
    return DB_DefaultSelection1(zone, entries, count, channel, out);
}

bool DB_ScanListLookupB(uint32_t zone, const uint16_t* entries, uint32_t count, DB_PairingRoute* out) {
    return DB_DefaultSelection2(zone, entries, count, out);
}

void DB_LoadGroupRanges(uint32_t group) { DB_LoadCodeplugRanges(group); }
uint16_t DB_GetDefaultZone(void) { return DB_SelectedA(); }
uint16_t DB_GetDefaultChannel(void) { return DB_SelectedB(); }
bool DB_IsZoneModeOn(void) { return DB_SeveralValidA(); }
bool DB_MayChooseZone(void) { return DB_SelectableA(); }
bool DB_MayChooseChannel(void) { return DB_SelectableB(); }
void DB_SetZoneFixed(uint32_t flag) { DB_MarkChangedA(flag); }
void DB_SetChannelFixed(uint32_t flag) { DB_MarkChangedB(flag); }
void DB_SetZoneChannelFixed(uint32_t flag) { DB_SetChangedFlags(flag); }

bool DB_GetRecord72View(uint32_t zone, uint32_t channel, DB_Record72View* view) {
    *view = DB_Record72View{};
    DB_CodeplugRecord72 r;
    if (!DB_GetCodeplugRecord72(zone, channel, &r)) return false;
    view->kind = r.kind;
    view->addrFormat = r.mode_class;
    // value0 fills the upper 16 bits and value1 the lower: 0x0012 and 0x0034 give 0x00120034.
    view->addrValue = static_cast<uint32_t>(r.value0) << 16 | r.value1;
    view->hasText = r.has_text;
    std::memcpy(view->text, r.text, sizeof view->text);
    // The copy fills the whole field, so the last byte is set to 0 to make sure the text ends
    // inside it.
    view->text[sizeof view->text - 1] = '\0';
    std::memcpy(view->linkedText, r.linked_text, sizeof view->linkedText);
    view->linkedText[sizeof view->linkedText - 1] = '\0';
    return true;
}

uint32_t DB_Record72CacheHits(void) { return g_cache_hits; }
}
