/*
 * Reads the state field afresh on each call and caches nothing between calls.
 */
#include "radio_hw/rf_rx_state.h"

#include "radio_hw/fpga.h"

namespace {
constexpr uint32_t kRxStateRegister = 5;
constexpr uint32_t kRxStateReceiving = 2;
}  // namespace

extern "C" bool RF_RxStatusIsTwo(void) { return FPGA_ReadStatusField(kRxStateRegister, 3, 0) == kRxStateReceiving; }
