// The RF sequencer queries that the periodic indicator task hands to the
// battery monitor: the current transmit sequence value (whether the
// transmitter is keyed is the power limiter's IOTXRX_IsTransmitting).
#pragma once

#include <cstdint>

extern "C" {
// The value field of the given transmit sequence object, else of the
// current one; 0 when there is none.
uint32_t IOTXRX_SequenceValue(const void* object);

// ---- test hooks
void IOTXRX_PanelStandInSet(uint32_t sequence_value);
}
