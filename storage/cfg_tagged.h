// The tagged configuration block in NOR flash region 1 and the small table
// of key records it loads.
//
// The factory or service tools write the block; at start-up the "DATABASE
// task" clears the table and reads the block, which may carry one 16-byte
// key. The serial programming protocol later reads the table and may add
// records. Layout (offsets from the region's start, numbers big-endian;
// "aligned" rounds down to a multiple of 4):
//   0       the words 0x2A2F6942 0x6262456C 0x2F2A5343
//   12      a text starting with the board code's first letter, terminated
//           within 20 bytes; L = its terminator's offset from 12
//   A       A = (L + 16) aligned: u32 device address of the end of the data
//   A + 4   20-byte board entry: bytes 0 and 1 for the board, a text from
//           byte 3 terminated within bytes 3..19 at M
//   B       B = (A + 8 + M) aligned: u8 count of named entries
//   B + 4   the named entries: text at P + 3 terminated within P + 3..P + 19
//           at N from P; the next entry at (P + 4 + N) aligned
//   C       typed records: u8 type (0 end; 16: key at C + 4, u32 id at
//           C + 20, u8 kind 1 at C + 24)
// A missing block (no tag, or another first letter) leaves the table empty;
// a block that starts right but is malformed is a fatal stop.
// Loaded in the "DATABASE task" init; later reads and additions run in the
// caller's task and are not locked.
#pragma once

#include <cstdint>

inline constexpr uint32_t CFG_TAGGED_REGION = 1;
inline constexpr uint32_t CFG_KEY_SLOTS = 4;
inline constexpr uint32_t CFG_KEY_BYTES = 72;
inline constexpr uint32_t CFG_TAG_WORDS[3] = {0x2A2F6942, 0x6262456C, 0x2F2A5343};
inline constexpr uint32_t CFG_TEXT_WINDOW = 20;
inline constexpr uint8_t CFG_RECORD_END = 0;
inline constexpr uint8_t CFG_RECORD_KEY16 = 16;
inline constexpr uint8_t CFG_KIND_KEY16 = 1;

struct CFG_KeyRecord {
    uint8_t data[CFG_KEY_BYTES];
    uint8_t used;
    uint8_t kind;
    uint8_t length;
    uint32_t id;
};

extern "C" {
void CFG_ClearKeyRecords(void);
void CFG_ReadTaggedBlock(void);
// Overwrites the used slot with the same id, else takes the first free one;
// false when all are used. A length above 72 is a fatal stop.
bool CFG_StoreKeyRecord(uint8_t kind, uint32_t id, const void* data, uint32_t length);
// Copies the record's data; an unknown id is a fatal stop.
uint32_t CFG_GetKeyRecord(uint32_t id, void* buffer);
// Some used slot has kind 1 or 2.
bool CFG_HasKeyRecords(void);
// The id of the first used kind-1 record of 16 bytes; else id 0 and false.
bool CFG_FindKey16(uint32_t* id);
// The board's use of the board entry's first two bytes (none in this system).
void CFG_BoardEntryHook(uint8_t first, uint8_t second);
// The table (tests and diagnostics).
const CFG_KeyRecord* CFG_GetKeySlots(void);
}
