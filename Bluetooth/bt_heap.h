// The Bluetooth host stack's private memory pool.
//
// The stack carves its memory pools out of one 262,144-byte RAM area; memory
// from it goes back through the stack's own release function, never to the
// checked heap (OS_FreeAnyHeap routes it here).
#pragma once

#include <cstdint>

// The pool, its membership test and the release function: declared in the
// system layer, where the heap's release reaches them.
#include "system/os_heap_pools.h"

extern "C" {
// Releases counted so far (diagnostics).
uint32_t BT_PrivateHeapReleaseCount(void);
}
