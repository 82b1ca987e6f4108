// The checked heap over its own arena.
//
// Two layers:
// - the allocator: a small first-fit allocator with address-ordered free
//   chunks that coalesce on release; it grows inside the fixed arena through
//   OS_Sbrk. Its lock is the scheduler lock.
// - the checked layer (OS_Malloc / OS_Free): a 24-byte header recording the
//   allocating code, a guard byte behind the data, fill patterns, a live list
//   and a quarantine of released blocks that are checked again before their
//   memory goes back to the allocator.
#include "system/os_heap.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "system/os_heap_pools.h"
#include "system/os_task.h"
#include "system/util_text.h"
#include "system/syserr.h"

namespace {

// ---------------------------------------------------------------- arena

alignas(16) uint8_t g_arena[OS_HEAP_ARENA_BYTES];
uintptr_t g_break = 0;  // 0 until the first OS_Sbrk: then the arena start

uintptr_t ArenaBase() { return reinterpret_cast<uintptr_t>(&g_arena[0]); }
uintptr_t ArenaEnd() { return ArenaBase() + OS_HEAP_ARENA_BYTES; }
uintptr_t CurrentBreak() { return g_break == 0 ? ArenaBase() : g_break; }

// ---------------------------------------------------------------- allocator

// Chunk header of the allocator (8 bytes). Chunks are multiples of 8 bytes.
struct Chunk {
    uint32_t bytes;      // whole chunk, header included
    uint32_t next_free;  // free chunks: next free chunk (address order), 0 = end
};
static_assert(sizeof(Chunk) == 8);
constexpr uint32_t kChunkAlign = 8;
constexpr uint32_t kMinChunk = 16;

uint32_t g_free_head = 0;  // first free chunk, address order

Chunk* ChunkAt(uint32_t address) { return OS_U32ToPtr<Chunk>(address); }

// Takes bytes (already a multiple of 8, header included) or returns 0.
uint32_t ChunkTake(uint32_t bytes) {
    uint32_t prev = 0;
    for (uint32_t c = g_free_head; c != 0; prev = c, c = ChunkAt(c)->next_free) {
        Chunk* chunk = ChunkAt(c);
        if (chunk->bytes < bytes) {
            continue;
        }
        uint32_t next = chunk->next_free;
        if (chunk->bytes - bytes >= kMinChunk) {
            // Split: the tail stays free in the same list position.
            const uint32_t rest = c + bytes;
            ChunkAt(rest)->bytes = chunk->bytes - bytes;
            ChunkAt(rest)->next_free = next;
            chunk->bytes = bytes;
            next = rest;
        }
        if (prev == 0) {
            g_free_head = next;
        } else {
            ChunkAt(prev)->next_free = next;
        }
        chunk->next_free = 0;
        return c;
    }
    // No fit: grow the arena. A free chunk ending at the break is extended.
    uint32_t last = 0;
    uint32_t before_last = 0;
    for (uint32_t c = g_free_head; c != 0; c = ChunkAt(c)->next_free) {
        before_last = last;
        last = c;
    }
    const uint32_t brk = static_cast<uint32_t>(CurrentBreak());
    if (last != 0 && last + ChunkAt(last)->bytes == brk) {
        const uint32_t more = bytes - ChunkAt(last)->bytes;
        if (OS_Sbrk(static_cast<intptr_t>(more)) == reinterpret_cast<void*>(-1)) {
            return 0;
        }
        if (before_last == 0) {
            g_free_head = 0;
        } else {
            ChunkAt(before_last)->next_free = 0;
        }
        ChunkAt(last)->bytes = bytes;
        ChunkAt(last)->next_free = 0;
        return last;
    }
    void* got = OS_Sbrk(static_cast<intptr_t>(bytes));
    if (got == reinterpret_cast<void*>(-1)) {
        return 0;
    }
    const uint32_t c = OS_PtrToU32(got);
    ChunkAt(c)->bytes = bytes;
    ChunkAt(c)->next_free = 0;
    return c;
}

void ChunkRelease(uint32_t c) {
    uint32_t prev = 0;
    uint32_t next = g_free_head;
    while (next != 0 && next < c) {
        prev = next;
        next = ChunkAt(next)->next_free;
    }
    Chunk* chunk = ChunkAt(c);
    chunk->next_free = next;
    if (next != 0 && c + chunk->bytes == next) {
        chunk->bytes += ChunkAt(next)->bytes;
        chunk->next_free = ChunkAt(next)->next_free;
    }
    if (prev == 0) {
        g_free_head = c;
    } else if (prev + ChunkAt(prev)->bytes == c) {
        ChunkAt(prev)->bytes += chunk->bytes;
        ChunkAt(prev)->next_free = chunk->next_free;
    } else {
        ChunkAt(prev)->next_free = c;
    }
}

// The allocator's entries; its lock is the scheduler lock. Returns the
// address of n usable bytes, or 0.
uint32_t AllocatorTake(uint32_t n) {
    // n + header, rounded up to the chunk alignment, without wrapping.
    if (n > 0xFFFFFFFFu - sizeof(Chunk) - kChunkAlign) {
        return 0;
    }
    uint32_t bytes = (n + static_cast<uint32_t>(sizeof(Chunk)) + kChunkAlign - 1) & ~(kChunkAlign - 1);
    if (bytes < kMinChunk) {
        bytes = kMinChunk;
    }
    OS_SchedLock lock;
    const uint32_t c = ChunkTake(bytes);
    return c == 0 ? 0 : c + static_cast<uint32_t>(sizeof(Chunk));
}

void AllocatorRelease(uint32_t address) {
    OS_SchedLock lock;
    ChunkRelease(address - static_cast<uint32_t>(sizeof(Chunk)));
}

// ---------------------------------------------------------------- checked layer

constexpr std::array<uint8_t, 8> kPattern = {0x0C, 0x56, 0x21, 0x63, 0xAE, 0x2B, 0x0D, 0x39};
static_assert(kPattern[0] == 12, "a released block's first byte reads as a deleted timer's tag");
static_assert((OS_HEAP_PATTERN_0 >> 24) == kPattern[0] && (OS_HEAP_PATTERN_1 & 0xFF) == kPattern[7]);

OS_HeapBlock g_live;        // sentinel of the live list (oldest first)
OS_HeapBlock g_quarantine;  // sentinel of the quarantine (newest first)
OS_HeapStats g_stats;

OS_HeapBlock* BlockAt(uint32_t address) { return OS_U32ToPtr<OS_HeapBlock>(address); }
uint32_t Addr(const OS_HeapBlock* b) { return OS_PtrToU32(b); }
uint8_t* DataOf(OS_HeapBlock* b) { return reinterpret_cast<uint8_t*>(b + 1); }

void ListInit(OS_HeapBlock* sentinel) {
    sentinel->next = Addr(sentinel);
    sentinel->previous = Addr(sentinel);
}

void ListUnlink(OS_HeapBlock* b) {
    BlockAt(b->previous)->next = b->next;
    BlockAt(b->next)->previous = b->previous;
    b->next = 0;
    b->previous = 0;
}

void ListInsertAfter(OS_HeapBlock* where, OS_HeapBlock* b) {
    b->previous = Addr(where);
    b->next = where->next;
    BlockAt(where->next)->previous = Addr(b);
    where->next = Addr(b);
}

void ListInsertBefore(OS_HeapBlock* where, OS_HeapBlock* b) {
    ListInsertAfter(BlockAt(where->previous), b);
}

void PutPattern(uint8_t* unit) { std::memcpy(unit, kPattern.data(), kPattern.size()); }
bool HasPattern(const uint8_t* unit) {
    return std::memcmp(unit, kPattern.data(), kPattern.size()) == 0;
}

// The caller's frame: the frame of whoever called the function that
// evaluates this (see OS_StackWalk for the host frame layout).
[[gnu::always_inline]] inline const void* CallerFrame() {
    return *static_cast<void* const*>(__builtin_frame_address(0));
}

// A block data pointer as the checked layer sees it: inside the part of the
// arena handed out so far, with room for the header in front.
bool InArena(uintptr_t p) {
    return p >= ArenaBase() + sizeof(Chunk) + sizeof(OS_HeapBlock) && p < CurrentBreak();
}

[[noreturn]] void FatalBlock(const OS_HeapBlock* b) {
    SYSERR_Fatal(b->caller, b->caller_caller, b->caller);
}

// The lists start empty even for code that allocates before OS_HeapInit.
void EnsureLists() {
    if (g_live.next == 0) {
        ListInit(&g_live);
        ListInit(&g_quarantine);
    }
}

void* HeapMalloc(uint32_t size, uint32_t caller, const void* caller_frame) {
    EnsureLists();
    if (size > 0xFFFFFFFFu - OS_HEAP_OVERHEAD) {
        SYSERR_Fatal(size, 0, caller);
    }
    const uint32_t raw = AllocatorTake(size + OS_HEAP_OVERHEAD);
    if (raw == 0) {
        SYSERR_Fatal(size, 0, caller);
    }
    OS_HeapBlock* b = BlockAt(raw);
    b->caller = caller;
    uint32_t up = 0;
    b->caller_caller = OS_StackWalk(caller_frame, &up, 1) == 1 ? up : 0;
    b->next = 0;
    b->previous = 0;
    b->size = size;
    b->unused = 0;
    b->tag = OS_HEAP_TAG_LIVE;
    uint8_t* data = DataOf(b);
    if (size >= 8) {
        PutPattern(data);
        PutPattern(data + (size & ~7u) - 8);
    }
    data[size] = OS_HEAP_GUARD;

    OS_SchedLock lock;
    g_stats.live_count++;
    g_stats.live_bytes += size;
    if (size > g_stats.largest_size) g_stats.largest_size = size;
    if (g_stats.live_count > g_stats.max_live_count) g_stats.max_live_count = g_stats.live_count;
    if (g_stats.live_bytes > g_stats.max_live_bytes) g_stats.max_live_bytes = g_stats.live_bytes;
    ListInsertBefore(&g_live, b);
    return data;
}

// Final check of a block leaving the quarantine, then back to the allocator.
void ReleaseQuarantined(OS_HeapBlock* b) {
    const uintptr_t data = reinterpret_cast<uintptr_t>(DataOf(b));
    if (!InArena(data)) {
        SYSERR_Fatal(Addr(b), 0, SYSERR_CALLER());
    }
    if (b->tag != OS_HEAP_TAG_FREED || b->size >= CurrentBreak() - data ||
        DataOf(b)[b->size] != OS_HEAP_GUARD) {
        FatalBlock(b);
    }
    const uint32_t units = b->size / 8;
    for (uint32_t u = 0; u < units; ++u) {
        if (!HasPattern(DataOf(b) + 8 * u)) {
            FatalBlock(b);  // written after release
        }
    }
    AllocatorRelease(Addr(b));
}

void HeapFree(void* p) {
    if (p == nullptr) {
        return;
    }
    const uintptr_t data = reinterpret_cast<uintptr_t>(p);
    if (!InArena(data)) {
        SYSERR_Fatal(OS_PtrToU32(p), 0, SYSERR_CALLER());
    }
    OS_HeapBlock* b = reinterpret_cast<OS_HeapBlock*>(p) - 1;
    // The guard is read only when the recorded size keeps it inside the arena.
    if (b->tag != OS_HEAP_TAG_LIVE || b->size >= CurrentBreak() - data ||
        DataOf(b)[b->size] != OS_HEAP_GUARD) {
        FatalBlock(b);
    }
    {
        OS_SchedLock lock;
        if (g_stats.live_count == 0 || b->size > g_stats.live_bytes) {
            SYSERR_Fatal(0, 0, SYSERR_CALLER());
        }
        g_stats.live_count--;
        g_stats.live_bytes -= b->size;
        ListUnlink(b);
    }
    b->tag = OS_HEAP_TAG_FREED;
    const uint32_t units = b->size / 8;
    for (uint32_t u = 0; u < units; ++u) {
        PutPattern(DataOf(b) + 8 * u);
    }
    OS_SchedLock lock;
    ListInsertAfter(&g_quarantine, b);
    g_stats.quarantine_bytes += b->size + OS_HEAP_OVERHEAD;
    bool first = true;
    while ((g_stats.quarantine_bytes > OS_HEAP_QUARANTINE_BYTES ||
            (first && g_stats.quarantine_overflowed != 0)) &&
           g_quarantine.previous != Addr(&g_quarantine)) {
        first = false;
        OS_HeapBlock* oldest = BlockAt(g_quarantine.previous);
        g_stats.quarantine_overflowed = 1;
        g_stats.quarantine_bytes -= oldest->size + OS_HEAP_OVERHEAD;
        ListUnlink(oldest);
        ReleaseQuarantined(oldest);
    }
}

}  // namespace

extern "C" {

void OS_HeapInit(void) {
    // The whole arena is free again, as after a reset.
    g_break = 0;
    g_free_head = 0;
    g_stats = OS_HeapStats{};
    ListInit(&g_live);
    ListInit(&g_quarantine);
}

void* OS_Sbrk(intptr_t increment) {
    if (cyg_scheduler_read_lock() == 0) {
        SYSERR_Fatal(0, 0, SYSERR_CALLER());
    }
    const uintptr_t old = CurrentBreak();
    const intptr_t room_up = static_cast<intptr_t>(ArenaEnd() - old);
    const intptr_t room_down = -static_cast<intptr_t>(old - ArenaBase());
    if (increment > room_up || increment < room_down) {
        errno = ENOMEM;
        return reinterpret_cast<void*>(-1);
    }
    g_break = old + increment;
    return reinterpret_cast<void*>(old);
}

[[gnu::noinline]] void* OS_Malloc(uint32_t size) {
    return HeapMalloc(size, SYSERR_CALLER(), CallerFrame());
}

[[gnu::noinline]] void* OS_MallocPlain(uint32_t size) {
    return HeapMalloc(size, SYSERR_CALLER(), CallerFrame());
}

[[gnu::noinline]] void* OS_Calloc(uint32_t count, uint32_t size) {
    const uint64_t total = static_cast<uint64_t>(count) * size;
    if (total > 0xFFFFFFFFu) {
        SYSERR_Fatal(0xFFFFFFFFu, 0, SYSERR_CALLER());
    }
    void* p = HeapMalloc(static_cast<uint32_t>(total), SYSERR_CALLER(), CallerFrame());
    std::memset(p, 0, static_cast<size_t>(total));
    return p;
}

void OS_Free(void* p) { HeapFree(p); }
void OS_FreePlain(void* p) { HeapFree(p); }

void OS_FreeAnyHeap(void* p) {
    if (BT_PrivateHeapContains(p)) {
        clxFree(p);
        return;
    }
    HeapFree(p);
}
void OS_FreeAnyHeapAlt(void* p) { OS_FreeAnyHeap(p); }
void OS_FreeUnlessConst(void* p) __attribute__((alias("OS_FreeAnyHeap")));

// Host frame layout (x86-64 and AArch64 with frame pointers): a frame
// pointer fp points at {saved frame pointer of the caller, return address
// into the caller}. The walk records the return address of each frame and
// follows the saved frame pointer. A frame pointer is followed only while it
// stays inside the running thread's stack, rises strictly and is aligned, so
// a frame built without a frame pointer ends the walk instead of faulting.
// Return addresses that do not point into code end the walk uncounted.
uint32_t OS_StackWalk(const void* frame_pointer, uint32_t* out, uint32_t max) {
    if (out == nullptr || max == 0 || frame_pointer == nullptr) {
        return 0;
    }
    const cyg_handle_t self = cyg_thread_self();
    if (self == 0) {
        return 0;
    }
    // The bounds only: the thread information would also measure the stack's
    // use, a scan of the whole stack on every allocation.
    const cyg_uint32 size = cyg_thread_get_stack_size(self);
    if (size == 0) {
        return 0;
    }
    const uintptr_t low = cyg_thread_get_stack_base(self);
    const uintptr_t high = low + size;
    uintptr_t fp = reinterpret_cast<uintptr_t>(frame_pointer);
    uintptr_t previous = 0;
    uint32_t count = 0;
    while (count < max) {
        // The bound is compared without a sum: a pointer near the top of the
        // address space would wrap past 0 and pass.
        if (fp < low || fp > high - 2 * sizeof(uintptr_t) || (fp & (sizeof(uintptr_t) - 1)) != 0 ||
            fp <= previous) {
            break;
        }
        const uintptr_t* frame = reinterpret_cast<const uintptr_t*>(fp);
        const uintptr_t ret = frame[1];
        if (ret > 0xFFFFFFFFu || !UTIL_IsCodeAddress(static_cast<uint32_t>(ret))) {
            break;
        }
        out[count++] = static_cast<uint32_t>(ret);
        previous = fp;
        fp = frame[0];
    }
    return count;
}

bool OS_HeapArenaContains(const void* p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return a >= ArenaBase() && a < ArenaEnd();
}
uintptr_t OS_HeapArenaBase(void) { return ArenaBase(); }
uintptr_t OS_HeapArenaEnd(void) { return ArenaEnd(); }

void OS_HeapGetStats(OS_HeapStats* out) {
    OS_SchedLock lock;
    *out = g_stats;
}

}  // extern "C"
