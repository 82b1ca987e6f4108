// Text drawing for the widgets: a text in the context's current font at a
// window-relative pen position and baseline.
// Runs in the "UIMMI_ENGINE task" (paint functions).
#pragma once

#include <cstdint>

#include "gui/pw_draw.h"

extern "C" {
void GUI_DrawText(Pw_GC* gc, int32_t x, int32_t y, const char* text);
// The MMI engine's name for the same drawing step with its capture.
void UIMMI_CaptureDrawnText(Pw_GC* gc, int32_t x, int32_t y, const char* text);  // = GUI_DrawText
}
