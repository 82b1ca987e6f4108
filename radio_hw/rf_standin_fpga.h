// Stand-in until the RF sequencers and transceiver controller are built: the
// entry points of the receive and transmit path sequencers and of the RF
// control module that the FPGA and synthesiser code calls, with hooks that
// tests set.
#pragma once

#include <cstdint>

// What the FPGA status services complete (posted to the "IO_HI task").
enum IOTXRX_RxCompletion : uint32_t {
    IOTXRX_RX_DONE_OFF = 0,
    IOTXRX_RX_DONE_ON = 1,
    IOTXRX_RX_DONE_RESTART = 2,  // the restart-first flag
};
enum IOTXRX_TxCompletion : uint32_t {
    IOTXRX_TX_DONE_OFF = 0,
    IOTXRX_TX_DONE_KEYED = 1,
    IOTXRX_TX_DONE_READY = 2,
    IOTXRX_TX_DONE_FALLBACK = 3,
};

extern "C" {
// The sequencers' completion handlers (run in the "IO_HI task").
void IOTXRX_RxStatusCompletion(uint32_t kind);
void IOTXRX_TxStatusCompletion(uint32_t kind);
// Waits (busy, about 50 ms at most) until the transmitter state reads off.
bool IOTXRX_WaitTxOff(void);
// True when the reduced-power hold ends for this transmit frequency.
bool IOTXRX_CheckFrequencyHold(uint32_t hz);
// The board's RF class is 2.
bool IOTXRX_HasRfClass2(void);
}

// Test hooks.
struct RFSTANDIN_FpgaHooks {
    bool (*wait_tx_off)(void);              // null: true
    bool (*check_frequency_hold)(uint32_t); // null: false
    bool (*has_rf_class2)(void);            // null: BOARD_GetRfClass() == 2
    void (*rx_completion)(uint32_t kind);   // null: counted only
    void (*tx_completion)(uint32_t kind);   // null: counted only
};
extern "C" {
RFSTANDIN_FpgaHooks* RFSTANDIN_Fpga(void);
// Completions seen per kind (index by the kinds above).
uint32_t RFSTANDIN_RxCompletions(uint32_t kind);
uint32_t RFSTANDIN_TxCompletions(uint32_t kind);
void RFSTANDIN_FpgaReset(void);
}
