// The radio-user adapter: stands between the transceiver controller, which
// serves one radio user at a time, and that user (the channel activation,
// the MPT1327 layer, a module hosted by the "PERS task"). Towards the
// controller it is a fixed client table; towards the user it forwards each
// call to the user's own operations and applies the channel settings of the
// user's operating record when the controller starts the run. It also gives
// the transmitter machine its seven step operations. Runs in the "CP task".
#pragma once

#include <cstdint>

#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/transmit/tx_machine.h"
#include "radio_hw/txrx_ctrl.h"

struct OS_Message;

// The operating record a radio user builds. Its head is the controller's
// mode descriptor; the adapter writes the self and step-table pointers and
// reads the settings when a run starts.
struct CP_TxOperatingRecord {
    IOTXRX_ModeDescriptor descriptor;
    CP_TxOperatingRecord* self;
    const CP_TxUserOps* step_table;  // the adapter's step table
    uint32_t audio_value;
    uint8_t audio_flag_1;             // receive mode 0 when set
    uint8_t audio_flag_2;             // audio mode on/off to the routing
    uint32_t gain;                    // the front end's gain value
    uint32_t alt_gain;                // used unless the receive mode is 2
    uint8_t rx_mode;                  // 0, 1, 2
    uint8_t audio_option;             // to the front end
    uint8_t route_option;             // to the audio controller
    uint16_t pers_key;                // PERS event posted at the start
    CP_RfTrackerConfig tracker_input;  // the RF state tracker's input block
    uint8_t audio_config[20];         // the two-path audio configuration
    const CP_TxUserOps* own_ops;      // the owner's own step operations
};

// A radio user's operations, in slot order.
struct CP_RadioUserOps {
    uint8_t (*query)(uint32_t one);
    CP_TxOperatingRecord* (*create)(void);
    void (*started)(CP_TxOperatingRecord* owner);
    void (*closed)(CP_TxOperatingRecord* owner);
    // The run is being released; 0 = later, through `done`.
    uint8_t (*stop)(CP_TxOperatingRecord* owner, IOTXRX_ClientDone* done);
    void (*released)(CP_TxOperatingRecord* owner);
};

// Called once with the transmitting byte when the transmitter is on.
typedef void CP_TxOnCallback(uint8_t transmitting);

// Error report codes.
inline constexpr uint32_t CP_TXU_ERR_NO_USER = 267;
inline constexpr uint32_t CP_TXU_ERR_CALLBACK_TAKEN = 276;
inline constexpr uint32_t CP_TXU_ERR_RELEASE_FLAG = 318;
inline constexpr uint32_t CP_TXU_ERR_START_NULL = 349;
inline constexpr uint32_t CP_TXU_ERR_START_OTHER = 354;
inline constexpr uint32_t CP_TXU_ERR_CLOSE_NULL = 382;
inline constexpr uint32_t CP_TXU_ERR_CLOSE_OTHER = 387;
inline constexpr uint32_t CP_TXU_ERR_STOP_FLAG = 418;

// PERS events of the step operations.
inline constexpr uint16_t CP_TXU_EVT_RX = 11;
inline constexpr uint16_t CP_TXU_EVT_TX = 12;

extern "C" {
// The controller's client table (query, open, start, close, stop, release).
extern const IOTXRX_ModeClient CP_RadioUserTable;
// The transmitter machine's seven user operations.
extern const CP_TxUserOps CP_TxStepOps;

// 1 when a user is registered already; else the controller's answer.
uint32_t CP_RegisterTxOps(const CP_RadioUserOps* user);       // a mode change
uint32_t CP_RegisterTxOpsSlot1(const CP_RadioUserOps* user);  // a switch-off
uint8_t CP_CallWhenTransmitting(CP_TxOnCallback* function);
void CP_RequestRadioUserTx(const OS_Message* msg);  // 0x1804
void CP_EndRadioUserTx(void);
// Runs the pending transmit-on callback (step operation 4).
void CP_RunTransmitOnCallback(uint8_t transmitting);

// ---- tests
struct CP_TxUserInfo {
    const CP_RadioUserOps* user;
    CP_TxOperatingRecord* owner;
    const CP_RadioUserOps* prev_user;
    CP_TxOperatingRecord* prev_owner;
    const CP_TxUserOps* steps;
    CP_TxOnCallback* on_callback;
};
void CP_TxGetUserInfoForTest(CP_TxUserInfo* out);
void CP_TxUserResetForTest(void);
}
