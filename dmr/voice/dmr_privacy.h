// DMR voice privacy sequencing: one table-driven machine (8 states, 9
// events) that gives the DSP the key and the initialisation vector (IV) of
// a transmission (after asking the DSP for a fresh IV) or of a received
// privacy call, one direction at a time. A start asked for while the other
// direction is being set up is held and taken up back in idle (receive
// first). Outcomes go to the transmitter's done-callback and to the
// installed notification function (the call tracker, or Tier III).
// Everything runs in the "CP task"; DMR_PrivacyPostInit posts from any task.
#pragma once

#include <cstdint>

// Machine states.
inline constexpr uint32_t DMR_PRIV_IDLE = 0;
inline constexpr uint32_t DMR_PRIV_TX_IV = 1;
inline constexpr uint32_t DMR_PRIV_TX_KEY = 2;
inline constexpr uint32_t DMR_PRIV_TX_IV_LOAD = 3;
inline constexpr uint32_t DMR_PRIV_TX_RUNNING = 4;
inline constexpr uint32_t DMR_PRIV_RX_KEY = 5;
inline constexpr uint32_t DMR_PRIV_RX_IV_LOAD = 6;
inline constexpr uint32_t DMR_PRIV_RX_RUNNING = 7;

// Machine events.
inline constexpr uint32_t DMR_PRIV_EV_START_TX = 0;
inline constexpr uint32_t DMR_PRIV_EV_START_RX = 1;
inline constexpr uint32_t DMR_PRIV_EV_IV_OBTAINED = 2;
inline constexpr uint32_t DMR_PRIV_EV_KEY_LOADED = 3;
inline constexpr uint32_t DMR_PRIV_EV_IV_LOADED = 4;
inline constexpr uint32_t DMR_PRIV_EV_NEW_RX_IV = 5;
inline constexpr uint32_t DMR_PRIV_EV_STOP_TX = 6;
inline constexpr uint32_t DMR_PRIV_EV_STOP_RX = 7;
inline constexpr uint32_t DMR_PRIV_EV_ABORT = 8;
inline constexpr uint32_t DMR_PRIV_NO_EVENT = 10;  // last event outside a dispatch

// Directions.
inline constexpr uint32_t DMR_PRIV_RX = 0;
inline constexpr uint32_t DMR_PRIV_TX = 1;

// The key and IV a received call announced (posted by call processing from
// the DSP's report during a received call).
struct DMR_PrivacyRxInfo {
    uint16_t keyType;
    uint16_t keyId;
    uint32_t iv;
};

// The transmitter's done-callback: (0, IV) once the DSP holds key and IV,
// (0, 0) when the set-up was abandoned.
typedef void DMR_PrivacyTxDone(uint32_t zero, uint32_t iv);
// The notification: (direction 1 receive or 0, result 1 accepted or 0
// refused, four zero words).
typedef void DMR_PrivacyNotify(uint32_t direction, uint32_t result, uint32_t z1, uint32_t z2, uint32_t z3,
                               uint32_t z4);

extern "C" {
void DMR_PrivacyInit(uint8_t no_profile, uint16_t channel);
// Posts DMR_PrivacyInit to the "CP task".
void DMR_PrivacyPostInit(uint8_t no_profile, uint16_t channel);
// 1 started (the outputs hold the selected key's id and type), 0 not.
uint8_t DMR_PrivacyStartTx(uint16_t* key_id, uint32_t* key_type, DMR_PrivacyTxDone* done);
void DMR_PrivacyStartRx(uint16_t key_id, uint32_t key_type, uint32_t iv);
void DMR_PrivacyRxUpdate(const DMR_PrivacyRxInfo* info);
// Direction 0 receive, 1 transmit; any other value is a fatal stop.
void DMR_PrivacyStop(uint32_t direction);
void DMR_PrivacyStopDir(uint32_t direction);
void DMR_PrivacyRxEnd(void);
// 1 while transmit privacy is set up or being set up, else 0.
uint8_t DMR_PrivacyTxSetUp(void);
// The DSP's answers: the transmit IV (4 bytes, big-endian), key loaded and
// IV loaded (direction, error; a non-zero error is a fatal stop).
void DMR_PrivacyOnIv(const uint8_t* value);
void DMR_PrivacyOnKeyLoaded(uint16_t direction, uint16_t error);
void DMR_PrivacyOnIvLoaded(uint16_t direction, uint16_t error);
// A null function keeps the installed one.
void DMR_SetPrivacyNotify(DMR_PrivacyNotify* function);
void DMR_PrivacyDispatch(uint32_t event);

// ---- tests
struct DMR_PrivacyMachineState {
    uint32_t running;  // non-zero once set up
    uint32_t state;
    uint32_t prev_state;
    uint32_t last_event;
    uint16_t tx_key_id;
    uint32_t tx_key_type;
    uint32_t tx_iv;
    uint8_t tx_active;
    uint8_t tx_pending;
    uint16_t rx_key_id;
    uint32_t rx_key_type;
    uint32_t rx_iv;
    uint8_t rx_active;
    uint8_t rx_pending;
    DMR_PrivacyTxDone* tx_done;
    DMR_PrivacyNotify* notify;
};
void DMR_PrivacyGetStateForTest(DMR_PrivacyMachineState* out);
// The module's RAM as every start finds it (the machine not running).
void DMR_PrivacyResetForTest(void);
}
