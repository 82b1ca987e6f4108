// The GUI's side of the display: the palette's colour objects and the
// drawing operations table of the window library's display device (the
// display-update service is the screen manager's).
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "gui/gui_screen_manager.h"
#include "gui/pw_draw.h"

extern "C" {
// Fills the six slots with the LCD driver's routines for the fitted panel
// and the MMI's glyph lookup. The monochrome driver's horizontal line leaves
// out its end column; its slot holds a wrapper that passes x2 + 1 (at most
// the panel's width), so that every slot draws both ends as the window
// library expects.
void GUI_FillDrawOps(Pw_DrawOps* ops);
}
