// Stand-in until the front-panel hook is built: keeps the hook.
#include "drivers/standin_transmit.h"

namespace {
HAL_PanelHook* g_panel = nullptr;
}  // namespace

extern "C" {
void HAL_SetPanelHook(HAL_PanelHook* hook) { g_panel = hook; }
HAL_PanelHook* HAL_PanelHookForTest(void) { return g_panel; }
}
