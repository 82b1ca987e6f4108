// The transceiver listener: call processing's handler record in slot 0 of
// the transceiver controller, through which the controller reports the
// transceiver ready or lost, asks for the release of all transmissions,
// queries whether call processing transmits and reports transmit-inhibit
// conditions. Also here: the RF front end's state changes and receive
// activity written to the "DIAGNOSTICS" journal and forwarded, the smoothed
// receive level, and small notices towards the "PERS task".
// Runs in the "CP task"; the front end's state changes and the level timer
// reach it as call-messages posted there.
#pragma once

#include <cstdint>

#include "radio_hw/txrx_handler.h"

// Error report codes.
inline constexpr uint32_t CP_TXL_ERR_NO_INFO = 90;
inline constexpr uint32_t CP_TXL_ERR_TEST_KEY = 113;
inline constexpr uint32_t CP_TXL_ERR_CONDITION = 576;

// The journal's log type of the diagnostics records and their codes.
inline constexpr uint32_t CP_DIAG_LOG_TYPE = 7;
inline constexpr uint8_t CP_DIAG_RX_ACTIVE = 4;
inline constexpr uint8_t CP_DIAG_RX_INACTIVE = 5;
inline constexpr uint32_t CP_DIAG_STARTUP_NONE = 8;

// The kind of a transceiver that needs no test key.
inline constexpr uint32_t CP_TXL_KIND_NO_TEST_KEY = 3;

inline constexpr uint16_t CP_TXL_MSG_RF_STATE = 0x0C0C;
inline constexpr uint16_t CP_TXL_MSG_TX_REFERENCE = 0x0C07;
inline constexpr uint32_t CP_TXL_PARAM_REFERENCE = 0x012203;
inline constexpr uint32_t CP_TXL_LEVEL_PERIOD_MS = 500;

// A receive or level report of the RF front end starts with its state.
struct CP_RxReport {
    uint32_t state;
};

extern "C" {
extern const IOTXRX_ProtocolHandler CP_TxListener;

void CP_TxListenerInit(void);
void CP_TransceiverReady(const IOTXRX_ModeDescriptor* info);
void CP_TransceiverLost(void);
void CP_TransceiverStopped(void);
void CP_TxInhibitCondition(uint32_t abort, uint32_t which, uint32_t on);
const IOTXRX_ModeDescriptor* CP_TxCurrentInfo(void);

// The RF front end's reports (its own task; they post or journal only).
void CP_RfStateReport(uint32_t state);
void CP_RfStateRecord(uint32_t state);  // in the "CP task"
void CP_RxActivityReport(const CP_RxReport* record);
void CP_RxLevelReport(const CP_RxReport* record);
void CP_RxActivityLevel(uint32_t state);  // in the "CP task"

void CP_SetStartupDiagnostic(uint32_t value);
void CP_WriteStartupDiagnostic(uint32_t available);

// Notices to the "PERS task".
void CP_NotifyPers0C04(void);
void CP_NotifyPers0C05(void);
void CP_NotifyPers0C06(void);
void CP_NotifyTxReference(uint8_t arg);
void CP_ReleaseSignallingOwner(void);
void CP_NotifySignallingOwner(void);
void CP_RequestAudioPathsByMode(const uint32_t* record);

// ---- tests
struct CP_RxLevelInfo {
    uint8_t active;
    int16_t level;
    uint64_t time_ms;
    uint32_t last_rf_state, last_rx_state;
};
void CP_TxGetRxLevelInfoForTest(CP_RxLevelInfo* out);
void CP_TxListenerResetForTest(void);
}
