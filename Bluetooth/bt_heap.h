// The Bluetooth host stack's private memory pool.
//
// The stack carves its memory pools out of one 262,144-byte RAM area; memory
// from it goes back through the stack's own release function, never to the
// checked heap (OS_FreeAnyHeap routes it here).
#pragma once

#include <cstdint>

inline constexpr uint32_t BT_PRIVATE_HEAP_BYTES = 262144;

extern "C" {
extern uint8_t BT_PrivateHeap[BT_PRIVATE_HEAP_BYTES];
bool BT_PrivateHeapContains(const void* p);
// The host stack's release function for memory of its pool.
void clxFree(void* p);
// Releases counted so far (diagnostics).
uint32_t BT_PrivateHeapReleaseCount(void);
}
