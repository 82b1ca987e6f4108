// The time base: raw time over timer 1 and its conversions.
#include <gtest/gtest.h>

#include <cyg/kernel/kapi.h>

#include "hal/hal_cpu.h"
#include "hal/hal_io.h"
#include "plat/kernel.h"
#include "system/os_reset.h"
#include "system/os_time.h"

namespace os_timebase_test {

namespace {

cyg_thread g_thread;
uint8_t g_stack[4096];
cyg_handle_t g_handle;

// Raw time minus virtual time since the reset entry, sampled in many places:
// before and after the switch to the periodic timer, across ticks, and
// across an underflow whose interrupt is held back.
std::vector<int64_t> g_offsets;

void Sample() {
    g_offsets.push_back(static_cast<int64_t>(OS_GetRawTime()) - static_cast<int64_t>(plat::Now()));
}

TEST(TimeBase, RawTimeIsContinuousAcrossTheTimerSwitchAndTicks) {
    plat::BootConfig c;
    c.reset_entry = OS_ResetEntry;
    c.user_start = [] {
        for (int i = 0; i < 5000; ++i) (void)HAL_Read32(leon2::kTimer1Counter);  // start-up work
        OS_TimeBaseInit();
        Sample();
        cyg_thread_create(
            5,
            [](cyg_addrword_t) {
                for (int i = 0; i < 50; ++i) {
                    cyg_thread_delay(1 + i % 7);
                    Sample();
                }
                // Interrupts held back across an underflow: the pending
                // request tells the reader that the counter has reloaded.
                const uint32_t old = HAL_DisableInterrupts();
                for (int i = 0; i < 15000; ++i) {
                    if (i % 1000 == 0) Sample();
                    (void)HAL_Read32(leon2::kPrescalerCounter);
                }
                HAL_RestoreInterrupts(old);
                Sample();
                plat::RequestStop();
                cyg_thread_delay(1);
            },
            0, "sampler", g_stack, sizeof g_stack, &g_handle, &g_thread);
        cyg_thread_resume(g_handle);
    };
    ASSERT_EQ(plat::RunKernel(c), plat::RunEnd::kStopped);
    ASSERT_GT(g_offsets.size(), 60u);
    // Each sample reads the counter after the base: the offset is a constant
    // number of reads away, whatever the timer and interrupt state.
    for (int64_t o : g_offsets) EXPECT_EQ(o, g_offsets.front());
    EXPECT_LE(std::abs(g_offsets.front()), 8);
}

TEST(TimeBase, ConversionsRoundToNearest) {
    struct Case {
        uint64_t raw, us, ms;
    };
    const Case cases[] = {
        {0, 0, 0},
        {1, 1, 0},           // 0.977 us
        {511, 499, 0},       // 499.02 us, 0.499 ms
        {512, 500, 1},       // exactly 500 us rounds the ms up
        {1024, 1000, 1},
        {10240, 10000, 10},
        // 100 days: far beyond where a 64-bit product of the scale would overflow
        {1024ull * 1000 * 86400 * 100, 1000ull * 1000 * 86400 * 100, 1000ull * 86400 * 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OS_RawToUs(c.raw), c.us) << c.raw;
        EXPECT_EQ(OS_RawToMs(c.raw), c.ms) << c.raw;
    }
    EXPECT_EQ(OS_UsToRaw(1000), 1024u);
    EXPECT_EQ(OS_UsToRaw(1), 1u);      // 1.024
    EXPECT_EQ(OS_UsToRaw(2), 2u);      // 2.048
    EXPECT_EQ(OS_UsToRaw(500), 512u);
    EXPECT_EQ(OS_UsToRaw(1000ull * 1000 * 86400 * 365), 1024ull * 1000 * 86400 * 365);
    EXPECT_EQ(OS_MsToRaw(3), 3072u);
    for (uint64_t us : {0ull, 7ull, 999ull, 123456789ull}) {
        EXPECT_NEAR(static_cast<double>(OS_RawToUs(OS_UsToRaw(us))), static_cast<double>(us), 1.0);
    }
}

}  // namespace

}  // namespace os_timebase_test
