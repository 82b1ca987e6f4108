// Board bring-up: the reset-time register state, the board temperature
// conversion, the hardware identity text, the board's power-down step and
// the small board queries other subsystems ask.
// The reset-time state runs from reset (os_reset.cpp); the other queries
// from any task.
#pragma once

#include <cstdint>

inline constexpr uint32_t HAL_BOARD_CTRL_KEEP = 0x8811;
inline constexpr uint32_t HAL_BOARD_CTRL_AT_RESET = 0x16000;
inline constexpr uint32_t HAL_CPU_IRQ12 = 0x1000;
inline constexpr uint32_t HAL_ERR_TEMPERATURE_RANGE = 142;

struct OS_Message;

extern "C" {
// Called by the reset entry before the kernel starts.
void HAL_BoardResetRegisters(void);
int16_t HAL_ConvertTemperature(int32_t raw, int32_t reference);
// Copies "QMAC40" cut to length - 1 characters and a terminator; nothing
// for length 0.
void HAL_GetHardwareIdText(char* buffer, uint32_t length);
// The board step of the shut-down path (from HAL_PrepareShutdown only).
void HAL_BoardPowerDown(void);

// ---- board queries
uint8_t HAL_GetOptionFlag(void);
// The two board pin actions (pins 0x40 and 0x0A low / high) are
// BOARD_Pin10Off and BOARD_Pin10On.
// True when a band update started from band 1 leaves band 1.
bool HAL_SupplyLeavesBand1(void);
// True when updates started from band 2 and from band 0 both give band 1.
bool HAL_SupplyFirmlyInBand1(void);
void HAL_NoOperation(void);
// 1: this board shows group link texts (the layout operations take their
// group-name forms).
uint8_t BOARD_ShowsGroupNames(void);
// 0: this board does not show group numbers only; when non-zero the start
// screen would complete at once and the control-head level be suppressed.
uint8_t BOARD_ShowsGroupNumbersOnly(void);

// ---- "PERS task" message
// The board drivers' handler of 0x1D08: a documented least form (nothing
// gives it an effect); the call is recorded in the stand-ins' call log.
void HAL_HandleBoardMessage(OS_Message* msg);
}
