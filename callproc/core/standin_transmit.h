// The CP data buffers as the transmit activities call them (a stand-in
// until that module is built; each call is recorded through CP_TxStubCall).
// The tone-pattern path and the pattern records are in cp_tone_path.h and
// cp_patterns.h.
#pragma once

#include <cstdint>

#include "callproc/core/cp_patterns.h"
#include "callproc/core/cp_tone_path.h"

extern "C" {
void CP_DataBuffersStop(void);
}
