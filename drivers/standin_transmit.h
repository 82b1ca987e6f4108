// The two-path audio module's path-B transmit steps, the audio routing's
// stop step and the front-panel hook as the transmit side calls them (a
// stand-in until those driver operations are built; each call is recorded
// through CP_TxStubCall).
#pragma once

#include <cstdint>

typedef void AUDIO_PathBEndCallback(uint32_t mode);
typedef void HAL_PanelHook(void);

extern "C" {
void AUDIO_PathBStartTx(AUDIO_PathBEndCallback* end);
void AUDIO_PathBPause(void);
void AUDIO_PathBResume(void);
void AUDIO_PathBSuspend(void);
uint32_t AUDIO_PathBMode(void);
uint16_t AUDIO_PathBHangTime(void);
void AUDIO_RoutingStop(void);
void AUDIO_SetValue(uint32_t value);
void AUDIO_SetRoutingMode(uint8_t on);
void HAL_SetPanelHook(HAL_PanelHook* hook);
// Tests.
AUDIO_PathBEndCallback* AUDIO_PathBEndForTest(void);
HAL_PanelHook* HAL_PanelHookForTest(void);
void AUDIO_SetPathBForTest(uint32_t mode, uint16_t hang_ms);
}
