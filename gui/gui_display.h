// The GUI's side of the display: the palette's colour objects and the
// display-update service of the "UIMMI_ENGINE task".
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "gui/pw_draw.h"

extern "C" {
// The handler of the display-update signal: sends the registered frame to
// the panel (full: the whole screen is due).
void GUI_ServiceDisplayUpdate(uint32_t full);
// Display updates served since the start (tests).
uint32_t GUI_DisplayUpdateCount(void);
}
