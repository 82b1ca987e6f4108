// Text drawing for the widgets (see the header). The screen-text capture
// that reports drawn texts to a remote unit joins here when it is built.
#include "mmi/uimmi_text.h"

extern "C" {
void GUI_DrawText(Pw_GC* gc, int32_t x, int32_t y, const char* text) { Pw_GCDrawText(gc, x, y, text); }
}
