// Stand-in until the transceiver controller keeps a transmit reference: the
// reference handed to key checks is settable (0 until set).
#pragma once

#include <cstdint>

extern "C" {
uint32_t IOTXRX_GetTxReference(void);
}
void IOTXRX_StandInSetTxReference(uint32_t reference);
