// Text drawing for the widgets (see the header), with the screen-text
// capture: while a remote unit captures the screen (and the capture is not
// full) or a screen report is in progress, each drawn text is reported with
// its absolute position and style, the symbol fonts' glyphs one by one.
#include "mmi/uimmi_text.h"

#include <cstring>

#include "mmi/uimmi_remote.h"
#include "mmi/uimmi_theme.h"

namespace {

constexpr uint32_t kFirstSymbolStyle = 10;  // styles 10..12 are the symbol fonts
constexpr uint32_t kLastSymbolStyle = 12;

void ReportDrawn(Pw_GC* gc, int32_t x, int32_t y, const char* text) {
    const uint32_t style = UIMMI_GcStyle(gc);
    // The absolute position, each coordinate cut to 16 bits.
    const int32_t ax = static_cast<int16_t>(gc->origin_x + x);
    const int32_t ay = static_cast<int16_t>(gc->origin_y + y);
    if (style >= kFirstSymbolStyle && style <= kLastSymbolStyle) {
        int32_t at = ax;
        for (const char* c = text; *c != '\0'; ++c) {
            const auto character = static_cast<uint8_t>(*c);
            if (character != '/') UIMMI_ReportDrawnGlyph(style, character, at, ay);
            at += UIMMI_GlyphWidthInStyle(gc, style, character);
        }
        return;
    }
    if (std::strcmp(text, " ") == 0) return;
    UIMMI_ReportDrawnText(style, text, ax, ay);
}

}  // namespace

extern "C" {
void GUI_DrawText(Pw_GC* gc, int32_t x, int32_t y, const char* text) {
    Pw_GCDrawText(gc, x, y, text);
    if (gc == nullptr || text == nullptr) return;
    const bool capturing = UIMMI_IsScreenTextCaptureActive() != 0 && UIMMI_IsScreenTextCaptureFull() == 0;
    if (capturing || UIMMI_IsScreenReportInProgress() != 0) ReportDrawn(gc, x, y, text);
}

void UIMMI_CaptureDrawnText(Pw_GC* gc, int32_t x, int32_t y, const char* text) { GUI_DrawText(gc, x, y, text); }
}
