// Stand-in until the DMR layer-2 link state answers the receive-audio gate and carries a level callback.
#include "dmr/standin_gate_inputs.h"

namespace {
bool g_allowed = false;
bool g_in_service = false;
DMR_LevelCallback* g_level = nullptr;
}  // namespace

extern "C" {
bool DMR_IsRxGateAllowed(void) { return g_allowed; }
bool DMR_IsRxGateAllowedInService(void) { return g_in_service; }
void DMR_SetLevelCallback(DMR_LevelCallback* callback) { g_level = callback; }

void DMR_SetRxGateAllowedForTest(bool allowed, bool in_service) {
    g_allowed = allowed;
    g_in_service = in_service;
}
DMR_LevelCallback* DMR_GetLevelCallbackForTest(void) { return g_level; }
void DMR_GateInputsResetForTest(void) {
    g_allowed = g_in_service = false;
    g_level = nullptr;
}
}
