// Call processing's side of the DSP: the DSP events carried into the "CP
// task" (cp_dsp_glue.h).
// The events run in the "CP task"; the reset is a test aid.
#pragma once

#include <cstdint>

#include "callproc/core/cp_dsp_glue.h"

extern "C" {
// Clears the events kept by the DSP glue (tests).
void CP_DspResetForTest(void);
}
