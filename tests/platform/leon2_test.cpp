// The LEON2 on-chip model behind the register bus.
#include <gtest/gtest.h>

#include "hal/hal_io.h"
#include "plat/board.h"
#include "plat/kernel.h"

namespace leon2_test {

namespace {

using namespace leon2;

// Reads of timer registers advance virtual time by one count each, so the
// expected values below account for the reads themselves.
TEST(Leon2, Timer1CountsDownReloadsAndRaisesVector8) {
    HAL_Write32(kIrqClear, 0xFFFF);
    // A reload of 99 makes a period of 100 counts: 99 down to 0, then the underflow that loads 99
    // again.
    HAL_Write32(kTimer1Reload, 99);
    HAL_Write32(kTimer1Control, kTimerEnable | kTimerReload | kTimerLoad);
    const uint64_t t0 = plat::Now();
    EXPECT_EQ(HAL_Read32(kTimer1Control), kTimerEnable | kTimerReload);  // load reads back clear
    const uint32_t c = HAL_Read32(kTimer1Counter);
    // The read's own count has passed before the value is taken, so the counter and the time asked
    // for afterwards agree.
    EXPECT_EQ(c, 99 - (plat::Now() - t0));
    EXPECT_EQ(HAL_Read32(kIrqPending) & (1u << 8), 0u);
    while (plat::Now() < t0 + 100) (void)HAL_Read32(kTimer1Counter);
    EXPECT_NE(HAL_Read32(kIrqPending) & (1u << 8), 0u);
    const uint32_t after = HAL_Read32(kTimer1Counter);
    // One whole period is taken off the elapsed time: 101 counts after t0 the counter stands at
    // 98.
    EXPECT_EQ(after, 99 - (plat::Now() - t0 - 100));
}

// Starting from 10, the timer underflows after 11 counts, well within the 20 reads. It then
// disables itself and rests at 0xFFFFFF.
TEST(Leon2, TimerWithoutReloadStopsAtUnderflow) {
    HAL_Write32(kIrqClear, 0xFFFF);
    HAL_Write32(kTimer2Counter, 10);
    HAL_Write32(kTimer2Control, kTimerEnable);  // one shot from the written count
    for (int i = 0; i < 20; ++i) (void)HAL_Read32(kTimer2Counter);
    EXPECT_NE(HAL_Read32(kIrqPending) & (1u << 9), 0u);
    EXPECT_EQ(HAL_Read32(kTimer2Control) & kTimerEnable, 0u);
    EXPECT_EQ(HAL_Read32(kTimer2Counter), 0xFFFFFFu);
    // The pending bit has to be dropped first, or the second loop could not tell a new interrupt
    // from the old one.
    HAL_Write32(kIrqClear, 1u << 9);
    for (int i = 0; i < 20; ++i) (void)HAL_Read32(kTimer2Counter);
    EXPECT_EQ(HAL_Read32(kIrqPending) & (1u << 9), 0u) << "fires once";
}

TEST(Leon2, InterruptControllerForceClearAndMask) {
    HAL_Write32(kIrqClear, 0xFFFF);
    HAL_Write32(kIrqForce, (1u << 3) | (1u << 12));
    EXPECT_EQ(HAL_Read32(kIrqPending), (1u << 3) | (1u << 12));
    // Only the bits written as 1 are cleared, so the forced 12 stays pending.
    HAL_Write32(kIrqClear, 1u << 3);
    EXPECT_EQ(HAL_Read32(kIrqPending), 1u << 12);
    HAL_Write32(kIrqMask, 0x1234);
    EXPECT_EQ(HAL_Read32(kIrqMask), 0x1234u);
}

TEST(Leon2, ConfigurationRegistersReadBackAndFlushBitsReadClear) {
    const uint32_t regs[] = {kMemCfg1, kMemCfg2, kMemCfg3, kWriteProt1, kLeonConfig};
    for (uint32_t r : regs) {
        // Mixing in the address gives each register a different value, so an answer left over from
        // the previous register would not match.
        HAL_Write32(r, 0xA5A50000u | r);
        EXPECT_EQ(HAL_Read32(r), 0xA5A50000u | r);
    }
    // Bits 21 and 22 (0x600000) read back as 0, while bit 16 and the low two bits are kept.
    HAL_Write32(kCacheCtrl, 0x610003);
    EXPECT_EQ(HAL_Read32(kCacheCtrl), 0x010003u);
    HAL_Write32(kPrescalerReload, 0x2F);
    EXPECT_EQ(HAL_Read32(kPrescalerReload), 0x2Fu);
}

TEST(Leon2, WatchdogCountsDownFromEachKick) {
    HAL_Write32(kWatchdog, 0x190000);
    EXPECT_TRUE(plat::Leon2Snapshot().watchdog_running);
    // The expiry is an absolute virtual time, not a remaining count.
    EXPECT_EQ(plat::Leon2Snapshot().watchdog_expiry, plat::Now() + 0x190000);
    const uint32_t left = HAL_Read32(kWatchdog);
    EXPECT_EQ(left, 0x190000u - 1);
}

}  // namespace

}  // namespace leon2_test
