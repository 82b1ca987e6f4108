// Board register access. Every driver reads and writes the processor's and the
// board's registers only through these calls, at the addresses the hardware
// defines (LEON2 on-chip registers at 0x80000000.., board blocks beyond).
// On the host the calls are routed to device models; each access is also a
// point where pending interrupts may be delivered.
#pragma once

#include <cstdint>

extern "C" {
uint32_t HAL_Read32(uint32_t address);
void HAL_Write32(uint32_t address, uint32_t value);
uint16_t HAL_Read16(uint32_t address);
void HAL_Write16(uint32_t address, uint16_t value);
uint8_t HAL_Read8(uint32_t address);
void HAL_Write8(uint32_t address, uint8_t value);
}

// LEON2 on-chip register addresses used across the system.
namespace leon2 {
inline constexpr uint32_t kMemCfg1 = 0x80000000;
inline constexpr uint32_t kMemCfg2 = 0x80000004;
inline constexpr uint32_t kMemCfg3 = 0x80000008;
inline constexpr uint32_t kCacheCtrl = 0x80000014;
inline constexpr uint32_t kWriteProt1 = 0x8000001C;
inline constexpr uint32_t kWriteProt2 = 0x80000020;
inline constexpr uint32_t kLeonConfig = 0x80000024;
inline constexpr uint32_t kTimer1Counter = 0x80000040;
inline constexpr uint32_t kTimer1Reload = 0x80000044;
inline constexpr uint32_t kTimer1Control = 0x80000048;
inline constexpr uint32_t kWatchdog = 0x8000004C;
inline constexpr uint32_t kTimer2Counter = 0x80000050;
inline constexpr uint32_t kTimer2Reload = 0x80000054;
inline constexpr uint32_t kTimer2Control = 0x80000058;
inline constexpr uint32_t kPrescalerCounter = 0x80000060;
inline constexpr uint32_t kPrescalerReload = 0x80000064;
inline constexpr uint32_t kIrqMask = 0x80000090;
inline constexpr uint32_t kIrqPending = 0x80000094;
inline constexpr uint32_t kIrqForce = 0x80000098;
inline constexpr uint32_t kIrqClear = 0x8000009C;

// Timer control bits.
inline constexpr uint32_t kTimerEnable = 1u << 0;
inline constexpr uint32_t kTimerReload = 1u << 1;
inline constexpr uint32_t kTimerLoad = 1u << 2;

// Interrupt vectors of the on-chip timers.
inline constexpr uint32_t kVectorTimer1 = 8;
inline constexpr uint32_t kVectorTimer2 = 9;

// Fixed entry points.
inline constexpr uint32_t kResetEntry = 0x40400000;
inline constexpr uint32_t kBootLoaderEntry = 0x00011100;
inline constexpr uint32_t kRamBase = 0x40000000;
inline constexpr uint32_t kRamSize = 0x00800000;
}  // namespace leon2
