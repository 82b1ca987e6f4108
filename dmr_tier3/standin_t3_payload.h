// Stand-in until the Tier III payload-channel machine and its handling on
// the payload channel are built: the machine's states, its current call
// record and state views (test-settable: T3_PST_IDLE and a zero record),
// and the calls call control and the control-channel procedures make into
// them. Each call records itself in the stand-ins' call log
// (system/util_standin_log.h) with its numeric values;
// T3_CallFsmRequestStop calls its completion at once with 0,
// T3_CallTxRequest answers 0, T3_IsTxInterruptRunning a test-settable value
// (false); the transmit-interrupt flags are kept.
#pragma once

#include <cstdint>

#include "dmr_tier3/pdu/t3_position.h"

struct T3_CallRecord;

extern "C" {

// States of the payload-channel machine.
enum : uint32_t {
    T3_PST_IDLE = 0,
    T3_PST_GOTO_CHANNEL = 1,
    T3_PST_GOTO_WAIT = 2,
    T3_PST_ON_CHANNEL = 3,
    T3_PST_CHANNEL_IDLE = 4,
    T3_PST_CHANNEL_HANG = 5,
    T3_PST_RECEIVING = 6,
    T3_PST_TX_REQUEST = 7,
    T3_PST_TX_PREPARE = 8,
    T3_PST_TX_GRANTED = 9,
    T3_PST_TRANSMITTING = 10,
    T3_PST_LEAVING = 11,
    T3_PST_RELEASING = 12,
    T3_PST_RELEASED = 13,
    T3_PST_TX_ENDING = 14,
    T3_PST_TX_END_WAIT = 15,
    T3_PST_STOPPED = 16,
    T3_PST_TX_ABORT = 17,
    T3_PST_HANDOVER_RELEASE = 18,
    T3_PST_HANDED_OVER = 19,
    T3_PST_RETURN = 20,
};

// ---- the machine
// The machine's state and its current call record.
uint32_t T3_GetCallFsmState(void);
const T3_CallRecord* T3_GetCurrentCallRecord(void);
// A control PDU arrived (ends a reception in T3_PST_RECEIVING).
void T3_OnReceiveEndIndication(void);
// The channel or the call was lost while tuning or in the call.
void T3_CallAbandon(void);
// Starts the machine / asks it to stop; the completion runs once stopped.
void T3_CallFsmStart(void);
void T3_CallFsmRequestStop(void (*completion)(uint32_t));
// A transmit request of the given kind: 0 taken, 2 refused.
uint32_t T3_CallTxRequest(const uint32_t* kind);

// ---- the handlers on the payload channel
void T3_OnGrantPayload(const T3_CallRecord* grant, uint8_t voice);
void T3_OnClearPayload(const void* fields);
void T3_OnAhoyPayload(const void* fields);
void T3_OnProtectPayload(const void* fields);
void T3_OnDataEventPayload(uint32_t kind, const void* data);
void T3_OnIndicationPayload(uint32_t word);
void T3_OnReturnAck(const void* fields);

// ---- other entries
// The payload channel's PDU consumer is installed / removed.
void T3_SetPayloadPduConsumer(void);
void T3_ClearPayloadPduConsumer(void);
// The payload PDU path's layer-2 receive handler is installed (1) or
// removed (0).
void T3_AttachPayloadReceive(uint8_t on);
// Sends the radio's own alias on the payload channel.
void T3_SendOwnAlias(void);
// Whether a transmit interrupt is running on the payload channel.
bool T3_IsTxInterruptRunning(void);
// Starts the transmit-interrupt exchange with the application's request
// record (recorded with its first byte).
void T3_StartTxInterrupt(const void* request);
// The transmit-interrupt permitted flag and kind byte (both 0 at start).
void T3_SetTxInterruptFlags(uint8_t permitted, uint8_t kind);
uint8_t T3_GetTxInterruptPermitted(void);
uint8_t T3_GetTxInterruptKind(void);
// Restarts the payload channel's second hang countdown.
void T3_RestartSecondHang(void);
// The Tier III link-layer attachment for a payload channel was made (1) or
// ended (0).
void T3_CallControlLinkAttached(uint8_t attached);

// ---- test entries
void T3_StandinSetTxInterruptRunning(bool running);
void T3_StandinSetCallFsmState(uint32_t state);
// Copies the record as the machine's current call record (null: zeroes).
void T3_StandinSetCurrentCallRecord(const T3_CallRecord* record);
}
