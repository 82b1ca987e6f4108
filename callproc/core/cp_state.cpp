#include "callproc/core/cp_state.h"

namespace {
uint32_t g_cp_state = 0;  // 0 until the init function of the "CP task" runs
}

extern "C" uint32_t CP_GetCpState(void) { return g_cp_state; }

extern "C" void CP_SetCpState(uint32_t state) { g_cp_state = state; }
