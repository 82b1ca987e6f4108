// Stand-in until the RF sequencers and transceiver controller are built.
#include "radio_hw/rf_standin_fpga.h"

#include "drivers/board_ctrl.h"

namespace {
// Starts with null hooks, so the entry points give their built-in answers until a test sets one.
RFSTANDIN_FpgaHooks hooks{};
uint32_t rx_seen[3];
uint32_t tx_seen[4];
}  // namespace

extern "C" {
// Kinds of 3 and above are not counted but still reach the hook. The count goes up first, so a
// hook reading it sees its own call.
void IOTXRX_RxStatusCompletion(uint32_t kind) {
    if (kind < 3) ++rx_seen[kind];
    if (hooks.rx_completion) hooks.rx_completion(kind);
}
void IOTXRX_TxStatusCompletion(uint32_t kind) {
    if (kind < 4) ++tx_seen[kind];
    if (hooks.tx_completion) hooks.tx_completion(kind);
}
bool IOTXRX_WaitTxOff(void) { return hooks.wait_tx_off ? hooks.wait_tx_off() : true; }
bool IOTXRX_CheckFrequencyHold(uint32_t hz) {
    return hooks.check_frequency_hold ? hooks.check_frequency_hold(hz) : false;
}
bool IOTXRX_HasRfClass2(void) { return hooks.has_rf_class2 ? hooks.has_rf_class2() : BOARD_GetRfClass() == 2; }

// Hands out the live table, so a changed hook takes effect at the next call.
RFSTANDIN_FpgaHooks* RFSTANDIN_Fpga(void) { return &hooks; }
uint32_t RFSTANDIN_RxCompletions(uint32_t kind) { return kind < 3 ? rx_seen[kind] : 0; }
uint32_t RFSTANDIN_TxCompletions(uint32_t kind) { return kind < 4 ? tx_seen[kind] : 0; }
// Clears hooks and counts together.
void RFSTANDIN_FpgaReset(void) {
    hooks = RFSTANDIN_FpgaHooks{};
    for (auto& n : rx_seen) n = 0;
    for (auto& n : tx_seen) n = 0;
}
}
