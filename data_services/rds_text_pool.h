// The text pool of the received message store: the long texts of the store's
// entries live here, 8 slots over 384 text bytes, compacted whenever a text
// is freed. The pool persists as one 420-byte big-endian image (settings
// item 100, or 102 for the alternate store):
//   0    u16 text bytes used
//   2    u16 slots used
//   4    8 x {u16 offset, u16 length} (length 0 = free slot)
//   36   384 text bytes
// "PERS task".
#pragma once

#include <cstdint>

inline constexpr uint32_t RDS_TEXT_POOL_SLOTS = 8;
inline constexpr uint32_t RDS_TEXT_POOL_TEXT_BYTES = 384;
inline constexpr uint32_t RDS_TEXT_POOL_IMAGE_BYTES = 420;
// The pool counts as full below this many free text bytes.
inline constexpr uint32_t RDS_TEXT_POOL_RESERVE = 128;

extern "C" {
// Empties the pool.
void RDS_TextPoolClear(void);
// Stores a text of length bytes: its slot 1..8, 0 when it does not fit (no
// free slot, not enough bytes, or length 0).
uint8_t RDS_TextPoolStore(uint16_t length, const char* text);
// Frees slot 1..8 and closes the gap it leaves; other slots keep their
// numbers. A free or invalid slot is ignored.
void RDS_TextPoolFree(uint8_t slot);
// The length of slot 1..8's text, 0 for a free or invalid slot.
uint16_t RDS_TextPoolLength(uint8_t slot);
// Copies slot's text (at most capacity - 1 bytes) NUL-terminated into out;
// returns the bytes copied.
uint16_t RDS_TextPoolRead(uint8_t slot, char* out, uint32_t capacity);
// Fewer than 128 text bytes free, or all 8 slots used.
bool RDS_TextPoolFull(void);
uint16_t RDS_TextPoolBytesUsed(void);
uint8_t RDS_TextPoolSlotsUsed(void);
// The pool as its 420-byte image, and back: a damaged image (counts that
// disagree with the slots, slots outside the text or overlapping) is refused
// (false) and leaves the pool as it was.
void RDS_TextPoolEncode(uint8_t* image);
bool RDS_TextPoolDecode(const uint8_t* image);
}
