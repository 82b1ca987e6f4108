// The GUI toolkit's display services: the palette and the display device's
// drawing operations.
#include "gui/gui_display.h"

#include "drivers/lcd_fb.h"
#include "mmi/uimmi_display.h"

const Pw_Colour Pw_Palette[Pw_PALETTE_SIZE] = {
    {0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}, {0x80, 0x80, 0x80}, {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0x00},
    {0xFF, 0xA5, 0x00}, {0x00, 0xFF, 0x00}, {0xAD, 0xD8, 0xE6}, {0x00, 0x00, 0x8B}, {0x90, 0xEE, 0x90},
    {0x00, 0x64, 0x00}, {0x8B, 0x00, 0x00}, {0xD3, 0xD3, 0xD3}, {0xA9, 0xA9, 0xA9}, {0xFF, 0x45, 0x00},
};

namespace {

// The monochrome driver's own horizontal line (x2 left out) and the panel
// width it may reach.
void (*g_mono_hline)(Pw_GC* gc, int32_t x1, int32_t y, int32_t x2) = nullptr;
int32_t g_mono_width = 0;

void MonoHLineBothEnds(Pw_GC* gc, int32_t x1, int32_t y, int32_t x2) {
    const int32_t end = x2 + 1 < g_mono_width ? x2 + 1 : g_mono_width;
    g_mono_hline(gc, x1, y, end);
}

}  // namespace

extern "C" {

void GUI_FillDrawOps(Pw_DrawOps* ops) {
    const uint32_t width = HAL_GetDriverDrawOps(ops);
    if (HAL_IsColourDisplay()) return;
    g_mono_hline = ops->hline;
    g_mono_width = static_cast<int32_t>(width);
    ops->hline = MonoHLineBothEnds;
}

}  // extern "C"
