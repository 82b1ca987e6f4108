// The DMR layer's protocol handler for radio kind 3 (slot 3) in its first
// form: it takes the radio over and gives it back, confirming each at once,
// and answers the busy query with the layer's busy state.
// The transceiver controller calls its operations in the "CP task".
#pragma once

#include <cstdint>

#include "radio_hw/txrx_handler.h"

inline constexpr uint32_t DMR_HANDLER_SLOT = 3;

struct DMR_HandlerRecord {
    uint32_t activations;
    uint32_t deactivations;
    uint32_t radio_off_notices;
    uint32_t notices;
    uint32_t last_notice;
    const IOTXRX_ModeDescriptor* descriptor;  // of the last activation
    uint8_t active;
};

extern "C" {
// The record the layer registers in slot 3 (partner none; no enter, leave
// or lock notice).
const IOTXRX_ProtocolHandler* DMR_ProtocolHandler(void);
const DMR_HandlerRecord* DMR_GetHandlerRecord(void);
// Tests: what the busy query answers (0 by default).
void DMR_SetBusyForTest(uint8_t busy);
void DMR_HandlerResetForTest(void);
}
