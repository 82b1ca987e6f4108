// Stand-in until the host's clock service is built.
#include "pers/pers_clock.h"

namespace {
uint32_t g_saves = 0;
}

extern "C" {
void PERS_ClockSaveState(void) { ++g_saves; }
uint32_t PERS_ClockSaveCount(void) { return g_saves; }
void PERS_ClockResetForTest(void) { g_saves = 0; }
}
