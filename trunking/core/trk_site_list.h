// The persistent channel/site list: per site (system code, control channel,
// protocol) the adjacent channels it announced, kept across restarts in a
// settings item shared by all configured networks (one slice each), so that
// hunting can try those channels first after a restart or a loss of service.
//
// Settings item 1 holds 200 entries of 68 bytes, big-endian, each:
//   0  u16 system code (DMR Tier III: partition bits 0-1 cleared)
//   2  u16 flags: bit 0 used, bit 1 DMR Tier III entry
//   4  u16 control channel (12 bits for DMR Tier III)
//   6  byte value kept per site, 7 spare
//   8  20 x u16 adjacent channels (12 bits; 0 = free, filled from the front)
//   48 20 bytes, the value stored with each adjacent channel
// The network in use owns entries [200 / n x its row of table 0x016A,
// + 200 / n), n being the rows of that table.
// "CP task" only.
#pragma once

#include <cstdint>

inline constexpr uint32_t TRK_SITE_LIST_ITEM = 1;
inline constexpr uint32_t TRK_SITE_LIST_ENTRIES = 200;
inline constexpr uint32_t TRK_SITE_ENTRY_BYTES = 68;
inline constexpr uint32_t TRK_SITE_LIST_BYTES = TRK_SITE_LIST_ENTRIES * TRK_SITE_ENTRY_BYTES;  // 13600
inline constexpr uint32_t TRK_SITE_ADJACENT_SLOTS = 20;

// Offsets inside an entry.
inline constexpr uint32_t TRK_SITE_OFF_CODE = 0;
inline constexpr uint32_t TRK_SITE_OFF_FLAGS = 2;
inline constexpr uint32_t TRK_SITE_OFF_CHANNEL = 4;
inline constexpr uint32_t TRK_SITE_OFF_VALUE = 6;
inline constexpr uint32_t TRK_SITE_OFF_ADJACENT = 8;
inline constexpr uint32_t TRK_SITE_OFF_ADJACENT_VALUES = 48;

inline constexpr uint16_t TRK_SITE_FLAG_USED = 0x0001;
inline constexpr uint16_t TRK_SITE_FLAG_TIER3 = 0x0002;

// Reported when the configuration has no network rows (counted as one).
inline constexpr uint32_t TRK_ERR_NO_NETWORK_ROWS = 92;

extern "C" {
// Called at the end of every network load: the list enabled or not by the
// network's configuration, item 1 read when enabled, the network's slice.
void TRK_InitSiteList(void);

// Whether entry index describes the site: type 1 (MPT1327) a non-Tier III
// entry with that code and channel, type 2 (DMR Tier III) a Tier III entry
// with the code's and the channel's significant bits; other types never.
bool TRK_SiteMatches(uint16_t code, uint16_t channel, uint8_t type, uint32_t index);

// Appends the adjacent channels (and their values) of the slice's entries
// matching the site, at most min(max, 20) per entry; count := the number
// copied. False, count 0, when none was or the request is refused (max 0,
// list disabled, channel 0, type 0 or 3).
bool TRK_GetSiteAdjacentChannels(uint16_t code, uint16_t channel, uint8_t type, uint32_t max, uint32_t* count,
                                 uint16_t* channels, uint8_t* values);

// Records that the site announced adjacent channel adj (with adj_value), and
// the site's value when non-zero; the list is saved when it changed.
void TRK_StoreSiteAdjacentChannel(uint16_t code, uint16_t channel, uint8_t value, uint8_t type, uint16_t adj,
                                  uint8_t adj_value);

// The value kept for the site; 0 when none or refused.
uint8_t TRK_GetSiteValue(uint16_t code, uint16_t channel, uint8_t type);
}
