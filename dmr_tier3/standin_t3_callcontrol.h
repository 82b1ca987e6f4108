// Stand-in until the Tier III call control, payload-channel machine and its
// handling, the idle services and the embedded position reports are built:
// the calls the control-channel procedures make into them. Each records its
// call in the stand-ins' call log (system/util_standin_log.h) with its
// numeric values; T3_StopCallControl calls its completion at once with 0,
// T3_IsTxInterruptRunning answers a test-settable value (false).
#pragma once

#include <cstdint>

struct T3_DecodedPdu;

extern "C" {
// The completion of the call-control stop: the result of the state change.
typedef void T3_CallControlStopped(uint32_t result);

// A PDU received on the control channel, after the control-channel handling.
void T3_DispatchDecodedPdu(const T3_DecodedPdu* pdu);
// An event (kind 0..16, data) and an indication word for the payload channel.
void T3_DispatchPayloadEvent(uint32_t kind, const void* data);
void T3_DispatchPayloadIndication(uint32_t word);
// Whether a transmit interrupt is running on the payload channel.
bool T3_IsTxInterruptRunning(void);
// The quality mode of the embedded position reports.
void T3_SetQualityMode(uint8_t on, uint32_t value);
void T3_ClearQualityMode(void);
// Stops call control; the completion runs once it has stopped.
void T3_StopCallControl(T3_CallControlStopped* completion);
// Restarts the payload channel's second hang countdown.
void T3_RestartSecondHang(void);
// The Tier III link-layer attachment for a payload channel was made (1) or
// ended (0): call control takes or drops its layer-2 registrations.
void T3_CallControlLinkAttached(uint8_t attached);

// Test entry: what T3_IsTxInterruptRunning answers.
void T3_StandinSetTxInterruptRunning(bool running);
}
