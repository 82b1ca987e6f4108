// Byte ring buffer on the checked heap.
//
// Writes never overwrite unread bytes: they take what fits. A ring belongs to
// one task (or its users serialise themselves); nothing is locked. Every
// operation on a null ring is a fatal stop.
#pragma once

#include <cstdint>

inline constexpr uint32_t UTIL_ERR_RING_NULL = 1230;     // fatal
inline constexpr uint32_t UTIL_ERR_RING_NO_DATA = 1231;  // report

struct UTIL_Ring {
    uint16_t size;   // capacity in bytes
    uint16_t head;   // write index
    uint16_t tail;   // read index
    uint16_t count;  // bytes held
    uint8_t* data;   // heap block of size bytes
};

extern "C" {
// A new empty ring of size bytes.
UTIL_Ring* UTIL_RingCreate(uint16_t size);
// Frees the data and the record (a ring without data is reported; the record
// is freed all the same).
void UTIL_RingFree(UTIL_Ring* ring);
bool UTIL_RingIsEmpty(const UTIL_Ring* ring);
uint16_t UTIL_RingCount(const UTIL_Ring* ring);
// Writes min(n, free room) bytes and returns the number written.
uint32_t UTIL_RingWrite(UTIL_Ring* ring, const uint8_t* src, uint32_t n);
// Reads min(n, count) of the oldest bytes and returns the number read.
uint32_t UTIL_RingRead(UTIL_Ring* ring, uint8_t* dst, uint32_t n);
// Empties the ring.
void UTIL_RingClear(UTIL_Ring* ring);
}
