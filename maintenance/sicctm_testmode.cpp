// The test-mode flag of the test-and-maintenance interface (its first form:
// the test console that sets it is not here yet).
#include "maintenance/sicctm_testmode.h"

namespace {
uint32_t g_active;
}

extern "C" {
uint32_t SICCTM_TestModeActive(void) { return g_active; }
void SICCTM_SetTestModeActive(uint32_t active) { g_active = active; }
}
