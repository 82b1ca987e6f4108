// The channel table of the current trunking network: channel numbers to
// frequencies and band data, built from the configuration (database 1) at
// the network load; and the channel types of table 0x7E, read directly.
//
// Runs in the "CP task" (the load and most readers); the MPT1327 layer also
// reads from the "MPT task". The table is rebuilt in place at every load,
// without a lock: a network is loaded before the protocols start.
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"

// Report codes.
inline constexpr uint32_t TRK_ERR_CHANNEL_UNKNOWN = 570;   // TRK_ChannelToFrequencies: channel not in the table
inline constexpr uint32_t TRK_ERR_NO_CHANNEL_TABLE = 1342;  // TRK_GetChannelTableKind before the first load
inline constexpr uint32_t TRK_ERR_TABLE_KIND = 1358;        // TRK_GetChannelTableKind: a kind other than 0, 1, 2
inline constexpr uint32_t TRK_ERR_NO_NEXT_CHANNEL = 1422;   // TRK_NextTableChannel: the only channel is 0

// Message to the "PERS task": the band of a channel named by a status
// (16 bytes: header, node address block at 8, big-endian u32 band index at 12).
inline constexpr uint16_t TRK_MSG_BAND_INDICATION = 0x1D65;
inline constexpr uint16_t TRK_BAND_INDICATION_BYTES = 16;

// Band events for the trunked application (TRKAPP_PostBandEvent).
inline constexpr uint32_t TRK_BAND_EVENT_FIRST = 26;  // events 26, 27, 28

// The table kind as the configuration gives it (selection kind 0x016A05).
inline constexpr uint32_t TRK_TABLE_KIND_0 = 0;  // part B of the extras, option B
inline constexpr uint32_t TRK_TABLE_KIND_1 = 1;  // part A of the extras, options A
inline constexpr uint32_t TRK_TABLE_KIND_2 = 2;  // both

inline constexpr uint16_t TRK_NO_ROW = 0xFFFF;

// One channel range of the network (a row of table 0x0164).
struct TRK_ChannelEntry {
    uint16_t first;
    uint16_t last;
    uint32_t base1;
    uint32_t base2;
    uint32_t step2;
    uint32_t step1;
    uint32_t attribute;
    uint16_t extra_index;  // index of the entry's TRK_ChannelExtra (the entry's own index)
};

// The part of an extra read for table kinds 0 and 2.
struct TRK_ChannelExtraB {
    uint16_t value_105224;
    uint8_t flag_105225;
};

// Per-range data found through table 0x019B. The fields up to value_105219
// are read for table kinds 1 and 2, those of `b` for kinds 0 and 2.
struct TRK_ChannelExtra {
    uint32_t mode_a;  // 0: value A is 0; 1: value A from table 0x0132
    uint32_t mode_b;
    uint16_t value_a;
    uint16_t value_b;
    uint8_t cleared;  // set to 0 when mode B is 1
    uint8_t flag_105226;
    uint32_t value_105219;
    TRK_ChannelExtraB b;
};

// The table's header: one heap block from the first load on; its arrays are
// reallocated at every load (null while the network has no ranges).
struct TRK_ChannelTable {
    uint8_t network;
    uint16_t entry_count;
    TRK_ChannelEntry* entries;
    TRK_ChannelExtra* extras;
    uint32_t kind;            // TRK_TABLE_KIND_*
    uint8_t options_a[5];     // kinds 1 and 2
    uint8_t option_b;         // kinds 0 and 2
};

// Result of TRK_ChannelToFrequencies; {0, 0, 2} when the channel is unknown.
struct TRK_ChannelFrequencies {
    uint32_t frequency1;
    uint32_t frequency2;
    uint32_t attribute;
};

// The five 32-bit words of an entry, for TRK_GetChannelEntryWord.
enum TRK_ChannelEntryWord : uint32_t {
    TRK_ENTRY_BASE1 = 0,
    TRK_ENTRY_BASE2 = 1,
    TRK_ENTRY_STEP2 = 2,
    TRK_ENTRY_STEP1 = 3,
    TRK_ENTRY_ATTRIBUTE = 4,
};

extern "C" {
// Builds (or rebuilds in place) the table for network `network`. Fatal
// stop: database 1 not loaded, no rows of the network in table 0x0166 or
// 0x016A, a range without its 0x019B row, an extra mode other than 0 or 1.
void TRK_LoadChannelTable(uint32_t network);

// Binary search over the ranges; the index of the range holding the
// channel, or when not found the last index probed (0 for an empty table).
// Fatal stop without a table.
bool TRK_FindChannel(uint16_t channel, uint16_t* index);
// The same on the channel word's low 12 bits.
bool TRK_FindChannel12(uint16_t channel);
// 1 with the channel's two frequencies and its range's attribute; else
// report 570 and 0 with {0, 0, 2}.
uint8_t TRK_ChannelToFrequencies(uint16_t channel, TRK_ChannelFrequencies* out);
// The channel after `channel` (low 12 bits) in table order, wrapping from
// the last range to the first; from a random channel of the table when
// `channel` is 0 or not in it.
uint16_t TRK_NextTableChannel(uint16_t channel);

// Per-range readers; fatal stop without a table, without arrays or for an
// index past the count.
uint16_t TRK_GetChannelEntryFirst(uint32_t index);
uint32_t TRK_GetChannelEntryWord(uint32_t index, TRK_ChannelEntryWord word);
// The range's extra for kinds 1 and 2, else null.
const TRK_ChannelExtra* TRK_GetChannelExtraA(uint32_t index);
// Its part B for kinds 0 and 2, else null.
const TRK_ChannelExtraB* TRK_GetChannelExtraB(uint32_t index);

// Header readers.
uint32_t TRK_GetChannelTableKindRaw(void);  // fatal stop without a table
// The kind mask: 1 for kind 1 (MPT1327), 2 for kind 0 (DMR), 3 for kind 2
// (both); 0 with report 1342 without a table, 1358 for another kind.
uint8_t TRK_GetChannelTableKind(void);
// The five option A bytes for kinds 1 and 2, else null.
const uint8_t* TRK_GetChannelTableExtra(void);
// Option B for kinds 0 and 2, else null.
const uint8_t* TRK_GetChannelTableOptionB(void);
// Option B; fatal stop when the kind has none.
uint8_t TRK_IsChannelTableField107776Set(void);

// Channel types (table 0x017E of the current network, not cached).
uint16_t TRK_FindChannelTypeRow(uint16_t channel);  // TRK_NO_ROW when none
uint8_t TRK_GetChannelTypeCode(uint16_t row);        // 0 for TRK_NO_ROW
// Type codes 1..6 -> 1, 7..9 -> 2, 10..16 -> 3, each 4 when the row's flag
// 0x017E04 is clear; 0 for code 0 (or no row) and codes above 16.
uint8_t TRK_ChannelToBandClass(uint16_t channel);
// Type codes 7, 8, 9 -> 2048, 4096, 6144; otherwise 0.
uint32_t TRK_GetChannelRaster(uint16_t channel);
// Type codes 1..6: band event 26..28 (on for 1..3, off for 4..6) with the
// sender's address pair and the channel's low byte, to the application.
void TRK_ReportChannelBandEvent(uint16_t channel, const TRK_PackedAddress* pair);
// Type codes 10..16: message 0x1D65 with band index 0..6 to the "PERS task".
void TRK_SendBandIndication(uint16_t channel);

// The table itself (null before the first load).
const TRK_ChannelTable* TRK_GetChannelTable(void);
// Forgets the table (tests: its blocks belong to an earlier boot's heap).
void TRK_ChannelTableResetForTest(void);

// The 20-byte band-event record (big-endian: u32 event at 0, flag at 4,
// address words at 8 and 12, channel low byte at 16, the rest 0) for a
// channel type code; false for codes that give no event.
bool TRK_BuildBandEvent(uint8_t type_code, uint16_t channel, const TRK_PackedAddress* pair, uint8_t* record);
}
