// Stand-in until call processing's keyed unmute exists (not ready unless a test sets it).
#include "callproc/standin_gate_inputs.h"

#include "system/util_standin_log.h"

namespace {
bool g_ready = false;
}  // namespace

extern "C" {
bool CP_IsKeyedUnmuteReady(void) { return g_ready; }
void CP_SetKeyedUnmuteReadyForTest(bool ready) { g_ready = ready; }
}
