// The Bluetooth host stack's private pool area and its release entry.
//
// The pool allocator itself comes with the stack's port; until then nothing
// is carved from the area and a release is only counted.
#include "Bluetooth/bt_heap.h"

#include <cstddef>

alignas(16) uint8_t BT_PrivateHeap[BT_PRIVATE_HEAP_BYTES];

namespace {
uint32_t g_release_count = 0;
}

bool BT_PrivateHeapContains(const void* p) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    const auto base = reinterpret_cast<uintptr_t>(&BT_PrivateHeap[0]);
    return a >= base && a < base + BT_PRIVATE_HEAP_BYTES;
}

void clxFree(void* p) {
    if (p != nullptr) {
        g_release_count++;
    }
}

uint32_t BT_PrivateHeapReleaseCount(void) { return g_release_count; }
