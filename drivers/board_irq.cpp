// The board interrupt mask shadow.
#include "drivers/board_irq.h"

#include <initializer_list>

#include <cyg/kernel/kapi.h>
#include <hal/hal_cpu.h>
#include <hal/hal_io.h>

#include "drivers/accessory.h"
#include "drivers/io_lines.h"
#include "drivers/uart.h"
#include "system/syserr.h"

namespace {
uint16_t g_mask_shadow;

constexpr cyg_vector_t kVector = 12;
enum { kSerial0, kSerial1, kSerial2, kLineChange, kOptionBoard, kObjects };
cyg_interrupt g_intr[kObjects];
cyg_handle_t g_handle[kObjects];
bool g_ready;

void LineChangeDsr(cyg_vector_t, cyg_ucount32, cyg_addrword_t) { IO_LineChangeHandler(); }
void OptionBoardDsr(cyg_vector_t, cyg_ucount32, cyg_addrword_t) { IO_OptionBoardStatusHandler(); }

// The service routine (interrupts masked): drain the serial channels, then
// post the deferred handler of every source with work.
cyg_uint32 BoardIsr(cyg_vector_t vector, cyg_addrword_t) {
    uint32_t pending = HAL_Read32(HAL_BOARD_IRQ_PENDING);
    const uint32_t had = FIFO_DrainChannels();
    pending |= HAL_Read32(HAL_BOARD_IRQ_PENDING);
    for (uint32_t ch : {2u, 0u, 1u}) {
        const uint32_t bit = FIFO_HARDWARE_ROWS[ch].irq_bit;
        if (((had | pending) & bit) != 0 && FIFO_GetRecord(ch)->start != nullptr) {
            cyg_interrupt_post_dsr(g_handle[kSerial0 + ch]);
        }
    }
    if (pending & HAL_BOARD_IRQ_LINE_CHANGE) cyg_interrupt_post_dsr(g_handle[kLineChange]);
    if (pending & HAL_BOARD_IRQ_OPTION_BOARD) cyg_interrupt_post_dsr(g_handle[kOptionBoard]);
    cyg_interrupt_acknowledge(vector);
    return CYG_ISR_HANDLED;
}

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

void HAL_InitBoardInterrupts(void) {
    const uint32_t caller = SYSERR_CALLER();
    if (g_mask_shadow != 0) {
        SYSERR_Report(HAL_ERR_IRQ_MASK_NOT_CLEAR, caller, g_mask_shadow, 0);
        g_mask_shadow = 0;
    }
    HAL_Write32(HAL_BOARD_IRQ_MASK, 0);
    HAL_Read32(HAL_BOARD_IRQ_PENDING);
    if (g_ready) SYSERR_Report(HAL_ERR_IRQ_SECOND_SETUP, caller, 0, 0);
    for (uint32_t ch = 0; ch < 3; ++ch) FIFO_ReleaseChannel(ch);
    for (uint32_t ch = 0; ch < 3; ++ch) {
        cyg_interrupt_create(kVector, 0, ch, &BoardIsr, &FIFO_ChannelDsr, &g_handle[kSerial0 + ch],
                             &g_intr[kSerial0 + ch]);
    }
    cyg_interrupt_create(kVector, 0, 0, &BoardIsr, &LineChangeDsr, &g_handle[kLineChange], &g_intr[kLineChange]);
    cyg_interrupt_create(kVector, 0, 0, &BoardIsr, &OptionBoardDsr, &g_handle[kOptionBoard],
                         &g_intr[kOptionBoard]);
    cyg_interrupt_configure(kVector, 0, 1);
    cyg_interrupt_attach(g_handle[kSerial2]);
    cyg_interrupt_unmask(kVector);
    g_ready = true;
    FIFO_SetInterruptsReady(true);
}

bool HAL_BoardInterruptsReady(void) { return g_ready; }

void HAL_BoardInterruptsResetForTest(void) {
    g_ready = false;
    FIFO_SetInterruptsReady(false);
}

}  // extern "C"
