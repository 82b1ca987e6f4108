// The processor's reset entry: the on-chip register set-up done before the
// kernel starts. Timer 1 counts down from 0xFFFFFF from here on, which gives
// the time base its starting point. Then the board's own registers.
#include "system/os_reset.h"

#include "drivers/board_irq.h"
#include "drivers/hal_board.h"
#include "hal/hal_io.h"

namespace {
constexpr uint32_t kPrescaler = 0x2F;  // 1.024 MHz time base
constexpr uint32_t kWatchdogAtReset = 0xFFFFFF;
constexpr uint32_t kFreeRun = 0xFFFFFF;
constexpr uint32_t kMemCfg1FlashWrite = 1u << 10;
constexpr uint32_t kMemCfg2RamBankMask = 0xFu << 9;
constexpr uint32_t kMemCfg2RamBank8M = 10u << 9;  // RAM ends at 0x40800000
constexpr uint32_t kWriteProtect1 = 0xC0407F80;
constexpr uint32_t kCachesOn = 0x1000F;
}  // namespace

extern "C" void OS_ResetEntry(void) {
    HAL_Write32(leon2::kPrescalerReload, kPrescaler);
    HAL_Write32(leon2::kWatchdog, kWatchdogAtReset);
    HAL_Write32(leon2::kTimer1Reload, kFreeRun);
    HAL_Write32(leon2::kTimer1Control, leon2::kTimerEnable | leon2::kTimerLoad);
    HAL_Write32(leon2::kMemCfg1, HAL_Read32(leon2::kMemCfg1) & ~kMemCfg1FlashWrite);
    HAL_Write32(leon2::kMemCfg2, (HAL_Read32(leon2::kMemCfg2) & ~kMemCfg2RamBankMask) | kMemCfg2RamBank8M);
    if (HAL_Read32(leon2::kLeonConfig) & 1u) HAL_Write32(leon2::kWriteProt1, kWriteProtect1);
    HAL_Write32(leon2::kCacheCtrl, kCachesOn);
    HAL_BoardResetRegisters();
    // The start-up code clears the data segment after the register set-up,
    // the board interrupt mask's RAM copy with it: the board's own mask
    // register was cleared above, and the drivers unmask their sources anew.
    HAL_SetBoardInterruptMaskShadow(0);
}
