// The text pool of the received message store: the long texts of the store's
// entries, 8 slots over the 384-byte data area of call processing's stored
// entry record (callproc/audio/cp_stored_entry.h), which persists it as
// settings item 100 (102 for the alternate store) and keeps it packed when
// a text is freed. This module is the store's view of that record: slot
// numbers are the record's entry ids. "PERS task".
#pragma once

#include <cstdint>

inline constexpr uint32_t RDS_TEXT_POOL_SLOTS = 8;
// The pool counts as full below this many free text bytes.
inline constexpr uint32_t RDS_TEXT_POOL_RESERVE = 128;

extern "C" {
// Empties the pool of the store (alternate: item 102, else 100).
void RDS_TextPoolClear(uint8_t alternate);
// Reads the pool from its item: false (pool emptied) when the item is unset
// or its image is damaged.
bool RDS_TextPoolLoad(uint8_t alternate);
// Writes the pool to its item.
void RDS_TextPoolSave(void);
// Stores a text of length bytes: its slot 1..8, 0 when it does not fit (no
// free slot, not enough bytes, or length 0).
uint8_t RDS_TextPoolStore(uint16_t length, const char* text);
// Frees slot 1..8; a free or invalid slot is ignored.
void RDS_TextPoolFree(uint8_t slot);
// The length of slot 1..8's text, 0 for a free or invalid slot.
uint16_t RDS_TextPoolLength(uint8_t slot);
// Copies slot's text (at most capacity - 1 bytes) NUL-terminated into out;
// returns the bytes copied.
uint16_t RDS_TextPoolRead(uint8_t slot, char* out, uint32_t capacity);
// Fewer than 128 text bytes free, or all 8 slots used.
bool RDS_TextPoolFull(void);
uint8_t RDS_TextPoolSlotsUsed(void);
}
