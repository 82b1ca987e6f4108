// The checked heap: the one heap of the program.
//
// Every block records who allocated it (the caller and the caller's caller),
// carries a tag and a guard byte, is filled with a recognisable pattern and is
// checked on release. Released blocks wait in a quarantine of up to 256 KB and
// are checked again for writes after release before their memory really goes
// back to the allocator. Every inconsistency, and allocation failure, is a
// fatal stop naming the allocating code: no caller ever sees a null result.
//
// The memory comes from a fixed 646,144-byte arena in firmware RAM, grown by
// the break routine OS_Sbrk under the scheduler lock.
// Any task, and timer or call-after functions: the lists change under the
// scheduler lock (OS_Sbrk insists on it). Not from an interrupt routine.
#pragma once

#include <cstddef>
#include <cstdint>

// Header in front of every block's data (24 bytes).
struct OS_HeapBlock {
    uint32_t caller;         // return address of the code that called OS_Malloc
    uint32_t caller_caller;  // the next return address up the stack, 0 when none
    uint32_t next;           // next block on its list (live list or quarantine)
    uint32_t previous;       // previous block on its list
    uint32_t size;           // size the caller asked for
    uint16_t unused;
    uint16_t tag;            // OS_HEAP_TAG_LIVE or OS_HEAP_TAG_FREED
};
static_assert(sizeof(OS_HeapBlock) == 24);

inline constexpr uint16_t OS_HEAP_TAG_LIVE = 0xC1E5;
inline constexpr uint16_t OS_HEAP_TAG_FREED = 0xF1EA;
inline constexpr uint8_t OS_HEAP_GUARD = 0x9E;
// Fill pattern words; laid out in memory as 0C 56 21 63 AE 2B 0D 39, so the
// first byte of a released block's data is 12 (a deleted timer's tag).
inline constexpr uint32_t OS_HEAP_PATTERN_0 = 0x0C562163;
inline constexpr uint32_t OS_HEAP_PATTERN_1 = 0xAE2B0D39;
inline constexpr uint32_t OS_HEAP_ARENA_BYTES = 646144;
inline constexpr uint32_t OS_HEAP_QUARANTINE_BYTES = 0x40000;
// Bytes taken from the allocator per block beyond the caller's size:
// the header and the guard byte.
inline constexpr uint32_t OS_HEAP_OVERHEAD = 25;

// Statistics, kept for memory-image inspection only.
struct OS_HeapStats {
    uint32_t live_count;
    uint32_t live_bytes;
    uint32_t largest_size;
    uint32_t max_live_count;
    uint32_t max_live_bytes;
    uint32_t quarantine_bytes;
    uint32_t quarantine_overflowed;  // set the first time a block leaves the quarantine
};

extern "C" {
// Heap lists and statistics; the first step of start-up, before anything allocates.
void OS_HeapInit(void);
// Host tests, between two boots of one process: the heap of the boot that
// ended may already have been set up anew by a run that kept no record of
// the modules' blocks, so until the next OS_HeapInit a free is ignored (the
// block is forgotten with the heap it lay in).
void OS_HeapDetachForTest(void);

// Allocation: never returns null (failure is a fatal stop, code = size).
void* OS_Malloc(uint32_t size);
// Release: null is ignored; anything wrong is a fatal stop.
void OS_Free(void* p);
// count x size bytes, zero-filled; a product that does not fit in 32 bits is
// the allocation-failure fatal stop.
void* OS_Calloc(uint32_t count, uint32_t size);

// Release of memory that may come from the Bluetooth host stack's private
// pool (handed to that stack's release function) or from this heap.
void OS_FreeAnyHeap(void* p);
void OS_FreeAnyHeapAlt(void* p);
// The same function under the name used by older code.
void OS_FreeUnlessConst(void* p);

// Pass-through entries for function-pointer tables; the recorded caller is
// the caller of these functions.
void* OS_MallocPlain(uint32_t size);
void OS_FreePlain(void* p);

// The allocator's break routine: moves the break by increment bytes inside
// the arena and returns the old break, or (void*)-1 with errno ENOMEM when the
// new break would leave the arena. The scheduler lock must be held.
void* OS_Sbrk(intptr_t increment);

// Return-address walk from a frame (see os_heap.cpp for the host frame
// layout); writes at most max entries and returns the count.
uint32_t OS_StackWalk(const void* frame_pointer, uint32_t* out, uint32_t max);

// Arena bounds and membership (the arena counts as firmware RAM).
bool OS_HeapArenaContains(const void* p);
uintptr_t OS_HeapArenaBase(void);
uintptr_t OS_HeapArenaEnd(void);

// Statistics snapshot.
void OS_HeapGetStats(OS_HeapStats* out);
}
