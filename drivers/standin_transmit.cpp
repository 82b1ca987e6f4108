// Stand-in until the path-B transmit steps, the routing stop step and the
// front-panel hook are built: records each call.
#include "drivers/standin_transmit.h"

#include "callproc/transmit/tx_stub_log.h"

namespace {
AUDIO_PathBEndCallback* g_end = nullptr;
HAL_PanelHook* g_panel = nullptr;
uint32_t g_mode = 1;
uint16_t g_hang = 0;
}  // namespace

extern "C" {
void AUDIO_PathBStartTx(AUDIO_PathBEndCallback* end) {
    g_end = end;
    CP_TxStubCall("AUDIO_PathBStartTx", 0);
}
void AUDIO_PathBPause(void) { CP_TxStubCall("AUDIO_PathBPause", 0); }
void AUDIO_PathBResume(void) { CP_TxStubCall("AUDIO_PathBResume", 0); }
void AUDIO_PathBSuspend(void) { CP_TxStubCall("AUDIO_PathBSuspend", 0); }
uint32_t AUDIO_PathBMode(void) { return g_mode; }
uint16_t AUDIO_PathBHangTime(void) { return g_hang; }
void AUDIO_RoutingStop(void) { CP_TxStubCall("AUDIO_RoutingStop", 0); }
void AUDIO_SetValue(uint32_t value) { CP_TxStubCall("AUDIO_SetValue", value); }
void AUDIO_SetRoutingMode(uint8_t on) { CP_TxStubCall("AUDIO_SetRoutingMode", on); }
void HAL_SetPanelHook(HAL_PanelHook* hook) { g_panel = hook; }
AUDIO_PathBEndCallback* AUDIO_PathBEndForTest(void) { return g_end; }
HAL_PanelHook* HAL_PanelHookForTest(void) { return g_panel; }
void AUDIO_SetPathBForTest(uint32_t mode, uint16_t hang_ms) {
    g_mode = mode;
    g_hang = hang_ms;
}
}
