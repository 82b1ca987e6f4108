// Stand-in until the two-path audio module's path-B transmit steps, the
// audio routing's stop step and the front-panel hook are built: the
// operations as the transmit side calls them, each call recorded in the
// stand-ins' call log; path B's mode and hang time are settable.
#pragma once

#include <cstdint>

#include "drivers/hal_display.h"  // the front-panel hook

typedef void AUDIO_PathBEndCallback(uint32_t mode);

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
// Tests.
void AUDIO_SetPathBForTest(uint32_t mode, uint16_t hang_ms);
}
