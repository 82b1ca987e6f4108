// Stand-in until the trunking core is built: the call phase a test set.
#include "trunking/trk_call_phase.h"

namespace {
uint32_t g_phase = 0;
}

extern "C" {
uint32_t TRK_GetCallPhase(void) { return g_phase; }
void TRK_SetCallPhaseForTest(uint32_t phase) { g_phase = phase; }
}
