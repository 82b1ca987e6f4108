// Codeplug selection tables of the radio configuration (database 1) and the
// 72-byte record cache.
//
// Four tables describe which pairs of entries of two selection lists the
// user may select: table 0x9C (list A), table 0xAA (list B), table 0xAB (the
// pairings, each joining one A entry and one B entry with a kind 1..7 and a
// link to further data) and tables 0xAD and 0xAE (groups of pairings; table
// 0xAD also holds the two values of kind-1 and kind-5 pairings). A entries
// are sorted by their selector key 0x019C01, B entries by 0x01AA01, pairings
// by selector key 0x01AB00, then B index 0x01AB01, then A index 0x01AB02.
//
// DB_LoadCodeplugRanges keeps, for one selector value, the ranges [first,
// end) of A entries (never entries 0 and 1), B entries (never entry 0) and
// pairings whose selector key is that value, the selected A and B entries,
// and per list whether several entries pass their checks. The record of a
// selected pair (DB_CodeplugRecord72) is built from its pairing and kept in
// a one-entry cache keyed by (A index, B index) and the change sequence of
// the loaded database-1 version, so a new version is read afresh; the cache
// is also dropped when the ranges are loaded again.
//
// Database 1 not loaded: the range load and the record builder stop
// fatally; the pairing summary reports error 548 and the pair-validity test
// reports error 749 while the ranges have not been computed. Other accessors
// answer 0, false or 0xFFFF for indices outside the ranges.
// Runs in the caller's task. The ranges and the record cache are not
// locked: their users share one task.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint16_t DB_PAIRING_NONE = 0xFFFF;
inline constexpr uint16_t DB_LIST_RANGE_NONE = 0xFFFF;  // list A range when the selection is not in use
inline constexpr uint32_t DB_PAIR_LIST_MAX = 20;
inline constexpr uint32_t DB_ERR_PAIRING_SUMMARY = 548;
inline constexpr uint32_t DB_ERR_RANGES_NOT_READY = 749;
inline constexpr uint32_t DB_RECORD72_TEXT = 15;         // own text: 14 bytes and the NUL
inline constexpr uint32_t DB_RECORD72_LINKED_TEXT = 35;  // linked text: 34 bytes and the NUL

// The record of a selected pair, handed to callers.
struct DB_CodeplugRecord72 {
    uint8_t kind;                       // 1..7; 0 = no pairing
    char text[DB_RECORD72_TEXT];        // own text, valid when has_text is set
    uint8_t has_text;                   // 0x01AB06
    uint8_t flag;                       // 0x01AB09 (kinds 1 and 5)
    uint8_t reserved[6];
    uint32_t mode_class;                // radio mode class when built (kinds 1 and 5)
    uint16_t value0;                    // 0x01AD00 of the linked entry (kinds 1 and 5)
    uint16_t value1;                    // 0x01AD01 of the linked entry (kinds 1 and 5)
    char linked_text[DB_RECORD72_LINKED_TEXT];  // 0x01AC00 of the linked entry (kind 2)
    uint8_t key;                        // 0x01AB00 of the linked pairing (kind 3)
    uint16_t a_index;                   // 0x01AB02 of the linked pairing (kind 3)
    uint16_t last;                      // kind 3: 0x01AB01 of the linked pairing; kinds 4, 6: the link
};
static_assert(sizeof(DB_CodeplugRecord72) == 72);
static_assert(offsetof(DB_CodeplugRecord72, has_text) == 16);
static_assert(offsetof(DB_CodeplugRecord72, mode_class) == 24);
static_assert(offsetof(DB_CodeplugRecord72, linked_text) == 32);
static_assert(offsetof(DB_CodeplugRecord72, key) == 67);
static_assert(offsetof(DB_CodeplugRecord72, last) == 70);

// Summary of a kind-1 or kind-5 pairing.
struct DB_PairingSummary {
    uint32_t mode_class;
    uint16_t value0;
    uint16_t value1;
    uint8_t is_kind1;
    uint8_t flag;
    uint8_t reserved[2];
};
static_assert(sizeof(DB_PairingSummary) == 12);

// Route of a pair whose record is kind 1 or 5 with a non-zero value 1.
struct DB_PairingRoute {
    uint32_t mode_class;
    uint16_t value0;
    uint16_t value1;
    uint8_t is_kind5;
    uint8_t reserved;
    uint16_t a;
    uint16_t b;
    uint8_t reserved2[2];
};
static_assert(sizeof(DB_PairingRoute) == 16);

// Services of the application layer: the radio mode class (1 or 2) and the
// place where the list-A range is published. Until a table is installed the
// mode class is 1 and the range is not published.
struct DB_CodeplugServices {
    uint32_t (*radio_mode_class)(void);
    void (*set_list_a_range)(uint16_t first, uint16_t last);
};

extern "C" {

void DB_SetCodeplugServices(const DB_CodeplugServices* services);
// Forgets the ranges, the selection, the pair list and the record cache.
void DB_ResetCodeplug(void);

// ---- ranges and selection
void DB_LoadCodeplugRanges(uint32_t selector);
bool DB_RangesReady(void);
uint16_t DB_RangeAFirst(void);
uint16_t DB_RangeALast(void);
uint16_t DB_RangeBFirst(void);
uint16_t DB_RangeBLast(void);
bool DB_RangeAHasSeveral(void);
uint8_t DB_GetFlagCode019C(uint32_t index);
bool DB_CheckEntry019C(uint32_t index);
uint8_t DB_GetFlagCode01AA(uint32_t index);
bool DB_CheckEntry01AA(uint32_t index);
bool DB_CheckEntry01AAFlag1(uint32_t index);
uint16_t DB_SelectedA(void);
uint16_t DB_SelectedB(void);
bool DB_SeveralValidA(void);
bool DB_SelectableA(void);
bool DB_SelectableB(void);
void DB_MarkChangedA(uint32_t flag);
void DB_MarkChangedB(uint32_t flag);
void DB_SetChangedFlags(uint32_t value);

// ---- pairings and their records
uint16_t DB_FindPairing(uint32_t a, uint32_t b);
// The record of (a, b) into record (null: only whether the pairing exists);
// true when database 1 is loaded and the pairing exists.
bool DB_GetCodeplugRecord72(uint32_t a, uint32_t b, DB_CodeplugRecord72* record);
DB_PairingSummary DB_GetPairingSummary(uint32_t a, uint32_t b);
bool DB_GetPairingRoute(uint32_t a, uint32_t b, DB_PairingRoute* out);
// Texts, NUL-terminated in size bytes; the number of text bytes.
uint32_t DB_ReadText019C00(uint32_t a, char* buffer, uint32_t size);
uint32_t DB_ReadText01AA(uint32_t a, uint32_t b, char* buffer, uint32_t size);

// ---- validity and searches
bool DB_IsValidPair(uint32_t a, uint32_t b, uint32_t kind_check, uint32_t flag_check);
bool DB_IsValidCheckedPair(uint32_t a, uint32_t b, uint32_t kind_check);
uint16_t DB_NextValidA(uint32_t start, uint32_t b, uint32_t kind_check);
// The valid B nearest to b; b itself when there is none.
uint16_t DB_NearestValidB(uint32_t a, uint32_t b, uint32_t kind_check);
bool DB_FindPairedB(uint32_t a, uint32_t count, uint16_t* out);
bool DB_FindPairedA(uint32_t b, uint32_t count, uint16_t* out);
// True when a member pairing was found (outA and outB set).
bool DB_FindNearestPairing(uint32_t a, uint32_t b, uint32_t kind1, uint32_t d, uint32_t e, uint16_t* out_a,
                           uint16_t* out_b);
bool DB_DefaultSelection1(uint32_t a, const uint16_t* candidates, uint32_t count, uint32_t b, DB_PairingRoute* out);
bool DB_DefaultSelection2(uint32_t a, const uint16_t* candidates, uint32_t count, DB_PairingRoute* out);

// ---- stored pair list
void DB_SetPairList(uint32_t count, const uint16_t* list_a, const uint16_t* list_b);
// The first stored A index paired with b that forms a valid pair (kind
// check) with it.
bool DB_LookupPairList(uint32_t b, uint32_t flag_check, uint16_t* out);

// ---- stored scan zone list (beside the pair list; up to 20 entries of a
// zone number and a zone index)
void DB_StoreScanEntries(uint32_t flag, uint32_t count, const uint16_t* numbers, const uint16_t* zones);
// The first stored zone holding the channel (DB_ZoneHoldsChannel with flag
// as the kind filter); false when none does.
bool DB_FindScanZoneOfChannel(uint32_t channel, uint32_t flag, uint16_t* zone);
// The stored entries (tests and the scan state).
uint32_t DB_GetScanEntries(uint16_t* numbers, uint16_t* zones, uint32_t max);

// ---- the trunked application's names of the accessors above
// The pair has a channel record (with kind_filter: of kind 1, 2, 5 or 7);
// no flag-code check; error 749 while the ranges are not computed.
bool DB_ZoneHoldsChannel(uint32_t zone, uint32_t channel, uint32_t kind_filter);
// DB_NextValidA (the zones' and channel's flag codes are checked too).
uint16_t DB_NearestZoneForChannel(uint32_t start_zone, uint32_t channel, uint32_t kind_filter);
// DB_NearestValidB.
uint16_t DB_NearestChannelInZone(uint32_t zone, uint32_t start_channel, uint32_t kind_filter);
// DB_FindNearestPairing: a, b the address values, c set for kind 1.
bool DB_LookupAddressChannel(uint32_t a, uint32_t b, uint32_t c, uint32_t zone, uint32_t channel, uint16_t* out_zone,
                             uint16_t* out_channel);
// The pair (zone, channel) has a pairing in table 0x01AB whose other side
// passes its entry check: out := zone (channel).
bool DB_ConfirmZoneForChannel(uint32_t channel, uint32_t zone, uint16_t* out);
bool DB_ConfirmChannelForZone(uint32_t zone, uint32_t channel, uint16_t* out);
// DB_DefaultSelection1 / 2.
bool DB_ScanListLookupA(uint32_t zone, const uint16_t* entries, uint32_t count, uint32_t channel,
                        DB_PairingRoute* out);
bool DB_ScanListLookupB(uint32_t zone, const uint16_t* entries, uint32_t count, DB_PairingRoute* out);
// DB_LoadCodeplugRanges.
void DB_LoadGroupRanges(uint32_t group);
// DB_SelectedA / B.
uint16_t DB_GetDefaultZone(void);
uint16_t DB_GetDefaultChannel(void);
// DB_SeveralValidA; DB_SelectableA / B.
bool DB_IsZoneModeOn(void);
bool DB_MayChooseZone(void);
bool DB_MayChooseChannel(void);
// DB_MarkChangedA / B; DB_SetChangedFlags.
void DB_SetZoneFixed(uint32_t flag);
void DB_SetChannelFixed(uint32_t flag);
void DB_SetZoneChannelFixed(uint32_t flag);

// The trunked application's view of a pair's record: its kind, its address
// {mode class, value0 << 16 | value1} (record bytes 24..31) and its texts.
struct DB_Record72View {
    uint32_t kind;
    uint32_t addrFormat;
    uint32_t addrValue;
    uint8_t hasText;
    char text[DB_RECORD72_TEXT];
    char linkedText[DB_RECORD72_LINKED_TEXT];
    uint8_t unused[5];
};
static_assert(sizeof(DB_Record72View) == 68);
// False (and a zeroed view) when the pair has no record.
bool DB_GetRecord72View(uint32_t zone, uint32_t channel, DB_Record72View* view);

// Diagnostics and tests: record requests answered from the cache.
uint32_t DB_Record72CacheHits(void);
}
