// Board bring-up and the small board queries.
#include "drivers/hal_board.h"

#include <hal/hal_io.h>

#include "drivers/adc.h"
#include "drivers/board_ctrl.h"
#include "drivers/board_irq.h"
#include "drivers/io_lines.h"
#include "drivers/latch.h"
#include "drivers/spibus.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"

namespace {
constexpr char kHardwareId[] = "QMAC40";
constexpr uint32_t kPinPowerDown = 64;  // outside the pin groups: the pin actions ignore it
constexpr uint32_t kPin11 = 11;
}  // namespace

extern "C" {

void HAL_BoardResetRegisters(void) {
    HAL_Write32(BOARD_CTRL_REGISTER, (HAL_Read32(BOARD_CTRL_REGISTER) & HAL_BOARD_CTRL_KEEP) | HAL_BOARD_CTRL_AT_RESET);
    HAL_Write32(leon2::kIrqMask, 0);
    HAL_Write32(HAL_BOARD_IRQ_MASK, 0);
    HAL_Write32(leon2::kIrqClear, HAL_CPU_IRQ12);
    (void)HAL_Read32(HAL_BOARD_IRQ_PENDING);
    HAL_Write32(leon2::kIrqMask, HAL_Read32(leon2::kIrqMask) | HAL_CPU_IRQ12);
    IO_ResetLines();
    BOARD_Pin10Off();  // pins 0x40 and 0x0A low
}

int16_t HAL_ConvertTemperature(int32_t raw, int32_t reference) {
    const int64_t value = (int64_t{raw} - reference - 19) * 26843 / 32768;
    if (value < -32768 || value > 32767) {
        SYSERR_Report(HAL_ERR_TEMPERATURE_RANGE, SYSERR_CALLER(), static_cast<uint32_t>(raw),
                      static_cast<uint32_t>(reference));
    }
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

void HAL_GetHardwareIdText(char* buffer, uint32_t length) {
    if (buffer == nullptr || length == 0) return;  // no room even for the terminator
    uint32_t n = 0;
    while (n + 1 < length && kHardwareId[n] != '\0') {
        buffer[n] = kHardwareId[n];
        ++n;
    }
    buffer[n] = '\0';
}

void HAL_BoardPowerDown(void) {
    BOARD_CtrlClearBits(0x0200);
    BOARD_CtrlClearBits(0x0100);
    IO_SetPinHigh(kPinPowerDown);
    IO_SetPinLow(kPinPowerDown);
    IO_SetPinLow(kPinPowerDown);
    IO_SetPinLow(kPin11);
    IO_SetPinLow(kPinPowerDown);
    LATCH_AudioAllOff();
    BOARD_Ctrl2On();
    BOARD_CtrlClearBits(0x0002);
    PWR_Shutdown();
    // A reboot before the "IO_HI task" started the bus has no bus to stop.
    if (SPIBUS_IsInitialised()) SPIBUS_Shutdown();
}

uint8_t HAL_GetOptionFlag(void) { return BOARD_GetOptionFlag(); }

bool HAL_SupplyLeavesBand1(void) { return IO_BatteryLeavesBand1(); }
bool HAL_SupplyFirmlyInBand1(void) { return IO_SupplyFirmlyInBand1(); }

void HAL_NoOperation(void) {}

uint8_t BOARD_ShowsGroupNames(void) { return 1; }

uint8_t BOARD_ShowsGroupNumbersOnly(void) { return 0; }

void HAL_HandleBoardMessage(OS_Message* msg) { STANDIN_Call("HAL_HandleBoardMessage", msg); }

}  // extern "C"
