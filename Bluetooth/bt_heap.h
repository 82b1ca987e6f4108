// The Bluetooth host stack's private heap: one 262,144-byte RAM region with a
// bump pointer, from which the stack carves its memory pools at its start.
// Blocks never go back to the region; only the reset hooks rewind it. Memory
// of the region goes back through the stack's own release function, never to
// the checked heap (OS_FreeAnyHeap routes it here through
// BT_FreeIfPrivateHeap).
#pragma once

#include <cstdint>

// The region, its membership test and the release entry: declared in the
// system layer, where the heap's release reaches them.
#include "system/os_heap_pools.h"

extern "C" {
// Heap hooks installed in the stack (BT_InstallHeapCallbacks): the pointer
// back to the start, a bump allocation in multiples of 8 bytes (fatal stop
// before the first reset or beyond the region's end), a release that does
// nothing inside the region and stops fatally outside it.
void BT_HeapInit(void);
void BT_HeapDestroy(void);
void* BT_HeapAllocate(uint32_t size);
void BT_HeapFree(void* p);
void BT_InstallHeapCallbacks(void);
// Bytes handed out since the last reset (0 before the first).
uint32_t BT_HeapUsed(void);
// Releases through the stack's release function so far (diagnostics).
uint32_t BT_PrivateHeapReleaseCount(void);
// Back to power-on: no pointer (tests, a new boot in the same process).
void BT_HeapResetForTest(void);
}
