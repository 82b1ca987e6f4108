// The GUI's side of the display: the palette's colour objects, the drawing
// operations table of the window library's display device, and the
// display-update service of the "UIMMI_ENGINE task".
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "gui/pw_draw.h"

extern "C" {
// Fills the six slots with the LCD driver's routines for the fitted panel
// and the MMI's glyph lookup. The monochrome driver's horizontal line leaves
// out its end column; its slot holds a wrapper that passes x2 + 1 (at most
// the panel's width), so that every slot draws both ends as the window
// library expects.
void GUI_FillDrawOps(Pw_DrawOps* ops);
// The handler of the display-update signal: sends the registered frame to
// the panel (full: the whole screen is due).
void GUI_ServiceDisplayUpdate(uint32_t full);
// Display updates served since the start (tests).
uint32_t GUI_DisplayUpdateCount(void);
}
