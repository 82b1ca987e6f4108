// Stand-in until the front-panel hook is built: the hook is kept for tests.
#pragma once

typedef void HAL_PanelHook(void);

extern "C" {
void HAL_SetPanelHook(HAL_PanelHook* hook);
// Tests.
HAL_PanelHook* HAL_PanelHookForTest(void);
}
