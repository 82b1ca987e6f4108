// The transceiver controller: owns the radio's operating mode (which radio
// kind runs, its receive and transmit configuration and the hardware's RF
// mode). A mode change runs through a 10-state table-driven machine in the
// "CP task" that loads the new records into the two sequence objects, has
// the RF front-end enter the matching RF mode and hands the radio between
// the protocol handlers of a 4-slot registry, which confirm each step
// asynchronously (IOTXRX_HandlerReport). Also here: the transmit power level
// with its cap and override, lock reporting and the transmit time-out.
// Runs in the "CP task"; cap changes and lock reports from other tasks post
// there. The "IO_HI task"'s limiter reads keying and power directly.
#pragma once

#include <cstdint>

#include "radio_hw/rf_paths.h"
#include "radio_hw/txrx_handler.h"

enum IOTXRX_State : uint32_t {
    IOTXRX_STATE_IDLE = 0,
    IOTXRX_STATE_APPLY = 1,
    IOTXRX_STATE_ENTER = 2,
    IOTXRX_STATE_ACTIVATE = 3,
    IOTXRX_STATE_ACTIVE = 4,
    IOTXRX_STATE_DEACTIVATE = 5,
    IOTXRX_STATE_RELEASE = 6,
    IOTXRX_STATE_LEAVE = 7,
    IOTXRX_STATE_PROCEED = 8,
    IOTXRX_STATE_POWER_DOWN = 9,
};
enum IOTXRX_Event : uint32_t {
    IOTXRX_EVENT_REQUEST = 0,
    IOTXRX_EVENT_RF_DONE = 1,
    IOTXRX_EVENT_SWITCH_OFF = 2,
    IOTXRX_EVENT_ENTERED = 3,
    IOTXRX_EVENT_ACTIVATED = 4,
    IOTXRX_EVENT_DEACTIVATED = 5,
    IOTXRX_EVENT_RELEASED = 6,
    IOTXRX_EVENT_LEFT = 7,
    IOTXRX_EVENT_PROCEED = 8,
};
// Request types.
inline constexpr uint32_t IOTXRX_REQUEST_CHANGE = 0;
inline constexpr uint32_t IOTXRX_REQUEST_SWITCH_OFF = 1;
inline constexpr uint32_t IOTXRX_REQUEST_KIND_ONLY = 2;

inline constexpr uint32_t IOTXRX_KIND_NONE = 5;
inline constexpr uint16_t IOTXRX_MSG_LOCK_LOST = 0x0801;
inline constexpr uint16_t IOTXRX_MSG_LOCK_REGAINED = 0x0802;
inline constexpr uint16_t IOTXRX_EVT_TX_PREALERT = 0x0C00;
inline constexpr uint16_t IOTXRX_EVT_TX_TIMEOUT = 0x0C02;
inline constexpr uint16_t IOTXRX_EVT_TX_LOCKOUT = 0x0C03;
inline constexpr uint16_t IOTXRX_EVT_RADIO_OFF = 0x0C06;
inline constexpr uint16_t IOTXRX_EVT_POWER_OVERRIDE = 0x0C0F;
inline constexpr uint32_t IOTXRX_PARAM_POWER_CAP = 0x012203;

// Error report codes.
inline constexpr uint32_t IOTXRX_ERR_FSM = 12;
inline constexpr uint32_t IOTXRX_ERR_RX_OBJECT = 299;
inline constexpr uint32_t IOTXRX_ERR_TX_OBJECT = 305;
inline constexpr uint32_t IOTXRX_ERR_DESCRIPTOR_LEFT = 356;
inline constexpr uint32_t IOTXRX_ERR_CLIENT_LEFT = 357;
inline constexpr uint32_t IOTXRX_ERR_ACTIVATE_SLOT = 417;
inline constexpr uint32_t IOTXRX_ERR_ACTIVATE_RANGE = 418;
inline constexpr uint32_t IOTXRX_ERR_DEACTIVATE_SLOT = 450;
inline constexpr uint32_t IOTXRX_ERR_DEACTIVATE_RANGE = 451;
inline constexpr uint32_t IOTXRX_ERR_NO_HANDLER = 601;
inline constexpr uint32_t IOTXRX_ERR_NO_DEACTIVATE = 705;
inline constexpr uint32_t IOTXRX_ERR_NO_LEAVE = 746;
inline constexpr uint32_t IOTXRX_ERR_BAD_KIND = 1108;
inline constexpr uint32_t IOTXRX_ERR_BAD_RF_KIND = 1129;

typedef void IOTXRX_ClientDone(void);

// The operations table of a client that requests a mode change (slot order).
struct IOTXRX_ModeClient {
    uint8_t (*proceed)(uint32_t flag);  // 0 = go ahead now
    IOTXRX_ModeDescriptor* (*get_descriptor)(void);
    void (*prepare)(IOTXRX_ModeDescriptor* descriptor);
    void (*applied)(IOTXRX_ModeDescriptor* descriptor);
    int32_t (*release_request)(IOTXRX_ModeDescriptor* descriptor, IOTXRX_ClientDone* done);  // 0 = later
    void (*release)(IOTXRX_ModeDescriptor* descriptor);
};

extern "C" {
// ---- mode change ("CP task")
uint32_t IOTXRX_RequestMode(uint32_t type, const IOTXRX_ModeClient* client);
uint8_t IOTXRX_IsChangePending(void);
uint8_t IOTXRX_ModeActive(void);
uint8_t IOTXRX_ModeIdle(void);
uint32_t IOTXRX_GetRawKind(void);
uint32_t IOTXRX_GetValueC(void);
uint32_t IOTXRX_GetHookA(void);
uint32_t IOTXRX_GetHookB(void);
// Tests: replace the hooks the current descriptor brought.
void IOTXRX_SetHooksForTest(uint32_t a, uint32_t b);
uint32_t IOTXRX_GetBandwidth(void);
uint32_t IOTXRX_GetRxFrequency(void);
uint32_t IOTXRX_GetTxFrequency(void);
uint8_t IOTXRX_TxFrequencySet(void);
IOTXRX_SequenceObject* IOTXRX_GetRxObject(void);
IOTXRX_SequenceObject* IOTXRX_GetState(void);
// The radio kind's RF mode (2 -> 2, 3 -> 1, else 0).
uint32_t IOTXRX_KindRfMode(uint32_t kind);

// ---- direct settings
void IOTXRX_SetRxFrequency(uint32_t hz);
void IOTXRX_SetTxFrequency(uint32_t hz);
void IOTXRX_SetBandwidth(uint32_t code);
uint8_t IOTXRX_SetSpurFlagKept(uint8_t on);  // 1 when the write verified
uint8_t IOTXRX_SetSecondFlagKept(uint8_t on);  // 1 when the write verified
void IOTXRX_EnterRfMode1(void);
uint32_t IOTXRX_PostIdleRequest(void);

// ---- transmit power
uint32_t IOTXRX_SetTxPowerLevel(uint32_t level);
uint32_t IOTXRX_GetTxPowerLevel(void);
uint32_t IOTXRX_GetTxObjectPowerNow(void);
void IOTXRX_PostPowerLimitOn(void);   // posts to the "CP task"
void IOTXRX_PostPowerLimitOff(void);  // posts to the "CP task"
void IOTXRX_SetPowerOverride(uint32_t value);
void IOTXRX_SetTxPowerRaw(uint32_t value);
struct IOTXRX_PowerRequest {
    uint32_t unused;
    uint32_t value;
    uint8_t override;
};
void IOTXRX_HandlePowerRequest(const IOTXRX_PowerRequest* request);
void IOTXRX_ClearPowerOverride(void);

// ---- protocol handlers
uint32_t IOTXRX_SetCallbackSlot(uint32_t slot, const IOTXRX_ProtocolHandler* record);
uint32_t IOTXRX_CurrentSlot(void);
void IOTXRX_HandlerReport(uint32_t slot, uint32_t event, uint32_t value);
uint8_t IOTXRX_QueryRegisteredHook(void);
void IOTXRX_NotifyHandler(uint32_t value);
void IOTXRX_RadioOffNotice(void);

// ---- lock reporting
void IOTXRX_RegisterLockListeners(void);
void IOTXRX_FrontEndNotice(const uint32_t* bits);

// ---- transmit time-out ("CP task")
void IOTXRX_InitTxTimeout(void);
void IOTXRX_ClearTxTimeout(void);
void IOTXRX_StartTxTimeout(void);
void IOTXRX_StopTxTimeout(void);
uint8_t IOTXRX_TxTimeoutRunning(void);
uint8_t IOTXRX_TxTimeoutEnabled(void);
// The lock-out after a time-out runs: no transmission until it ends.
uint8_t IOTXRX_TxLockoutRunning(void);

// ---- initialisation ("CP task")
void IOTXRX_InitController(void);

// ---- tests
struct IOTXRX_ControllerState {
    uint8_t running;
    uint32_t state, previous, request_type;
    uint32_t current_kind, raw_kind, power_level, cap, override_value;
    uint8_t cap_active, override_on;
    uint32_t phase, current_slot, pending_slot;
    uint32_t rx_lock, tx_lock, locked;
    uint16_t timeout_s, lockout_s;
    uint32_t prealert_ms;  // remaining; 0 when not running
    IOTXRX_RxRecord rx;
    IOTXRX_TxRecord tx;
};
void IOTXRX_GetControllerStateForTest(IOTXRX_ControllerState* out);
void IOTXRX_ControllerResetForTest(void);
}
