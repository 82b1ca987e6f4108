// The stack's platform port: the private heap's bump allocation and its
// bounds, the release front end, and the OS port's time conversions and
// thread creation.
#include <cyg/kernel/kapi.h>

#include <cstring>

#include "bt_support.h"
#include "system/os_heap.h"

namespace bt_port_test {

namespace {

using bttest::OnBt;

TEST(BtHeap, BumpAllocationAndBounds) {
    struct Case {
        uint32_t first;   // an allocation that leaves `room` bytes to the end
        uint32_t second;  // then this one
        bool fatal;
    };
    // Sizes round up to 8, so the second row needs 16 bytes where 8 are left. The third fills the
    // region completely, and even a single byte must then stop.
    const Case cases[] = {
        {BT_PRIVATE_HEAP_BYTES - 8, 8, false},  // ends exactly at the region's end
        {BT_PRIVATE_HEAP_BYTES - 8, 9, true},   // one byte more (rounds to 16)
        {BT_PRIVATE_HEAP_BYTES, 1, true},
    };
    for (const Case& c : cases) {
        const auto r = OnBt([&] {
            BT_HeapInit();
            EXPECT_EQ(BT_HeapAllocate(c.first), &BT_PrivateHeap[0]);
            // In the fatal rows this allocation does not return, so the check of the used bytes
            // runs only for the row that fits exactly.
            EXPECT_EQ(BT_HeapAllocate(c.second), &BT_PrivateHeap[c.first]);
            EXPECT_EQ(BT_HeapUsed(), BT_PRIVATE_HEAP_BYTES);
        });
        EXPECT_EQ(r.fatal, c.fatal) << c.first << " + " << c.second;
    }
    // A 1-byte allocation advances the pointer by 8; the reset hooks rewind.
    const auto r = OnBt([] {
        BT_HeapInit();
        uint8_t* a = static_cast<uint8_t*>(BT_HeapAllocate(1));
        uint8_t* b = static_cast<uint8_t*>(BT_HeapAllocate(1));
        EXPECT_EQ(b - a, 8);
        BT_HeapDestroy();
        // Getting the first address again shows that the rewind happened; without it the block
        // would start 16 bytes further on.
        EXPECT_EQ(BT_HeapAllocate(16), a);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(BtHeap, AllocationBeforeTheFirstResetIsFatal) {
    // BT_HeapInit is left out on purpose; the other allocation tests call it first.
    const auto r = OnBt([] { BT_HeapAllocate(4); });
    EXPECT_TRUE(r.fatal);
}

TEST(BtHeap, FreeInsideDoesNothingOutsideIsFatal) {
    static uint8_t outside[16];
    const auto inside = OnBt([] {
        BT_HeapInit();
        void* p = BT_HeapAllocate(64);
        BT_HeapFree(p);
        // The last byte of the region is still inside although nothing was allocated there; the
        // address one past it, at the end of this test, is already outside.
        BT_HeapFree(&BT_PrivateHeap[BT_PRIVATE_HEAP_BYTES - 1]);
        EXPECT_EQ(BT_HeapAllocate(8), static_cast<uint8_t*>(p) + 64);  // nothing given back
    });
    EXPECT_FALSE(inside.fatal);
    EXPECT_TRUE(OnBt([] { BT_HeapFree(outside); }).fatal);
    EXPECT_TRUE(OnBt([] { BT_HeapFree(&BT_PrivateHeap[0] + BT_PRIVATE_HEAP_BYTES); }).fatal);
}

TEST(BtHeap, ReleaseFrontEndLeavesSystemBlocksToTheHeap) {
    const auto r = OnBt([] {
        auto* block = static_cast<uint8_t*>(OS_Malloc(32));
        // The pattern reveals a release front end that writes into a block it should leave alone.
        std::memset(block, 0x5A, 32);
        const uint32_t before = BT_PrivateHeapReleaseCount();
        EXPECT_FALSE(BT_FreeIfPrivateHeap(block));
        EXPECT_EQ(BT_PrivateHeapReleaseCount(), before);
        EXPECT_EQ(block[0], 0x5A);
        EXPECT_EQ(block[31], 0x5A);
        // Address 40 was never allocated and the private heap is not even initialised here: the
        // decision rests on the address range alone.
        EXPECT_TRUE(BT_FreeIfPrivateHeap(&BT_PrivateHeap[40]));
        EXPECT_EQ(BT_PrivateHeapReleaseCount(), before + 1);
        OS_FreeAnyHeap(block);  // still the checked heap's
    });
    EXPECT_FALSE(r.fatal);
}

TEST(BtOsPort, TimeConversions) {
    const auto r = OnBt([] {
        struct Sleep {
            uint32_t ms;
            cyg_tick_count_t ticks;
        };
        // A tick is 10 ms and the conversion rounds down: 9 ms is no tick at all, 25 ms is two.
        for (const Sleep s : {Sleep{9, 0}, Sleep{10, 1}, Sleep{25, 2}}) {
            const cyg_tick_count_t t0 = cyg_current_time();
            BT_OsSleep(s.ms);
            EXPECT_EQ(cyg_current_time() - t0, s.ticks) << s.ms;
        }
        BT_HeapInit();
        BT_InstallHeapCallbacks();
        static const ClxStackConfig config = {&BT_PoolTable, BT_StackConstants, BT_ConfigLines};
        clxInstallConfig(&config);
        // Pools are carved by a start; the OS port objects need them.
        BT_InstallOsPort();
        ClxSemaphore s = nullptr;
        // Hooks for a stack without a controller: sent bytes are dropped, and the receive hook
        // sleeps for 2^30 ticks, so its thread neither gets data nor spins on empty reads.
        static const ClxTransportHooks none = {[](const uint8_t*, uint32_t) {}, [](uint8_t*, uint32_t) -> uint32_t {
                                                   cyg_thread_delay(1u << 30);
                                                   return 0;
                                               },
                                               [] {}};
        clxInstallTransportHooks(&none);
        ClxHandle h = nullptr;
        // The start must come after the heap, the configuration, the OS port and the hooks are
        // installed, and before the first semaphore is created.
        clxInitClarinoxBlue(nullptr, false, nullptr, nullptr, &h, false);
        s = BT_OsSemaphoreCreate(0, 0);
        // The semaphore starts empty, so each acquire runs into its time-out and returns -1. The
        // waits round down as the sleeps do, so 9 ms returns within the same tick.
        for (const Sleep w : {Sleep{25, 2}, Sleep{9, 0}, Sleep{100, 10}}) {
            const cyg_tick_count_t t0 = cyg_current_time();
            EXPECT_EQ(BT_OsSemaphoreTimedAcquire(s, static_cast<int32_t>(w.ms)), -1);
            EXPECT_EQ(cyg_current_time() - t0, w.ticks) << w.ms;
        }
        BT_OsSemaphoreRelease(s);
        // The release above left one unit, so this acquire succeeds; a result of 0 means taken.
        EXPECT_EQ(BT_OsSemaphoreTimedAcquire(s, 25), 0);
        BT_OsSemaphoreDestroy(s);
        EXPECT_EQ(BT_OsTimeMs(), static_cast<uint32_t>(cyg_current_time()) * 10u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(BtOsPort, ThreadPrioritiesAndStackSize) {
    const auto r = OnBt([] {
        BT_HeapInit();
        BT_InstallHeapCallbacks();
        // Static, because the stack is handed a pointer and its threads may use the configuration
        // beyond this block.
        static const ClxStackConfig config = {&BT_PoolTable, BT_StackConstants, BT_ConfigLines};
        clxInstallConfig(&config);
        BT_InstallOsPort();
        static const ClxTransportHooks none = {[](const uint8_t*, uint32_t) {}, [](uint8_t*, uint32_t) -> uint32_t {
                                                   cyg_thread_delay(1u << 30);
                                                   return 0;
                                               },
                                               [] {}};
        clxInstallTransportHooks(&none);
        ClxHandle h = nullptr;
        clxInitClarinoxBlue(nullptr, false, nullptr, nullptr, &h, false);
        // The first value is for the UART receive thread, the second for the others. In eCos the
        // lower number is the more urgent, so reception goes ahead of the rest.
        BT_OsSetThreadPriorities(4, 28);
        struct Case {
            const char* name;
            uint32_t stack;
            cyg_priority_t priority;
            uint32_t stack_bytes;
        };
        // The thread's name alone picks its priority, and a missing name counts as any other. A
        // stack size of 0 asks for the default of 8192 bytes; other sizes are taken as given.
        const Case cases[] = {
            {"UartReceiveThread", 0, 4, 8192},
            {"UartReceiveThread", 4096, 4, 4096},
            {"Other", 0, 28, 8192},
            {nullptr, 2048, 28, 2048},
        };
        for (const Case& c : cases) {
            ClxOSThread t = BT_OsCreateThread(nullptr, c.name, c.stack);
            const cyg_handle_t handle = BT_OsThreadHandle(t);
            EXPECT_EQ(cyg_thread_get_priority(handle), c.priority) << (c.name ? c.name : "null");
            EXPECT_EQ(BT_OsThreadStackBytes(t), c.stack_bytes);
        }
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace bt_port_test
