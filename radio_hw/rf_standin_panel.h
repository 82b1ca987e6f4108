// The RF sequencer queries that the periodic indicator task hands to the
// battery monitor: the current transmit sequence value and whether the
// transmitter is keyed.
#pragma once

#include <cstdint>

extern "C" {
// The value field of the given transmit sequence object, else of the
// current one; 0 when there is none.
uint32_t IOTXRX_SequenceValue(const void* object);
// 1 while the transmitter is keyed.
uint8_t IOTXRX_IsTransmitting(void);

// ---- test hooks
void IOTXRX_PanelStandInSet(uint32_t sequence_value, uint8_t transmitting);
}
