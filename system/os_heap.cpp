// The checked heap over its own arena.
//
// Two layers:
// - the allocator: segregated free lists (bins by size) over boundary-tagged
//   chunks that coalesce on release, so that taking and returning memory
//   costs the same however many chunks are free; it grows inside the fixed
//   arena through OS_Sbrk. Its lock is the scheduler lock.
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
bool g_detached = false;  // between two host boots: frees are ignored (OS_HeapDetachForTest)

uintptr_t ArenaBase() { return reinterpret_cast<uintptr_t>(&g_arena[0]); }
uintptr_t ArenaEnd() { return ArenaBase() + OS_HEAP_ARENA_BYTES; }
uintptr_t CurrentBreak() { return g_break == 0 ? ArenaBase() : g_break; }

// ---------------------------------------------------------------- allocator

// Chunks are multiples of 8 bytes and tile the arena up to the break. Each
// starts with an 8-byte header: its size with two flags in the low bits, and
// a second word that is 0 while the chunk is in use. A free chunk keeps its
// neighbours on its bin's list in the second and third words and repeats its
// size in its last word, so that a release finds the chunk before it and
// coalesces in constant time.
//
// Free chunks sit in segregated bins: one bin per exact size up to 2 KB,
// then four bins per power of two. A bitmap of the non-empty bins finds the
// smallest bin that can serve a request with a few bit scans; inside a bin of
// mixed sizes the first chunk that fits is taken. Adjacent free chunks are
// always coalesced, so the chunk before a free chunk is in use.
struct Chunk {
    uint32_t head;       // whole chunk in bytes, header included | flags
    uint32_t next_free;  // free chunks: next chunk in the bin, 0 = end; 0 while in use
};
static_assert(sizeof(Chunk) == 8);
constexpr uint32_t kChunkAlign = 8;
constexpr uint32_t kMinChunk = 16;
constexpr uint32_t kInUse = 1;     // flag: the chunk is handed out
constexpr uint32_t kPrevFree = 2;  // flag: the chunk before it is free (its last word is its size)
constexpr uint32_t kSizeMask = ~(kChunkAlign - 1);

constexpr uint32_t kSmallLimit = 2048;                 // exact-size bins below this
constexpr uint32_t kSmallBins = kSmallLimit / kChunkAlign;
constexpr uint32_t kFirstLargeExponent = 11;           // 2^11 == kSmallLimit
constexpr uint32_t kLastLargeExponent = 19;            // the arena is below 2^20 bytes
constexpr uint32_t kBinCount = kSmallBins + (kLastLargeExponent - kFirstLargeExponent + 1) * 4;
static_assert(OS_HEAP_ARENA_BYTES < (1u << (kLastLargeExponent + 1)));

uint32_t g_bin[kBinCount];                 // first free chunk of each bin, 0 = empty
uint64_t g_bin_bits[(kBinCount + 63) / 64];  // bit b set: bin b is not empty
uint32_t g_tail = 0;                       // the free chunk that ends at the break, 0 = none

Chunk* ChunkAt(uint32_t address) { return OS_U32ToPtr<Chunk>(address); }
uint32_t& Word(uint32_t address) { return *OS_U32ToPtr<uint32_t>(address); }
uint32_t SizeOf(uint32_t c) { return ChunkAt(c)->head & kSizeMask; }
uint32_t& PrevFreeOf(uint32_t c) { return Word(c + 8); }

uint32_t BinOf(uint32_t bytes) {
    if (bytes < kSmallLimit) {
        return bytes / kChunkAlign;
    }
    const uint32_t e = 31u - static_cast<uint32_t>(__builtin_clz(bytes));
    return kSmallBins + (e - kFirstLargeExponent) * 4 + ((bytes >> (e - 2)) & 3);
}

void BinInsert(uint32_t c, uint32_t bytes) {
    const uint32_t b = BinOf(bytes);
    const uint32_t first = g_bin[b];
    ChunkAt(c)->next_free = first;
    PrevFreeOf(c) = 0;
    if (first != 0) {
        PrevFreeOf(first) = c;
    }
    g_bin[b] = c;
    g_bin_bits[b / 64] |= uint64_t{1} << (b % 64);
}

void BinRemove(uint32_t c) {
    const uint32_t next = ChunkAt(c)->next_free;
    const uint32_t prev = PrevFreeOf(c);
    if (prev != 0) {
        ChunkAt(prev)->next_free = next;
    } else {
        const uint32_t b = BinOf(SizeOf(c));
        g_bin[b] = next;
        if (next == 0) {
            g_bin_bits[b / 64] &= ~(uint64_t{1} << (b % 64));
        }
    }
    if (next != 0) {
        PrevFreeOf(next) = prev;
    }
}

// A free chunk of 'bytes' at c, not yet in a bin: header, footer, the
// next chunk's flag (or the tail), and its bin.
void MakeFree(uint32_t c, uint32_t bytes) {
    ChunkAt(c)->head = bytes;  // the chunk before a free chunk is in use
    Word(c + bytes - 4) = bytes;
    const uint32_t after = c + bytes;
    if (after == static_cast<uint32_t>(CurrentBreak())) {
        g_tail = c;
    } else {
        ChunkAt(after)->head |= kPrevFree;
    }
    BinInsert(c, bytes);
}

// The first non-empty bin from b on, or kBinCount.
uint32_t NonEmptyBinFrom(uint32_t b) {
    for (uint32_t w = b / 64; w < sizeof g_bin_bits / sizeof g_bin_bits[0]; ++w) {
        uint64_t bits = g_bin_bits[w];
        if (w == b / 64) {
            bits &= ~uint64_t{0} << (b % 64);
        }
        if (bits != 0) {
            return w * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
        }
    }
    return kBinCount;
}

// A free chunk of at least 'bytes', or 0.
uint32_t FindFit(uint32_t bytes) {
    uint32_t b = BinOf(bytes);
    if (b >= kSmallBins) {
        // A bin of mixed sizes: its first chunk that is large enough.
        for (uint32_t c = g_bin[b]; c != 0; c = ChunkAt(c)->next_free) {
            if (SizeOf(c) >= bytes) {
                return c;
            }
        }
        ++b;
    }
    // Every chunk in a later bin is large enough.
    b = NonEmptyBinFrom(b);
    return b < kBinCount ? g_bin[b] : 0;
}

// Takes bytes (already a multiple of 8, header included) or returns 0.
uint32_t ChunkTake(uint32_t bytes) {
    if (const uint32_t c = FindFit(bytes); c != 0) {
        BinRemove(c);
        const uint32_t have = SizeOf(c);
        if (c == g_tail) {
            g_tail = 0;
        }
        if (have - bytes >= kMinChunk) {
            // Split: the rest stays free.
            ChunkAt(c)->head = bytes | kInUse;
            MakeFree(c + bytes, have - bytes);
        } else {
            ChunkAt(c)->head = have | kInUse;
            const uint32_t after = c + have;
            if (after != static_cast<uint32_t>(CurrentBreak())) {
                ChunkAt(after)->head &= ~kPrevFree;
            }
        }
        ChunkAt(c)->next_free = 0;
        return c;
    }
    // No fit: grow the arena. A free chunk ending at the break is extended.
    if (g_tail != 0) {
        const uint32_t last = g_tail;
        const uint32_t more = bytes - SizeOf(last);
        if (OS_Sbrk(static_cast<intptr_t>(more)) == reinterpret_cast<void*>(-1)) {
            return 0;
        }
        BinRemove(last);
        g_tail = 0;
        ChunkAt(last)->head = bytes | kInUse;
        ChunkAt(last)->next_free = 0;
        return last;
    }
    void* got = OS_Sbrk(static_cast<intptr_t>(bytes));
    if (got == reinterpret_cast<void*>(-1)) {
        return 0;
    }
    const uint32_t c = OS_PtrToU32(got);
    ChunkAt(c)->head = bytes | kInUse;
    ChunkAt(c)->next_free = 0;
    return c;
}

void ChunkRelease(uint32_t c) {
    uint32_t bytes = SizeOf(c);
    const uint32_t after = c + bytes;
    if (after != static_cast<uint32_t>(CurrentBreak()) && (ChunkAt(after)->head & kInUse) == 0) {
        BinRemove(after);
        bytes += SizeOf(after);
        if (after == g_tail) {
            g_tail = 0;
        }
    }
    if ((ChunkAt(c)->head & kPrevFree) != 0) {
        const uint32_t before = c - Word(c - 4);
        BinRemove(before);
        bytes += SizeOf(before);
        c = before;
    }
    MakeFree(c, bytes);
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
    if (p == nullptr || g_detached) {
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
    g_detached = false;
    g_break = 0;
    std::memset(g_bin, 0, sizeof g_bin);
    std::memset(g_bin_bits, 0, sizeof g_bin_bits);
    g_tail = 0;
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

void OS_HeapDetachForTest(void) { g_detached = true; }
void OS_FreePlain(void* p) { HeapFree(p); }

void OS_FreeAnyHeap(void* p) {
    if (BT_FreeIfPrivateHeap(p)) return;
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
