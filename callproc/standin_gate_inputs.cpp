// Stand-in until call processing's keyed unmute (not ready unless a test sets it) and the status audio arbitration switch (recorded) exist.
#include "callproc/standin_gate_inputs.h"

#include "system/util_standin_log.h"

namespace {
bool g_ready = false;
}  // namespace

extern "C" {
bool CP_IsKeyedUnmuteReady(void) { return g_ready; }
void CP_SetKeyedUnmuteReadyForTest(bool ready) { g_ready = ready; }
void CP_SetAudioOutputArbitration(uint32_t value) { STANDIN_Call("CP_SetAudioOutputArbitration", nullptr, value); }
}
