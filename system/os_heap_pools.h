// The memory pools beside the checked heap that OS_FreeAnyHeap hands a block
// back to: the Bluetooth host stack's private pool. The pool itself and its
// release function are the Bluetooth subsystem's (Bluetooth/bt_heap.cpp);
// the declarations live here so the heap needs nothing from above it.
// Any task, like the heap's own release.
#pragma once

#include <cstdint>

inline constexpr uint32_t BT_PRIVATE_HEAP_BYTES = 262144;

extern "C" {
extern uint8_t BT_PrivateHeap[BT_PRIVATE_HEAP_BYTES];
bool BT_PrivateHeapContains(const void* p);
// The host stack's release function for memory of its pool.
void clxFree(void* p);
}

extern "C" {
// A pointer inside BT_PrivateHeap goes back to the stack's pools (true);
// any other pointer is left to the caller (false).
bool BT_FreeIfPrivateHeap(void* p);
}
