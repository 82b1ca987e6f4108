// The DTMF senders' transmit steps as the transmit activities call them (a
// stand-in until the DTMF senders are built; each call is recorded through
// CP_TxStubCall).
#pragma once

#include <cstdint>

extern "C" {
uint8_t DTMF_WantsRouteA(void);
void DTMF_StopChannel(void);
uint8_t DTMF_GetRequestFlag(void);
void DTMF_StopRequest(void);
}
