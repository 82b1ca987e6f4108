// The checked heap: block layout, the checks at release and on leaving the
// quarantine, and the fatal stops that name the allocating code.
#include <gtest/gtest.h>

#include <cstring>

#include "Bluetooth/bt_heap.h"
#include "os_spine_support.h"
#include "system/os_heap.h"
#include "system/syserr.h"

namespace os_heap_test {

namespace {

const OS_HeapBlock* Header(const void* p) { return static_cast<const OS_HeapBlock*>(p) - 1; }

constexpr uint8_t kPattern[8] = {0x0C, 0x56, 0x21, 0x63, 0xAE, 0x2B, 0x0D, 0x39};
const char kConstText[] = "constant data";

uint32_t g_expect_code = 0;
uint32_t g_expect_info = 0;

TEST(OsHeap, BlockLayoutPatternAndGuard) {
    spine::Boot([] {
        spine::BareStart();
        auto* small = static_cast<uint8_t*>(OS_Malloc(7));
        auto* eight = static_cast<uint8_t*>(OS_Malloc(8));
        auto* odd = static_cast<uint8_t*>(OS_Malloc(21));
        EXPECT_EQ(Header(small)->tag, OS_HEAP_TAG_LIVE);
        EXPECT_EQ(Header(small)->size, 7u);
        EXPECT_EQ(small[7], OS_HEAP_GUARD);
        EXPECT_EQ(0, std::memcmp(eight, kPattern, 8));
        EXPECT_EQ(eight[8], OS_HEAP_GUARD);
        // 21 bytes: the first unit and the last whole unit (bytes 8..15).
        EXPECT_EQ(0, std::memcmp(odd, kPattern, 8));
        EXPECT_EQ(0, std::memcmp(odd + 8, kPattern, 8));
        EXPECT_EQ(odd[21], OS_HEAP_GUARD);
        EXPECT_NE(Header(odd)->caller, 0u);
        OS_HeapStats st;
        OS_HeapGetStats(&st);
        EXPECT_EQ(st.live_count, 3u);
        EXPECT_EQ(st.live_bytes, 36u);
        OS_Free(eight);
        // Released data is pattern-filled: its first byte reads 12.
        EXPECT_EQ(Header(eight)->tag, OS_HEAP_TAG_FREED);
        EXPECT_EQ(eight[0], 12);
        OS_Free(nullptr);
        OS_HeapGetStats(&st);
        EXPECT_EQ(st.live_count, 2u);
        EXPECT_EQ(st.quarantine_bytes, 8u + OS_HEAP_OVERHEAD);
        void* zero = OS_Calloc(0, 16);
        EXPECT_EQ(Header(zero)->size, 0u);
        OS_Free(zero);
        plat::RequestStop();
    });
}

// Each case ends in the fatal stop; the crash record tells code and info.
struct FatalCase {
    const char* name;
    void (*run)();
};

void OverrunByOne() {
    auto* p = static_cast<uint8_t*>(OS_Malloc(16));
    g_expect_code = Header(p)->caller;
    g_expect_info = Header(p)->caller_caller;
    p[16] = 0;
    OS_Free(p);
}

void DoubleFree() {
    void* p = OS_Malloc(40);
    g_expect_code = Header(p)->caller;
    g_expect_info = Header(p)->caller_caller;
    OS_Free(p);
    OS_Free(p);
}

void WriteAfterFree() {
    auto* victim = static_cast<uint8_t*>(OS_Malloc(64));
    g_expect_code = Header(victim)->caller;
    g_expect_info = Header(victim)->caller_caller;
    OS_Free(victim);
    victim[20] = 0x55;  // lies in the quarantine until 256 KB have followed it
    for (int k = 0; k < 40; ++k) {
        OS_Free(OS_Malloc(8000));
    }
}

void FreeOutsideArena() {
    static uint32_t not_heap[8];
    g_expect_code = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&not_heap[4]));
    g_expect_info = 0;
    OS_Free(&not_heap[4]);
}

void FreeConstant() {
    g_expect_code = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kConstText));
    g_expect_info = 0;
    OS_Free(const_cast<char*>(kConstText));
}

void TooLarge() {
    g_expect_code = 0xFFFFFFF0u;
    g_expect_info = 0;
    OS_Malloc(0xFFFFFFF0u);  // size + header would wrap
}

void ArenaExhausted() {
    g_expect_code = OS_HEAP_ARENA_BYTES;
    g_expect_info = 0;
    OS_Malloc(OS_HEAP_ARENA_BYTES);
}

void CallocOverflow() {
    g_expect_code = 0xFFFFFFFFu;
    g_expect_info = 0;
    OS_Calloc(0x10000, 0x10001);
}

void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

class OsHeapFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(OsHeapFatal, StopsNamingTheCause) {
    spine::ClearCrash();
    static void (*run)() = nullptr;
    run = GetParam().run;
    const plat::RunEnd end = spine::Boot([] {
        spine::BareStart();
        run();
        ADD_FAILURE() << "no fatal stop";
        plat::RequestStop();
    });
    EXPECT_EQ(end, plat::RunEnd::kResetEntry);
    EXPECT_EQ(spine::Crash().count, 1u);
    EXPECT_EQ(spine::Crash().kind, SYSERR_CRASH_KIND_ERROR);
    EXPECT_EQ(spine::Crash().code, g_expect_code);
    EXPECT_EQ(spine::Crash().info, g_expect_info);
}

INSTANTIATE_TEST_SUITE_P(Cases, OsHeapFatal,
                         ::testing::Values(FatalCase{"OverrunByOne", &OverrunByOne},
                                           FatalCase{"DoubleFree", &DoubleFree},
                                           FatalCase{"WriteAfterFree", &WriteAfterFree},
                                           FatalCase{"FreeOutsideArena", &FreeOutsideArena},
                                           FatalCase{"FreeConstant", &FreeConstant},
                                           FatalCase{"TooLarge", &TooLarge},
                                           FatalCase{"ArenaExhausted", &ArenaExhausted},
                                           FatalCase{"CallocOverflow", &CallocOverflow}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OsHeap, QuarantineReturnsOldestBlocksOnceFull) {
    spine::Boot([] {
        spine::BareStart();
        for (int k = 0; k < 100; ++k) {
            OS_Free(OS_Malloc(4000));
        }
        OS_HeapStats st;
        OS_HeapGetStats(&st);
        EXPECT_EQ(st.quarantine_overflowed, 1u);
        EXPECT_LE(st.quarantine_bytes, OS_HEAP_QUARANTINE_BYTES);
        EXPECT_EQ(st.live_count, 0u);
        // Memory comes back: far more than the arena can be allocated in turn.
        for (int k = 0; k < 400; ++k) {
            OS_Free(OS_Malloc(4000));
        }
        plat::RequestStop();
    });
}

// The break as the allocator sees it.
uintptr_t Break() {
    cyg_scheduler_lock();
    const auto b = reinterpret_cast<uintptr_t>(OS_Sbrk(0));
    cyg_scheduler_unlock();
    return b;
}

// Three neighbours released in the order first, last, middle come back as
// one piece: a block as large as the three together takes their place
// without moving the break.
TEST(OsHeap, ReleasedNeighboursMergeIntoOnePiece) {
    spine::Boot([] {
        spine::BareStart();
        void* a = OS_Malloc(60000);
        void* b = OS_Malloc(60000);
        void* c = OS_Malloc(60000);
        void* d = OS_Malloc(100);  // keeps the three away from the break
        OS_Free(a);
        OS_Free(c);
        OS_Free(b);
        // Blocks of 70,000 push the three out of the quarantine; none fits
        // in a single one of them, so none lands where they were.
        void* f[3];
        for (void*& p : f) {
            p = OS_Malloc(70000);
            OS_Free(p);
        }
        OS_HeapStats st;
        OS_HeapGetStats(&st);
        EXPECT_EQ(st.quarantine_bytes, 3 * (70000 + OS_HEAP_OVERHEAD));
        const uintptr_t before = Break();
        void* whole = OS_Malloc(3 * 60000);
        EXPECT_EQ(whole, a);
        EXPECT_EQ(Break(), before);
        OS_Free(whole);
        OS_Free(d);
        plat::RequestStop();
    });
}

// A long random mix of sizes and lifetimes: every live block keeps its own
// bytes (no two blocks share memory) and, once everything is released, the
// memory comes back for as much again.
TEST(OsHeap, RandomUseKeepsBlocksApart) {
    spine::Boot([] {
        spine::BareStart();
        struct Live {
            uint8_t* p = nullptr;
            uint32_t size = 0;
            uint8_t fill = 0;
        };
        static Live live[256];
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return seed >> 8;
        };
        auto intact = [](const Live& l) {
            for (uint32_t i = 0; i < l.size; ++i) {
                if (l.p[i] != l.fill) return false;
            }
            return true;
        };
        uint32_t damaged = 0;
        for (uint32_t step = 0; step < 30000; ++step) {
            Live& l = live[next() % 256];
            if (l.p != nullptr) {
                damaged += intact(l) ? 0 : 1;
                OS_Free(l.p);
                l.p = nullptr;
                continue;
            }
            const uint32_t kind = next() % 100;
            l.size = kind < 70 ? next() % 257 : kind < 95 ? 257 + next() % 2000 : 2257 + next() % 12000;
            l.fill = static_cast<uint8_t>(step);
            l.p = static_cast<uint8_t*>(OS_Malloc(l.size));
            std::memset(l.p, l.fill, l.size);
        }
        for (Live& l : live) {
            if (l.p == nullptr) continue;
            damaged += intact(l) ? 0 : 1;
            OS_Free(l.p);
            l.p = nullptr;
        }
        EXPECT_EQ(damaged, 0u);
        OS_HeapStats st;
        OS_HeapGetStats(&st);
        EXPECT_EQ(st.live_count, 0u);
        for (int k = 0; k < 300; ++k) {
            OS_Free(OS_Malloc(8000));
        }
        plat::RequestStop();
    });
}

TEST(OsHeap, BluetoothPoolPointersNeverReachTheCheckedHeap) {
    spine::Boot([] {
        spine::BareStart();
        const uint32_t before = BT_PrivateHeapReleaseCount();
        OS_FreeAnyHeap(&BT_PrivateHeap[100]);
        OS_FreeUnlessConst(&BT_PrivateHeap[200]);
        OS_FreeAnyHeapAlt(&BT_PrivateHeap[300]);
        EXPECT_EQ(BT_PrivateHeapReleaseCount(), before + 3);
        void* p = OS_Malloc(10);
        OS_FreeAnyHeap(p);
        EXPECT_EQ(Header(p)->tag, OS_HEAP_TAG_FREED);
        plat::RequestStop();
    });
}

TEST(OsHeap, BreakRoutineStaysInsideTheArenaAndNeedsTheLock) {
    spine::ClearCrash();
    const plat::RunEnd end = spine::Boot([] {
        spine::BareStart();
        cyg_scheduler_lock();
        errno = 0;
        EXPECT_EQ(OS_Sbrk(static_cast<intptr_t>(OS_HEAP_ARENA_BYTES) + 1), reinterpret_cast<void*>(-1));
        EXPECT_EQ(errno, ENOMEM);
        // The start-up thread runs with the scheduler locked; without any
        // lock the break routine is a fatal stop.
        while (cyg_scheduler_read_lock() > 0) cyg_scheduler_unlock();
        OS_Sbrk(8);
        ADD_FAILURE() << "no fatal stop";
    });
    EXPECT_EQ(end, plat::RunEnd::kResetEntry);
    EXPECT_EQ(spine::Crash().code, 0u);
}

// A saved frame pointer at the top of the address space: the pointer plus the
// frame's two words wraps past 0 and must not pass the stack's bound (the walk
// would read there). The walk keeps the frames before it and ends.
uint32_t g_walk_count = 0;
uint32_t g_walk[4] = {};
uint32_t g_walk_return = 0;

void WalkFromAWrappingFrame(cyg_addrword_t) {
    g_walk_return = SYSERR_HERE();
    alignas(16) uintptr_t frame[2] = {UINTPTR_MAX - 15, g_walk_return};
    g_walk_count = OS_StackWalk(frame, g_walk, 4);
    EXPECT_EQ(OS_StackWalk(reinterpret_cast<const void*>(UINTPTR_MAX - 15), g_walk + 1, 3), 0u);
    plat::RequestStop();
}

TEST(OsHeap, StackWalkEndsAtAFramePointerThatWrapsPastZero) {
    spine::ClearCrash();
    const plat::RunEnd end = spine::Boot([] {
        spine::BareStart();
        spine::SpawnThread(&WalkFromAWrappingFrame);
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(g_walk_count, 1u);
    EXPECT_EQ(g_walk[0], g_walk_return);
}

}  // namespace

}  // namespace os_heap_test
