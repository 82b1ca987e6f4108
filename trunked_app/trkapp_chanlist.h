// The channel list copy of the trunked application: the "PERS task"'s copy
// of the radio's current channel list (the own channels and talk groups and
// the scan groups they belong to), which the trunked list module sends with
// message 0x2C10 whenever it changes, the status flags and display texts
// derived from its entries, and the item reports to the MMI.
//
// The zone and channel tables are configuration tables 0x019C (zones; their
// index run is range A) and 0x01AA (channels; range B) of database 1,
// reached through the codeplug accessors (storage/db_codeplug.h).
//
// Until the first list arrives a built-in list of four entries is used
// (TRKAPP_InitListCopy). Everything runs in the "PERS task".
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/os_msg.h"
#include "system/os_ptr32.h"

inline constexpr uint32_t TRKAPP_LIST_ENTRY_BYTES = 36;
inline constexpr uint32_t TRKAPP_LIST_INDEX_MAX = 31;   // an index above reads as 0
inline constexpr uint32_t TRKAPP_ALIAS_RECORDS = 16;
inline constexpr uint32_t TRKAPP_ALIAS_RECORD_BYTES = 52;
inline constexpr uint32_t TRKAPP_ALIAS_TABLE_BYTES = TRKAPP_ALIAS_RECORDS * TRKAPP_ALIAS_RECORD_BYTES;  // 832
inline constexpr uint32_t TRKAPP_DISPLAY_TEXT = 35;
inline constexpr uint8_t TRKAPP_ITEM_FLAT = 0x0F;
inline constexpr uint8_t TRKAPP_ITEM_GROUPED = 0x10;
inline constexpr uint16_t TRKAPP_MSG_ITEM_SELECTED = 0x280E;
inline constexpr uint16_t TRKAPP_MSG_ITEM_DETAILS = 0x1CD7;
inline constexpr uint16_t TRKAPP_MSG_CONTEXT_ITEM = 0x1D1D;
inline constexpr uint32_t TRKAPP_ERR_SCAN_GROUP_NAME = 559;

// Message images (big-endian; after the 8-byte header the node block
// {requester node, requester sub, local node, local sub}; unnamed bytes 0).
// 0x280E (28 bytes): +12 a, +13 b, +14 u16 c, +16 u32 format, +20 u16 high,
// +22 u16 low, +24 u16 zone, +26 u16 channel.
inline constexpr uint32_t TRKAPP_ITEM_SELECTED_BYTES = 28;
// 0x1CD7 (64 bytes): +12 tag, +13 entry index, +14 status, +15 option A,
// +16 option B, +17 usable flag, +18 option C, +19 second flag, +20 option E,
// +24 u32 zone kind, +28 text (30), +59 its length, +60 selectable.
inline constexpr uint32_t TRKAPP_ITEM_DETAILS_BYTES = 64;
inline constexpr uint32_t TRKAPP_ITEM_DETAILS_ZONE_KIND = 24;
inline constexpr uint32_t TRKAPP_ITEM_DETAILS_TEXT = 28;
inline constexpr uint32_t TRKAPP_ITEM_DETAILS_LENGTH = 59;
inline constexpr uint32_t TRKAPP_ITEM_DETAILS_SELECTABLE = 60;
// 0x1D1D (64 bytes): +12 context, +13 context tag, +14 kind, +16 u16 zone,
// +18 u16 channel, +20 zone name (15), +35 channel name (15), +50 zone name
// length, +51 channel name length, +52 tag, +53 record found, +54 fixed
// flag, +55 channel in another entry, +56 override used.
inline constexpr uint32_t TRKAPP_CONTEXT_ITEM_BYTES = 64;
inline constexpr uint8_t TRKAPP_CONTEXT_TAG_ZONES = 45;

// One channel list entry, as the trunked list module sends it (its 36-byte
// working entry). The address is one 32-bit value: its upper half is the
// prefix (`addrHigh`), its lower half the ident (`addrLow`); read them with
// TRKAPP_EntryAddrHigh / TRKAPP_EntryAddrLow, never as 16-bit fields.
struct TRKAPP_ListEntry {
    uint32_t addrFormat;  // 1 for the built-in entries
    uint32_t addrValue;   // addrHigh << 16 | addrLow
    char name[16];        // the dial digits, space or zero padded, not always terminated
    uint8_t entryFlags;   // the list module's mark flags (bits 0..2 give the status)
    uint8_t groupFlags;   // bits 0-3 scan group 1..8, bit 4, bit 5 (show the address), bits 6, 7
    uint16_t zone;        // 0 none, 1 from the channel's scan zone, 2.. a zone of range A
    uint16_t channel;     // a channel of range B, 0 none
    uint8_t unused[6];
};
static_assert(sizeof(TRKAPP_ListEntry) == TRKAPP_LIST_ENTRY_BYTES);
static_assert(offsetof(TRKAPP_ListEntry, name) == 8);
static_assert(offsetof(TRKAPP_ListEntry, entryFlags) == 24);
static_assert(offsetof(TRKAPP_ListEntry, zone) == 26);

inline uint16_t TRKAPP_EntryAddrHigh(const TRKAPP_ListEntry* e) { return static_cast<uint16_t>(e->addrValue >> 16); }
inline uint16_t TRKAPP_EntryAddrLow(const TRKAPP_ListEntry* e) { return static_cast<uint16_t>(e->addrValue); }

// One alias record of the table that comes with the list (the list module's
// fixed entries): a 4-byte head, the address (high << 16 | low, same rule as
// the entries) and a name text.
struct TRKAPP_AliasRecord {
    uint32_t head;
    uint32_t address;
    char name[44];
};
static_assert(sizeof(TRKAPP_AliasRecord) == TRKAPP_ALIAS_RECORD_BYTES);

// An entry's address.
struct TRKAPP_ListAddress {
    uint32_t format;
    uint16_t high;
    uint16_t low;
};
static_assert(sizeof(TRKAPP_ListAddress) == 8);

// One item of a list shown by the MMI. An item array starts with one
// all-zero item (positions count from 1) and ends with one item of 0xAA.
struct TRKAPP_DisplayItem {
    char text[TRKAPP_DISPLAY_TEXT];
    uint8_t kind;    // TRKAPP_ITEM_FLAT or TRKAPP_ITEM_GROUPED
    uint8_t status;  // TRKAPP_GetEntryStatus, or 2 / 3 for a scan-group item
    uint8_t entry;   // entry index, or the scan group 1..8 of a group item
};
static_assert(sizeof(TRKAPP_DisplayItem) == 38);

// The cursor of the flat and grouped list providers.
struct TRKAPP_ListCursor {
    uint16_t position;  // 0 = empty
    uint16_t first;
    uint16_t last;
    uint16_t unused;
    OS_Ptr32<TRKAPP_DisplayItem> items;  // owned by the cursor
};
static_assert(sizeof(TRKAPP_ListCursor) == 12);

struct ListProvider;

extern "C" {

// ---- the list copy
// Allocates the built-in list of four entries; count 4, mode 0, alias table
// cleared.
void TRKAPP_InitListCopy(void);
// Message 0x2C10 (TRKAPP_ListChangedMsg): takes over the entry array (a
// different array frees the old one first), copies the alias table and
// keeps the list's bytes; the mode byte is the list module's list mode now.
void TRKAPP_InstallListCopy(const OS_Message* msg);
void TRKAPP_FreeListCopy(void);

// Model accessors: whether an entry array is held, the entry count, one
// entry (false and a zeroed entry when there is none at that index), the
// current entry index, the fixed-entry limit (entries below it carry their
// own zone and channel), the list's reselect byte, hold byte and tag byte.
bool TRKAPP_HasListCopy(void);
uint8_t TRKAPP_GetListCopyCount(void);
bool TRKAPP_GetListCopyEntry(uint32_t index, TRKAPP_ListEntry* out);
uint8_t TRKAPP_GetListCopyCurrent(void);
uint8_t TRKAPP_GetListCopyFixedLimit(void);
uint8_t TRKAPP_GetListCopyReselect(void);
uint8_t TRKAPP_GetListCopyHold(void);
uint8_t TRKAPP_GetListCopyTag(void);
// The stored mode byte (the list module's own TRKAPP_GetListMode is its
// live value).
uint8_t TRKAPP_GetListCopyMode(void);
uint8_t TRKAPP_GetListOptionA(void);
uint8_t TRKAPP_GetListOptionB(void);
uint8_t TRKAPP_GetListOptionC(void);
uint8_t TRKAPP_GetListOptionD(void);
uint8_t TRKAPP_GetListOptionE(void);
// One alias record (false beyond the table).
bool TRKAPP_GetAliasRecord(uint32_t index, TRKAPP_AliasRecord* out);

// {1, 0, 0} without a list or for an index not below the count.
TRKAPP_ListAddress TRKAPP_GetEntryAddress(uint32_t index);
// 2 for zone 0, 3 for zone 1, 1 otherwise.
uint32_t TRKAPP_ZoneKind(uint32_t zone);
uint16_t TRKAPP_GetEntryZone(uint32_t index, uint32_t useDefault);
uint16_t TRKAPP_GetEntryChannel(uint32_t index, uint32_t useDefault);
uint16_t TRKAPP_GetSelectedChannel(uint32_t index, uint32_t zone);
uint16_t TRKAPP_GetSelectedZone(uint32_t index, uint32_t channel);
void TRKAPP_SetZoneOverride(uint16_t zone);
void TRKAPP_SetChannelOverride(uint16_t channel);
uint16_t TRKAPP_GetZoneOverride(void);
uint16_t TRKAPP_GetChannelOverride(void);
bool TRKAPP_GetCurrentPosition(uint32_t useDefault, uint16_t* zone, uint16_t* channel);
bool TRKAPP_GetCurrentNumbers(uint16_t* zoneNumber, uint16_t* channelNumber);
bool TRKAPP_IsChannelInOtherEntry(uint32_t zone, uint32_t channel, uint32_t skip);
// address: the 32-bit address value looked for in the codeplug record's
// address word.
bool TRKAPP_FindEntryForCodeplug(uint32_t address, uint32_t wantKind1, uint32_t start, uint16_t* zone,
                                 uint16_t* channel);
// The channel plan's address lookup (values a and b of the address, c set:
// a kind-1 pairing wanted) started from entry 0's zone and channel; false
// while the ranges are not ready or nothing is found.
bool TRKAPP_LookupCodeplugAddress(uint32_t a, uint32_t b, uint32_t c, uint16_t* zone, uint16_t* channel);
// address: high << 16 | low.
bool TRKAPP_FindAlias(uint32_t address, char* out, uint32_t size, uint32_t* len);

// ---- entry texts
void TRKAPP_GetEntryStatus(uint32_t index, uint8_t* status);
void TRKAPP_FormatEntryText(char* out, uint32_t size, uint32_t index);
bool TRKAPP_GetEntryDisplayText(char* out, uint32_t size, uint32_t index, uint8_t status);
// Mode 0 the flat list, others the grouped list; *items gets a heap array of
// the count + 2 items (the caller frees it); *count the item count, 0 when
// more items qualified than were counted.
void TRKAPP_BuildDisplayItems(uint32_t mode, uint32_t* count, TRKAPP_DisplayItem** items);

// ---- item reports (messages to the "PERS task")
void TRKAPP_PostItemSelected(ListProvider* cursor, uint8_t a, uint8_t b, uint16_t c);
void TRKAPP_PostItemDetails(ListProvider* cursor, uint8_t tag, uint8_t node, uint8_t sub);
// 0x1D1D for the list context's item: zone and channel of a zone or channel
// cursor, else of the current list entry; the fixed flag is the codeplug's
// zone (zone list) or channel fixed state.
void TRKAPP_PostContextItem(uint32_t context, uint8_t tag, uint32_t owner, uint8_t node, uint32_t reason);

// ---- tests: forgets the list copy (the array is not freed).
void TRKAPP_ChanListResetForTest(void);
}
