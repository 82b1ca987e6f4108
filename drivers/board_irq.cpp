// The board interrupt mask shadow.
#include "drivers/board_irq.h"

#include <hal/hal_cpu.h>
#include <hal/hal_io.h>

namespace {
uint16_t g_mask_shadow;

void Update(uint32_t set, uint32_t clear) {
    const uint32_t old = HAL_DisableInterrupts();  // interrupt level 15
    g_mask_shadow = static_cast<uint16_t>((g_mask_shadow & ~clear) | set);
    HAL_Write32(HAL_BOARD_IRQ_MASK, g_mask_shadow);
    HAL_RestoreInterrupts(old);
}
}  // namespace

extern "C" {

void HAL_MaskBoardInterrupt(uint32_t bits) { Update(0, bits); }
void HAL_UnmaskBoardInterrupt(uint32_t bits) { Update(bits, 0); }
uint16_t HAL_GetBoardInterruptMask(void) { return g_mask_shadow; }
void HAL_SetBoardInterruptMaskShadow(uint16_t value) { g_mask_shadow = value; }

}  // extern "C"
