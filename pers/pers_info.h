// Information requests of family 0x2C: entry names, list membership and
// entry flags derived from the configuration, answered with family-0x1C
// messages to the node and sub-address that the request names (from the
// local node, posted to the "PERS task", whose router delivers them). Also
// the router that the UILOW task uses to post its UI requests, the cached
// record index of the configuration accessors and a bisection over sorted
// u16 pairs.
//
// "PERS task", apart from `PERS_RouteUiRequest` (UILOW task, only posts).
#pragma once

#include <cstdint>

#include "system/os_msg.h"

inline constexpr uint16_t PERS_MSG_MEMBER_FLAG = 0x1CA8;
inline constexpr uint16_t PERS_MSG_LIST_ENTRY = 0x1CAB;
inline constexpr uint16_t PERS_MSG_NAME_RECORD = 0x1CAE;
inline constexpr uint16_t PERS_MSG_ENTRY_NOTICE = 0x1CB0;
inline constexpr uint32_t PERS_NAME_BLOCK_BYTES = 88;
inline constexpr uint32_t PERS_NAME_TEXT_BYTES = 35;
inline constexpr uint32_t PERS_NAME_RECORD_BYTES = 204;
inline constexpr uint32_t PERS_LIST_ENTRY_BYTES = 396;
inline constexpr uint16_t PERS_NO_ENTRY = 0xFFFF;
inline constexpr uint16_t PERS_PAIR_ABSENT = 999;
inline constexpr uint32_t PERS_UI_DEFAULT_TASK = 13;

// Name block as it travels: 48 bytes (zero here), u32 value (big-endian,
// byte 48), u8 text length (byte 52), 35-byte text field (byte 53,
// terminated, rest zero).
inline constexpr uint32_t PERS_NAME_VALUE_AT = 48;
inline constexpr uint32_t PERS_NAME_LENGTH_AT = 52;
inline constexpr uint32_t PERS_NAME_TEXT_AT = 53;
struct PERS_NameBlock {
    uint8_t bytes[PERS_NAME_BLOCK_BYTES];
};
static_assert(sizeof(PERS_NameBlock) == PERS_NAME_BLOCK_BYTES);

// A (key, value) pair of a sorted lookup table.
struct PERS_U16Pair {
    uint16_t key;
    uint16_t value;
};

extern "C" {
// 0x2C00..0x2FFF: answers by number; other numbers are ignored.
void PERS_HandleInfoRequest(OS_Message* msg);
// Posts 0x1CAE {kind, block A, block B, a, b, c} to (node, sub-address).
void PERS_PostNameRecord(uint32_t kind, uint32_t a, uint32_t b, const PERS_NameBlock* block_a,
                         const PERS_NameBlock* block_b, uint8_t node, uint8_t sub_address, uint16_t c);
// Posts a copy of the message to the task that serves its number
// (0x1CC8, 0x1CC9: "CP task"; others the "PERS task").
void PERS_RouteUiRequest(const OS_Message* msg);
// Bisection over `count` pairs sorted by key: 1 and the value when found,
// else 0 and 999.
uint32_t PERS_LookupU16Pair(uint16_t key, uint16_t* value, const PERS_U16Pair* table, uint32_t count);
// The entry index that the configuration accessors' cached record lookup
// uses.
void DB_SetCachedRecordIndex(uint16_t index);
uint16_t DB_GetCachedRecordIndex(void);
}
