// Stand-in until radio hardware control offers these operations under these
// names: the RF block's inputs, the front end's transmit block and settings,
// the claim pool, the controller's mode and key operations and the
// sequence-idle check as call processing's transmit side uses them. The
// channel change, ready, mode, transmit-reference and sequence-idle answers
// come from the transceiver controller; the rest count their calls (the
// front end's settings in the stand-ins' call log) and answer what a test
// sets.
#pragma once

#include <cstdint>

#include "radio_hw/rh_services.h"

struct IOTXRX_ModeClient;

extern "C" {
// RF block inputs and the transmitter's preparation step.
void RF_Prepare(uint32_t n);
void RF_ReceiveReady(uint32_t n);
void RF_PrepareTransmitter(void);
// Bit 0 set when the front end blocks transmission.
uint32_t RF_IsTxBlocked(void);
void RF_ApplyTxSetting(uint32_t value);
void RF_UndoTxSetting(void);
// The shared claim pool (handle 0xFF = none).
void RF_ClaimTake(uint8_t* handle);
void RF_ClaimGive(uint8_t* handle, uint32_t flag);

// The front end's receive settings of a radio user's run (recorded through
// the stand-ins' call log, in the order they are applied).
void RF_SetFrontEndGain(uint32_t value);
void RF_SetGain(uint32_t value);
void RF_SetAudioOption(uint32_t value);

// The transceiver controller.
// A radio user's channel change: mode 1 is the controller's change request
// (IOTXRX_RequestMode type 0), mode 2 its switch-off (type 1); the answer is
// the controller's (0 accepted, 1 busy, 2 held by the hook, 3 not allowed
// while idle). Any other mode is not allowed: 3, nothing requested.
uint32_t IOTXRX_BeginChannelChange(uint32_t mode, const IOTXRX_ModeClient* client);
bool IOTXRX_IsReady(void);           // the mode is active
uint8_t IOTXRX_StateAllowsTx(void);
uint32_t IOTXRX_GetMode(void);       // 3 when transmissions key through the DMR hooks
void IOTXRX_EnterTxState4(void);
uint32_t IOTXRX_GetTxReference(void);
void IOTXRX_ApplyKindZeroSetting(void);
// Both path sequencers have no request running or waiting.
uint8_t IOTXRX_SequenceIdle(void);

// ---- tests
struct RF_StandinRecord {
    uint32_t prepare[8];        // RF_Prepare calls by input
    uint32_t receive_ready[8];  // RF_ReceiveReady calls by input
    uint32_t prepare_tx;
    uint32_t tx_setting;        // last applied
    uint32_t tx_setting_applied, tx_setting_undone;
    uint32_t tx_state4;
    uint32_t claims_taken, claims_given;
    uint32_t kind_zero_settings;
    uint32_t tx_blocked;        // answered by RF_IsTxBlocked
    uint8_t allows_tx;          // answered by IOTXRX_StateAllowsTx (1)
    uint8_t idle_override;      // 1: IOTXRX_SequenceIdle answers idle_value
    uint8_t idle_value;
};
RF_StandinRecord* RF_StandinForTest(void);
void RF_StandinResetForTest(void);
}
