// Least form (kept: no module of call processing keeps data buffers): the
// CP data buffers' stop as the transmit activities call it, recorded in the stand-ins' call log. The tone-pattern
// path and the pattern records are in cp_tone_path.h and cp_patterns.h.
#pragma once

#include <cstdint>

#include "callproc/core/cp_patterns.h"
#include "callproc/core/cp_tone_path.h"

extern "C" {
void CP_DataBuffersStop(void);
}
