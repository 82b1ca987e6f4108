/*
 * Loads the channel ranges of one network from database 1 into a heap table, and answers lookups
 * from it: the frequencies of a channel, the next channel, the range fields and the options.
 * TRK_LoadChannelTable has to run before the lookups, since a missing table is fatal to nearly all
 * of them. The table's kind decides which option and extra parts are filled and which readers hand
 * out a pointer. The channel type functions at the end do not use the table: they read the
 * database on each call, for the current network, and turn the type code into a band class, a
 * raster or a posted event.
 */
#include "trunking/core/trk_channel_table.h"

#include <cstring>

#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_random.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_network.h"

namespace {

// Configuration fields (database 1).
// Table 0x0164: one row per channel range, keyed by network, sorted by range.
constexpr DB_ParamId kRangeFirst = 0x016400;     // 91136 first channel
constexpr DB_ParamId kRangeLast = 0x016401;      // 91137 last channel
constexpr DB_ParamId kRangeBase1 = 0x016402;     // 91138 base frequency 1
constexpr DB_ParamId kRangeBase2 = 0x016403;     // 91139 base frequency 2
constexpr DB_ParamId kRangeStep1 = 0x016404;     // 91140 frequency step 1
constexpr DB_ParamId kRangeStep2 = 0x016405;     // 91141 frequency step 2
constexpr DB_ParamId kRangeAttribute = 0x016406; // 91142 attribute (8 bits)
constexpr DB_ParamId kRangeNetwork = 0x016407;   // 91143 network key
constexpr DB_ParamId kRangeExtraKey = 0x016408;  // 91144 sub-key into table 0x019B (8 bits)
// Table 0x0166 (paired by row with table 0x01A5): the table options.
constexpr DB_ParamId kOptionA0 = 0x016600;       // 91648..91652 options A
constexpr DB_ParamId kOptionsNetwork = 0x016605; // 91653 network key
constexpr DB_ParamId kOptionB = 0x01A500;        // 107776 option B
// Table 0x016A: the selections.
constexpr DB_ParamId kSelectionId = 0x016A04;    // 92676 network key
constexpr DB_ParamId kSelectionKind = 0x016A05;  // 92677 table kind
// Table 0x019B: the range extras, keyed by network, then by sub-key.
constexpr DB_ParamId kExtraNetwork = 0x019B00;   // 105216
constexpr DB_ParamId kExtraKey = 0x019B01;       // 105217
constexpr DB_ParamId kExtraValue = 0x019B03;     // 105219 (32 bits)
constexpr DB_ParamId kExtraModeA = 0x019B04;     // 105220
constexpr DB_ParamId kExtraModeB = 0x019B05;     // 105221
constexpr DB_ParamId kExtraRowA = 0x019B06;      // 105222 row of table 0x0132
constexpr DB_ParamId kExtraRowB = 0x019B07;      // 105223 row of table 0x0132
constexpr DB_ParamId kExtraValueB = 0x019B08;    // 105224 (8 bits)
constexpr DB_ParamId kExtraFlagB = 0x019B09;     // 105225
constexpr DB_ParamId kExtraFlag = 0x019B0A;      // 105226
constexpr DB_ParamId kToneValue = 0x013200;      // 78336 (16 bits)
// Table 0x017E: channel types, keyed by network, then by channel number.
constexpr DB_ParamId kTypeChannel = 0x017E00;    // 97792
constexpr DB_ParamId kTypeNetwork = 0x017E02;    // 97794
constexpr DB_ParamId kTypeCode = 0x017E03;       // 97795 (8 bits)
constexpr DB_ParamId kTypeFlag = 0x017E04;       // 97796

constexpr uint32_t kBandEventBytes = TRKAPP_BAND_EVENT_SIZE;

// Allocated by the first load and kept by later ones, which replace its arrays. Pointers to extras
// handed out by the readers therefore hold only until the next load.
TRK_ChannelTable* g_table = nullptr;

// Does not return, so code after a check can rely on the checked condition. Helpers get `caller`
// as an argument so that the error carries the value taken in the public function.
[[noreturn]] void Stop(uint32_t info, uint32_t caller) { SYSERR_Fatal(0, info, caller); }

uint32_t Read(DB_ParamId id, uint32_t row) { return DB_ReadParam(nullptr, id, row, 0, 32, 0, 0); }
uint8_t Read8(DB_ParamId id, uint32_t row) { return static_cast<uint8_t>(Read(id, row)); }
uint16_t Read16(DB_ParamId id, uint32_t row) { return static_cast<uint16_t>(Read(id, row)); }
uint8_t Bit(DB_ParamId id, uint32_t row) { return Read(id, row) != 0 ? 1 : 0; }

// The rows [first, end) of key field `key_field`'s table whose key is `key`.
bool FindRows(DB_ParamId key_field, uint32_t key, uint16_t* first, uint16_t* end) {
    *first = 0;
    *end = DB_GetEntryCount(nullptr, key_field | 0xFF);
    // The search starts from all rows of the table and narrows [first, end) in place; the entry
    // count is asked for with the field's low byte set to 0xFF, so 0x016407 becomes 0x0164FF.
    return DB_FindKeyRange(nullptr, key_field, key, first, end);
}

// Kind 1 has only part A, kind 0 only part B, kind 2 both. Another kind has neither, and its
// options stay 0.
bool HasPartA(uint32_t kind) { return kind == TRK_TABLE_KIND_1 || kind == TRK_TABLE_KIND_2; }
bool HasPartB(uint32_t kind) { return kind == TRK_TABLE_KIND_0 || kind == TRK_TABLE_KIND_2; }

// Value A or B of an extra: 0 for mode 0, the 0x0132 value at the row the
// extra names for mode 1.
uint16_t ExtraValue(uint32_t mode, DB_ParamId row_field, uint16_t extra_row, uint32_t caller) {
    // Mode 0 returns before the row field is read, so that field does not matter then.
    if (mode == 0) return 0;
    if (mode != 1) Stop(mode, caller);
    return Read16(kToneValue, Read(row_field, extra_row));
}

// Looks up in two steps: the rows of the network first, then the sub-key within them, which relies
// on the table's sort order. With several matches the first row counts; no match is fatal, so a
// range cannot be loaded without its extra.
void FillExtra(TRK_ChannelExtra* x, uint32_t network, uint8_t key, uint32_t kind, uint32_t caller) {
    uint16_t first = 0;
    uint16_t end = 0;
    if (!FindRows(kExtraNetwork, network, &first, &end)) Stop(network, caller);
    if (!DB_FindKeyRange(nullptr, kExtraKey, key, &first, &end)) Stop(key, caller);
    const uint16_t row = first;
    if (HasPartA(kind)) {
        x->mode_a = Read(kExtraModeA, row);
        x->mode_b = Read(kExtraModeB, row);
        x->value_a = ExtraValue(x->mode_a, kExtraRowA, row, caller);
        x->value_b = ExtraValue(x->mode_b, kExtraRowB, row, caller);
        if (x->mode_b == 1) x->cleared = 0;
        x->flag_105226 = Bit(kExtraFlag, row);
        x->value_105219 = Read(kExtraValue, row);
    }
    if (HasPartB(kind)) {
        x->b.value_105224 = Read8(kExtraValueB, row);
        x->b.flag_105225 = Bit(kExtraFlagB, row);
    }
}

// For callers that cannot go on without a loaded table.
TRK_ChannelTable* Table(uint32_t caller) {
    if (g_table == nullptr) Stop(0, caller);
    return g_table;
}

// The table with its arrays and an index within them.
TRK_ChannelTable* TableAt(uint32_t index, uint32_t caller) {
    // A network without ranges has null arrays and a count of 0, so every index is fatal there.
    TRK_ChannelTable* t = Table(caller);
    if (t->entries == nullptr || t->extras == nullptr || index >= t->entry_count) Stop(index, caller);
    return t;
}

// Binary search, correct only if the ranges are sorted and do not overlap. With ranges 1-100,
// 200-300 and 400-500, channel 250 hits index 1 at the first probe. Channel 150 probes 1, then 0,
// and fails; `index` is then 0, merely the last range probed, so use it only after true.
bool Find(const TRK_ChannelTable* t, uint16_t channel, uint16_t* index) {
    int16_t lo = 0;
    int16_t hi = static_cast<int16_t>(t->entry_count - 1);
    int16_t mid = 0;
    while (hi >= lo) {
        mid = static_cast<int16_t>((lo + hi) / 2);
        const TRK_ChannelEntry& e = t->entries[mid];
        if (e.last < channel) {
            lo = static_cast<int16_t>(mid + 1);
        } else if (channel >= e.first) {
            *index = static_cast<uint16_t>(mid);
            return true;
        } else {
            // Signed indexes matter: below range 0 this becomes -1, which ends the loop. An empty
            // table starts with `hi` at -1 and skips it.
            hi = static_cast<int16_t>(mid - 1);
        }
    }
    *index = static_cast<uint16_t>(mid);
    return false;
}

// Code 0, which also stands for a channel without a type row, falls through to class 0.
uint8_t BandClass(uint8_t code) {
    if (code >= 1 && code <= 6) return 1;
    if (code >= 7 && code <= 9) return 2;
    if (code >= 10 && code <= 16) return 3;
    return 0;
}

}  // namespace

extern "C" {

// ------------------------------------------------------------------ load

[[gnu::noinline]] void TRK_LoadChannelTable(uint32_t network) {
    // Replaces the whole content of the table. Missing option or selection rows are fatal, but a
    // network without ranges is accepted and leaves an empty table.
    const uint32_t caller = SYSERR_CALLER();
    if (g_table == nullptr) {
        g_table = static_cast<TRK_ChannelTable*>(OS_Calloc(1, sizeof(TRK_ChannelTable)));
    }
    TRK_ChannelTable* t = g_table;
    t->network = static_cast<uint8_t>(network);

    if (!DB_IsLoaded(1)) Stop(network, caller);
    uint16_t options_row = 0;
    uint16_t end = 0;
    if (!FindRows(kOptionsNetwork, network, &options_row, &end)) Stop(network, caller);

    uint16_t selection_row = 0;
    if (!FindRows(kSelectionId, network, &selection_row, &end)) Stop(network, caller);
    // Has to be known before the options and extras are read, as it selects the parts to fill.
    t->kind = Read(kSelectionKind, selection_row);
    std::memset(t->options_a, 0, sizeof t->options_a);
    t->option_b = 0;
    if (HasPartA(t->kind)) {
        // Relies on consecutive field ids, 0x016600 to 0x016604. A longer array would run into
        // 0x016605, the network key.
        for (uint32_t i = 0; i < sizeof t->options_a; ++i) t->options_a[i] = Bit(kOptionA0 + i, options_row);
    }
    if (HasPartB(t->kind)) t->option_b = Bit(kOptionB, options_row);

    // The old arrays go before the range search, and pointers and count are cleared with them, so
    // the early return below leaves a consistent empty table.
    OS_Free(t->entries);
    OS_Free(t->extras);
    t->entries = nullptr;
    t->extras = nullptr;
    t->entry_count = 0;
    uint16_t first = 0;
    // FindRows presets `end` to the row count of the whole table, so a miss must zero both bounds
    // to give a count of 0.
    if (!FindRows(kRangeNetwork, network, &first, &end)) first = end = 0;
    const uint16_t count = static_cast<uint16_t>(end - first);
    if (count == 0) return;
    t->entries = static_cast<TRK_ChannelEntry*>(OS_Calloc(count, sizeof(TRK_ChannelEntry)));
    t->extras = static_cast<TRK_ChannelExtra*>(OS_Calloc(count, sizeof(TRK_ChannelExtra)));
    t->entry_count = count;

    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t row = static_cast<uint16_t>(first + i);
        TRK_ChannelEntry& e = t->entries[i];
        e.first = Read16(kRangeFirst, row);
        e.last = Read16(kRangeLast, row);
        e.base1 = Read(kRangeBase1, row);
        e.base2 = Read(kRangeBase2, row);
        e.step2 = Read(kRangeStep2, row);
        e.step1 = Read(kRangeStep1, row);
        e.attribute = Read8(kRangeAttribute, row);
        // Extras run parallel to the entries: ranges that share a sub-key still get a copy each.
        e.extra_index = i;
        FillExtra(&t->extras[i], network, Read8(kRangeExtraKey, row), t->kind, caller);
    }
}

// ------------------------------------------------------------------ channels

[[gnu::noinline]] bool TRK_FindChannel(uint16_t channel, uint16_t* index) {
    return Find(Table(SYSERR_CALLER()), channel, index);
}

[[gnu::noinline]] bool TRK_FindChannel12(uint16_t channel) {
    uint16_t index = 0;
    // Only the low 12 bits are looked up: 0x1005 is searched as 0x005.
    return Find(Table(SYSERR_CALLER()), channel & 0x0FFF, &index);
}

// Takes the channel number unmasked, unlike TRK_NextTableChannel and TRK_FindChannel12.
[[gnu::noinline]] uint8_t TRK_ChannelToFrequencies(uint16_t channel, TRK_ChannelFrequencies* out) {
    const uint32_t caller = SYSERR_CALLER();
    const TRK_ChannelTable* t = Table(caller);
    *out = {0, 0, 2};
    uint16_t index = 0;
    if (!Find(t, channel, &index)) {
        // Not fatal: the caller gets 0, and the output holds zero frequencies and attribute 2.
        SYSERR_Report(TRK_ERR_CHANNEL_UNKNOWN, caller, channel, 0);
        return 0;
    }
    const TRK_ChannelEntry& e = t->entries[index];
    // The range's first channel sits on the base frequency. With first 100, base1 1000 and step1
    // 5, channel 103 has offset 3 and frequency1 1015.
    const uint32_t offset = static_cast<uint32_t>(channel - e.first);
    out->frequency1 = e.base1 + offset * e.step1;
    out->frequency2 = e.base2 + offset * e.step2;
    out->attribute = e.attribute;
    return 1;
}

// Steps through the channels of all ranges in order and wraps from the last range to the first.
// Only the low 12 bits of the argument count.
[[gnu::noinline]] uint16_t TRK_NextTableChannel(uint16_t channel) {
    const uint32_t caller = SYSERR_CALLER();
    const TRK_ChannelTable* t = Table(caller);
    // An empty table has no channel to give (and no range to draw from).
    if (t->entries == nullptr || t->entry_count == 0) Stop(channel, caller);
    uint16_t a = channel & 0x0FFF;
    uint16_t index = 0;
    // Channel 0 or one outside the ranges starts from a random channel of a random range. That
    // channel is stepped on as well, so it is not itself the direct result.
    if (a == 0 || !Find(t, a, &index)) {
        index = static_cast<uint16_t>(UTIL_RandomRange(0, t->entry_count - 1));
        const TRK_ChannelEntry& e = t->entries[index];
        a = static_cast<uint16_t>(UTIL_RandomRange(e.first, e.last));
    }
    uint16_t next = static_cast<uint16_t>(a + 1);
    // With ranges 100-110 and 200-210, channel 110 gives 111, past the end, so 200 is returned;
    // 210 wraps to 100.
    if (next > t->entries[index].last) {
        index = static_cast<uint16_t>(index + 1 == t->entry_count ? 0 : index + 1);
        next = t->entries[index].first;
    }
    // Reached when the only range is 0-0: the draw gives 0 and the wrap leads back to 0. A single
    // range 5-5 returns 5 without an error.
    if (next == a && a == 0) {
        SYSERR_Report(TRK_ERR_NO_NEXT_CHANNEL, caller, channel, 0);
        return 0;
    }
    return next;
}

// ------------------------------------------------------------------ readers

[[gnu::noinline]] uint16_t TRK_GetChannelEntryFirst(uint32_t index) {
    return TableAt(index, SYSERR_CALLER())->entries[index].first;
}

[[gnu::noinline]] uint32_t TRK_GetChannelEntryWord(uint32_t index, TRK_ChannelEntryWord word) {
    const uint32_t caller = SYSERR_CALLER();
    const TRK_ChannelEntry& e = TableAt(index, caller)->entries[index];
    switch (word) {
        case TRK_ENTRY_BASE1: return e.base1;
        case TRK_ENTRY_BASE2: return e.base2;
        case TRK_ENTRY_STEP2: return e.step2;
        case TRK_ENTRY_STEP1: return e.step1;
        case TRK_ENTRY_ATTRIBUTE: return e.attribute;
    }
    // A selector outside the enumeration is fatal.
    Stop(word, caller);
}

// Returns null when the table's kind has no part A, so callers must check. The index goes through
// the entry's extra_index.
[[gnu::noinline]] const TRK_ChannelExtra* TRK_GetChannelExtraA(uint32_t index) {
    const TRK_ChannelTable* t = TableAt(index, SYSERR_CALLER());
    return HasPartA(t->kind) ? &t->extras[t->entries[index].extra_index] : nullptr;
}

[[gnu::noinline]] const TRK_ChannelExtraB* TRK_GetChannelExtraB(uint32_t index) {
    const TRK_ChannelTable* t = TableAt(index, SYSERR_CALLER());
    return HasPartB(t->kind) ? &t->extras[t->entries[index].extra_index].b : nullptr;
}

[[gnu::noinline]] uint32_t TRK_GetChannelTableKindRaw(void) { return Table(SYSERR_CALLER())->kind; }

// Returns its own numbering, not the raw kind: kinds 1, 0 and 2 give 1, 2 and 3. A missing table
// or unknown kind is reported and gives 0, where TRK_GetChannelTableKindRaw stops on a missing
// table.
[[gnu::noinline]] uint8_t TRK_GetChannelTableKind(void) {
    const uint32_t caller = SYSERR_CALLER();
    if (g_table == nullptr) {
        SYSERR_Report(TRK_ERR_NO_CHANNEL_TABLE, caller, 0, 0);
        return 0;
    }
    switch (g_table->kind) {
        case TRK_TABLE_KIND_1: return 1;
        case TRK_TABLE_KIND_0: return 2;
        case TRK_TABLE_KIND_2: return 3;
        default: break;
    }
    SYSERR_Report(TRK_ERR_TABLE_KIND, caller, g_table->kind, 0);
    return 0;
}

[[gnu::noinline]] const uint8_t* TRK_GetChannelTableExtra(void) {
    TRK_ChannelTable* t = Table(SYSERR_CALLER());
    return HasPartA(t->kind) ? t->options_a : nullptr;
}

[[gnu::noinline]] const uint8_t* TRK_GetChannelTableOptionB(void) {
    TRK_ChannelTable* t = Table(SYSERR_CALLER());
    return HasPartB(t->kind) ? &t->option_b : nullptr;
}

[[gnu::noinline]] uint8_t TRK_IsChannelTableField107776Set(void) {
    const uint32_t caller = SYSERR_CALLER();
    const TRK_ChannelTable* t = Table(caller);
    // A kind without part B is fatal here, while TRK_GetChannelTableOptionB answers null.
    if (!HasPartB(t->kind)) Stop(t->kind, caller);
    return t->option_b;
}

// Null before the first load; this reader does not stop.
const TRK_ChannelTable* TRK_GetChannelTable(void) { return g_table; }

void TRK_ChannelTableResetForTest(void) { g_table = nullptr; }

// ------------------------------------------------------------------ channel types

uint16_t TRK_FindChannelTypeRow(uint16_t channel) {
    uint16_t first = 0;
    uint16_t end = 0;
    // Uses the current network, which need not be the one the table was loaded for.
    if (!FindRows(kTypeNetwork, TRK_GetCurrentNetwork(), &first, &end)) return TRK_NO_ROW;
    if (!DB_FindKeyRange(nullptr, kTypeChannel, channel, &first, &end)) return TRK_NO_ROW;
    return first;
}

uint8_t TRK_GetChannelTypeCode(uint16_t row) { return row == TRK_NO_ROW ? 0 : Read8(kTypeCode, row); }

uint8_t TRK_ChannelToBandClass(uint16_t channel) {
    const uint16_t row = TRK_FindChannelTypeRow(channel);
    const uint8_t c = BandClass(TRK_GetChannelTypeCode(row));
    // Also catches a missing row, whose code is 0, so the flag below is read only from a real row.
    if (c == 0) return 0;
    // A clear flag overrides the class: code 8 gives 2 with the flag set and 4 without it.
    return Bit(kTypeFlag, row) == 0 ? 4 : c;
}

// Only codes 7 to 9, those of band class 2, have a raster; a channel without a type row gives 0.
uint32_t TRK_GetChannelRaster(uint16_t channel) {
    switch (TRK_GetChannelTypeCode(TRK_FindChannelTypeRow(channel))) {
        case 7: return 2048;
        case 8: return 4096;
        case 9: return 6144;
        default: return 0;
    }
}

// Codes 1 to 6 are two groups of three bands, told apart by byte 4. Code 5 gives band (5 - 1) % 3
// = 1 and byte 4 = 0; code 2 gives the same band with byte 4 = 1. Other codes return false and
// leave the record untouched.
bool TRK_BuildBandEvent(uint8_t type_code, uint16_t channel, const TRK_PackedAddress* pair, uint8_t* record) {
    if (type_code < 1 || type_code > 6) return false;
    const uint32_t band = (type_code - 1u) % 3u;
    // Bytes not written below must read as 0, because the caller's buffer is not initialised.
    std::memset(record, 0, kBandEventBytes);
    be::Put32(record, TRK_BAND_EVENT_FIRST + band);
    record[4] = type_code <= 3 ? 1 : 0;
    be::Put32(record + 8, pair->format);
    be::Put32(record + 12, pair->value);
    // Keeps the low 8 bits of the channel: 0x0105 is stored as 0x05.
    record[16] = static_cast<uint8_t>(channel);
    return true;
}

void TRK_ReportChannelBandEvent(uint16_t channel, const TRK_PackedAddress* pair) {
    uint8_t record[kBandEventBytes];
    if (TRK_BuildBandEvent(TRK_GetChannelTypeCode(TRK_FindChannelTypeRow(channel)), channel, pair, record)) {
        TRKAPP_PostBandEvent(record);
    }
}

void TRK_SendBandIndication(uint16_t channel) {
    const uint8_t code = TRK_GetChannelTypeCode(TRK_FindChannelTypeRow(channel));
    // Sends only for the codes of band class 3, which also keeps the subtraction below from
    // wrapping.
    if (code < 10 || code > 16) return;
    // Aligned as an OS_Message because the byte buffer is posted through a pointer of that type.
    alignas(OS_Message) uint8_t m[TRK_BAND_INDICATION_BYTES] = {};
    const OS_Message header{TRK_BAND_INDICATION_BYTES, TRK_MSG_BAND_INDICATION, 0};
    std::memcpy(m, &header, sizeof header);
    const uint8_t node = OS_GetLocalNodeId();
    const uint8_t sub_address = OS_GetLocalSubAddress();
    m[8] = node;
    m[9] = sub_address;
    m[10] = node;
    m[11] = sub_address;
    // Codes 10 to 16 become 0 to 6 in the message; code 12 is sent as 2.
    be::Put32(m + 12, code - 10u);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

}  // extern "C"
