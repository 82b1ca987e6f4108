// The board interrupt mask: a source of the board's peripheral block raises
// interrupt 12 only while its bit is set in 0x80000190 (written from a
// 16-bit shadow).
// Mask and unmask: any task or context (the shadow changes with interrupts
// disabled); set up once in cyg_user_start.
#pragma once

#include <cstdint>

inline constexpr uint32_t HAL_BOARD_IRQ_MASK = 0x80000190;
inline constexpr uint32_t HAL_BOARD_IRQ_PENDING = 0x80000194;
inline constexpr uint32_t HAL_BOARD_IRQ_SPI = 0x08;
inline constexpr uint32_t HAL_BOARD_IRQ_LINE_CHANGE = 0x20;
inline constexpr uint32_t HAL_BOARD_IRQ_OPTION_BOARD = 0x100;

extern "C" {
void HAL_MaskBoardInterrupt(uint32_t bits);
void HAL_UnmaskBoardInterrupt(uint32_t bits);
uint16_t HAL_GetBoardInterruptMask(void);
void HAL_SetBoardInterruptMaskShadow(uint16_t value);
}

// The vector-12 set-up: five interrupt objects (serial channels 0, 1, 2,
// line change, option-board status), the channel-2 one attached; the
// service routine posts the deferred handlers of the others itself.
inline constexpr uint32_t HAL_ERR_IRQ_MASK_NOT_CLEAR = 228;
inline constexpr uint32_t HAL_ERR_IRQ_SECOND_SETUP = 235;
extern "C" {
void HAL_InitBoardInterrupts(void);
bool HAL_BoardInterruptsReady(void);
// Start state of the set-up (a new boot in tests).
void HAL_BoardInterruptsResetForTest(void);
}
