// Call processing's side of the DSP.
#include "callproc/cp_dsp.h"

extern "C" void CP_DspResetForTest(void) { CP_DspGlueResetForTest(); }
