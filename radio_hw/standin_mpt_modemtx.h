// Stand-in until the RF front end's transmit-ready time and the DSP requests
// of the signalling set-up are built: the least forms the MPT1327 modem
// transmitter uses.
#pragma once

#include <cstdint>

extern "C" {
// The RF front end's transmit-ready time in ms, 0 when not available (the
// stand-in answers what a test set, 0 by default).
uint32_t IOTXRX_GetTxReadyTimeMs(void);
void IOTXRX_SetTxReadyTimeMsForTest(uint32_t ms);

// The four DSP requests of the signalling set-up of a transmission (the
// caller passes zeros where they take arguments).
void DSP_SigSetupStepA(uint32_t a);
void DSP_SigSetupStepB(uint32_t a, uint32_t b);
void DSP_SigSetupStepC(void);
void DSP_SigSetupStepD(uint32_t a);
}
