// Stand-in until the Tier III payload handling on the payload channel is
// built: the handlers and entries call control and the control-channel
// procedures make into it. Each call records itself in the stand-ins' call
// log (system/util_standin_log.h) with its numeric values;
// T3_IsTxInterruptRunning answers a test-settable value (false); the
// transmit-interrupt flags are kept.
#pragma once

#include <cstdint>

#include "dmr_tier3/procedures/t3_payload_fsm.h"
#include "dmr_tier3/pdu/t3_position.h"

struct T3_CallRecord;

extern "C" {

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
// The Tier III link-layer attachment for a payload channel was made (1) or
// ended (0).
void T3_CallControlLinkAttached(uint8_t attached);

// ---- test entries
void T3_StandinSetTxInterruptRunning(bool running);
}
