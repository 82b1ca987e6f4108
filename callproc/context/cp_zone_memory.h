// Per-zone channel memory: for each of up to 100 zones the last channel or
// list entry the user selected in it, kept in settings item 103 across
// restarts; and the channel-keyed send of a configured data item. "PERS
// task".
//
// Item 103 image (202 bytes, big-endian): u16 signature (the entry count of
// configuration table 0x08 when the table was written), then 100 u16
// entries: 0xFFFF unused, else bit 15 set for a list entry, clear for a
// channel, bits 0..14 its number.
#pragma once

#include <cstdint>

inline constexpr uint32_t CP_ZONE_ITEM = 103;
inline constexpr uint32_t CP_ZONE_ITEM_BYTES = 202;
inline constexpr uint32_t CP_ZONES = 100;
inline constexpr uint16_t CP_ZONE_ENTRY_FLAG = 0x8000;

inline constexpr uint32_t CP_ZONE_ERR_GET_RANGE = 236;
inline constexpr uint32_t CP_ZONE_ERR_STORE_RANGE = 268;

// The owner bytes, zone key and value of a channel-keyed send.
struct CP_ChannelItemRecord {
    uint8_t owner1;
    uint8_t owner2;
    uint16_t zone_key;
    uint16_t value;  // 0xFFFF: the current channel's zone
};

extern "C" {
void CP_ZoneMemoryInit(uint8_t ignore, uint8_t use);
void CP_ZoneMemoryChannelSelected(uint16_t channel);
void CP_ZoneMemoryEntrySelected(uint16_t entry);
void CP_ZoneMemoryStore(uint16_t zone, uint16_t value);
// 1 with the remembered selection, 0 when there is none.
uint8_t CP_ZoneMemoryGet(uint32_t zone, uint16_t* value, uint8_t* is_entry);
// The quick-selection map the data services' selection by key reads: index
// (key - 1) is a zone; true with the remembered entry and its table marker
// (0 a channel, 1 a list entry); false while the memory is off or the zone
// holds nothing (an index of 100 or more is reported).
bool CP_LookupQuickSelect(uint16_t index, uint16_t* entry, uint8_t* table_flag);

void CP_SendChannelItem(uint8_t owner1, uint8_t owner2, uint16_t value, uint8_t explicit_flag);
void CP_SendChannelItemForRecord(const CP_ChannelItemRecord* record);
void CP_SendChannelItemExplicit(uint8_t owner1, uint8_t owner2, uint16_t value);
// The list (zone) change the list screens ask for: the list id is the value
// of an explicit channel-keyed send for the requester, so a list without
// its table-0x1DA item is answered with 0x1C80 (call kind 14, code 99).
void CP_RequestListChange(uint8_t node, uint8_t sub_address, uint16_t list_id);

// Back to the state of a fresh start (tests).
void CP_ZoneMemoryResetForTest(void);
}
