// The analog data-packet sender's transmit steps as the transmit activities
// call them (a stand-in until the sender is built; each call is recorded
// through CP_TxStubCall).
#pragma once

#include <cstdint>

extern "C" {
void SIG_DataPacketTxStart(void);
void SIG_DataPacketTxEnd(void);
uint8_t SIG_DataPacketWantsRouteA(void);
}
