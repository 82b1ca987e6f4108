// The Bluetooth host stack's private heap.
#include "Bluetooth/bt_heap.h"

#include <cstddef>

#include "platform/bt/bt_host_stack.h"
#include "system/syserr.h"

// Serves the host stack's allocations from one fixed array by moving a pointer forward.
// BT_InstallHeapCallbacks hands the four hooks to the stack, whose init hook must run before the
// first allocation. A released block is only checked for membership; its space returns when init
// or destroy rewinds the pointer.
alignas(16) uint8_t BT_PrivateHeap[BT_PRIVATE_HEAP_BYTES];

namespace {
// The bump pointer: null until the first reset hook runs.
uint8_t* g_next = nullptr;

const ClxHeapHooks kHooks = {&BT_HeapInit, &BT_HeapDestroy, &BT_HeapAllocate, &BT_HeapFree};
}  // namespace

extern "C" {

bool BT_PrivateHeapContains(const void* p) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    const auto base = reinterpret_cast<uintptr_t>(&BT_PrivateHeap[0]);
    return a >= base && a < base + BT_PRIVATE_HEAP_BYTES;
}

bool BT_FreeIfPrivateHeap(void* p) {
    if (!BT_PrivateHeapContains(p)) return false;
    clxFree(p);
    return true;
}

void BT_HeapInit(void) { g_next = &BT_PrivateHeap[0]; }
void BT_HeapDestroy(void) { g_next = &BT_PrivateHeap[0]; }

void* BT_HeapAllocate(uint32_t size) {
    if (g_next == nullptr) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    const uintptr_t end = reinterpret_cast<uintptr_t>(&BT_PrivateHeap[0]) + BT_PRIVATE_HEAP_BYTES;
    // Rounds up to 8 bytes: 13 becomes 16. A size of 0 moves nothing, so the next block gets the
    // same address.
    const uintptr_t next = reinterpret_cast<uintptr_t>(g_next) + ((static_cast<uintptr_t>(size) + 7u) & ~uintptr_t{7});
    // A block may end exactly at the region's end.
    if (next > end) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    void* result = g_next;
    g_next = reinterpret_cast<uint8_t*>(next);
    return result;
}

void BT_HeapFree(void* p) {
    if (!BT_PrivateHeapContains(p)) SYSERR_Fatal(0, 0, SYSERR_CALLER());
}

void BT_InstallHeapCallbacks(void) { clxInstallHeapHooks(&kHooks); }

uint32_t BT_HeapUsed(void) {
    return g_next == nullptr ? 0 : static_cast<uint32_t>(g_next - &BT_PrivateHeap[0]);
}

uint32_t BT_PrivateHeapReleaseCount(void) { return clxPoolReleaseCount(); }

void BT_HeapResetForTest(void) { g_next = nullptr; }

}  // extern "C"
