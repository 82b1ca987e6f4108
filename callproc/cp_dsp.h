// Call processing's side of the DSP: the DSP events carried into the "CP
// task" (cp_dsp_glue.h), the client request sets and audio client 8's hook.
#pragma once

#include <cstdint>

#include "callproc/core/cp_dsp_glue.h"

extern "C" {
// Recomputes and applies the union of call processing's client request
// sets; nothing until call processing initialises it (counted here).
void CP_ApplyClientRequestSet(void);
uint32_t CP_ClientRequestSetApplied(void);

// Activation hook of audio client 8: sends the pending two-byte value as
// DSP message 19 when one is held and client 8 is active.
void CP_AudioClientHook8(void);
void CP_SetAudioClient8Value(uint16_t value);

// Clears the events kept by the DSP glue and the client state (tests).
void CP_DspResetForTest(void);
}
