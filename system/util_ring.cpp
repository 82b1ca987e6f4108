// Byte ring buffer.
#include "system/util_ring.h"

#include "system/os_heap.h"
#include "system/syserr.h"

namespace {

// Passes bytes from writer to reader in first-in, first-out order through a fixed block used in a
// circle. Writing advances head and reading advances tail, each returning to 0 at size. The two
// indexes are equal both when the ring is empty and when it is full, so count alone tells these
// states apart and must change together with them.
void CheckRing(const UTIL_Ring* ring, uint32_t caller) {
    if (ring == nullptr) [[unlikely]] {
        SYSERR_Fatal(UTIL_ERR_RING_NULL, 0, caller);
    }
}

}  // namespace

extern "C" UTIL_Ring* UTIL_RingCreate(uint16_t size) {
    auto* ring = static_cast<UTIL_Ring*>(OS_Malloc(sizeof(UTIL_Ring)));
    ring->size = size;
    ring->head = 0;
    ring->tail = 0;
    ring->count = 0;
    ring->data = static_cast<uint8_t*>(OS_Malloc(size));
    return ring;
}

extern "C" void UTIL_RingFree(UTIL_Ring* ring) {
    CheckRing(ring, SYSERR_CALLER());
    if (ring->data == nullptr) {
        SYSERR_Report(UTIL_ERR_RING_NO_DATA, SYSERR_CALLER(), ring->size, 0);
    } else {
        OS_Free(ring->data);
    }
    OS_Free(ring);
}

extern "C" bool UTIL_RingIsEmpty(const UTIL_Ring* ring) {
    CheckRing(ring, SYSERR_CALLER());
    return ring->count == 0;
}

extern "C" uint16_t UTIL_RingCount(const UTIL_Ring* ring) {
    CheckRing(ring, SYSERR_CALLER());
    return ring->count;
}

// With size 8, head 6 and count 3, a request for 10 bytes has room for 5: they go to slots 6, 7,
// 0, 1 and 2, leaving head 3 and count 8. A short return value is the caller's sign that bytes
// were left over.
extern "C" uint32_t UTIL_RingWrite(UTIL_Ring* ring, const uint8_t* src, uint32_t n) {
    CheckRing(ring, SYSERR_CALLER());
    const uint32_t room = static_cast<uint32_t>(ring->size - ring->count);
    const uint32_t todo = n < room ? n : room;
    uint32_t head = ring->head;
    for (uint32_t i = 0; i < todo; ++i) {
        ring->data[head] = src[i];
        head = (head + 1 == ring->size) ? 0 : head + 1;
    }
    ring->head = static_cast<uint16_t>(head);
    ring->count = static_cast<uint16_t>(ring->count + todo);
    return todo;
}

extern "C" uint32_t UTIL_RingRead(UTIL_Ring* ring, uint8_t* dst, uint32_t n) {
    CheckRing(ring, SYSERR_CALLER());
    const uint32_t todo = n < ring->count ? n : ring->count;
    uint32_t tail = ring->tail;
    for (uint32_t i = 0; i < todo; ++i) {
        dst[i] = ring->data[tail];
        tail = (tail + 1 == ring->size) ? 0 : tail + 1;
    }
    ring->tail = static_cast<uint16_t>(tail);
    ring->count = static_cast<uint16_t>(ring->count - todo);
    return todo;
}

extern "C" void UTIL_RingClear(UTIL_Ring* ring) {
    CheckRing(ring, SYSERR_CALLER());
    ring->count = 0;
    ring->head = 0;
    ring->tail = 0;
}
