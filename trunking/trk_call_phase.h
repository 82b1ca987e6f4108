// Stand-in until the trunking core is built: its call phase, as the "CP
// task" reads it (no call, phase 0; settable from tests).
#pragma once

#include <cstdint>

extern "C" {
uint32_t TRK_GetCallPhase(void);
void TRK_SetCallPhaseForTest(uint32_t phase);
}
