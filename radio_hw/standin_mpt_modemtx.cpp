// Stand-in until the RF front end's transmit-ready time and the DSP requests
// of the signalling set-up are built: the ready time is a settable value,
// each DSP request is only recorded in the stand-ins' call log.
#include "radio_hw/standin_mpt_modemtx.h"

#include "system/util_standin_log.h"

namespace {
uint32_t g_ready_ms;
}

extern "C" {
uint32_t IOTXRX_GetTxReadyTimeMs(void) { return g_ready_ms; }
void IOTXRX_SetTxReadyTimeMsForTest(uint32_t ms) { g_ready_ms = ms; }

void DSP_SigSetupStepA(uint32_t a) { STANDIN_Call("DSP_SigSetupStepA", nullptr, a); }
void DSP_SigSetupStepB(uint32_t a, uint32_t b) { STANDIN_Call("DSP_SigSetupStepB", nullptr, a, b); }
void DSP_SigSetupStepC(void) { STANDIN_Call("DSP_SigSetupStepC", nullptr); }
void DSP_SigSetupStepD(uint32_t a) { STANDIN_Call("DSP_SigSetupStepD", nullptr, a); }
}
