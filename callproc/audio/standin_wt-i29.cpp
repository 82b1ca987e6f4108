// Stand-in until the RF state tracker lands (see the header).
#include "callproc/audio/standin_wt-i29.h"

namespace {
uint32_t g_state;
}

extern "C" {
uint32_t CP_GetRfState(void) { return g_state; }
void CP_SetRfStateForTest(uint32_t state) { g_state = state; }
}
