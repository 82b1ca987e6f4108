// Display themes, text styles, fonts and colour roles. Every text is drawn in
// a numbered style and every foreground in a numbered colour role; the theme
// chosen for the panel when the display is set up answers which font a style
// uses, how wide a text is in it, which style fits a space, which colour a
// role has, and the layout values the screens read. Also the device's glyph
// lookup.
// Runs in the "UIMMI_ENGINE task"; nothing here allocates.
#pragma once

#include <cstdint>

#include "gui/pw_draw.h"
#include "system/os_ptr32.h"

struct Pw_Window;

inline constexpr uint32_t UIMMI_STYLE_DEFAULT = 1;
inline constexpr uint32_t UIMMI_STYLE_NONE = 99;
inline constexpr uint32_t UIMMI_COLOUR_ROLES = 36;
inline constexpr uint32_t UIMMI_THEME_BYTES = 240;

struct UIMMI_FormatEntry {
    uint32_t first;
    uint32_t second;
    uint8_t flag;
    uint8_t reserved[3];
};

struct UIMMI_FormatBlock {
    UIMMI_FormatEntry entry[6];
    uint32_t text_ids[4];
    uint32_t values[3];
    uint16_t tail[2];
};
static_assert(sizeof(UIMMI_FormatBlock) == 104);

struct UIMMI_Theme {
    OS_Ptr32<const Pw_Font> default_font;
    OS_Ptr32<const Pw_Font> style_font[11];  // styles 2..12
    uint32_t alias[7];                       // styles 13, 14, 15, 16, 19, 17, 18
    int16_t value_a;
    int16_t value_b;
    uint32_t status_line_metric;
    int16_t value_c;
    int16_t value_d;
    int16_t value_e;
    int16_t value_f;
    int16_t value_g;
    int16_t value_h;
    int16_t value_i;
    int16_t item_spacing;
    int16_t value_j;
    uint32_t value_k;
    uint8_t value_l;
    int16_t value_m;
    int16_t list_margin;
    int16_t text_indent;
    int16_t value_n;
    int16_t value_o;
    int16_t value_p;
    uint8_t value_q;
    UIMMI_FormatBlock format;
    uint32_t value_r;
    uint32_t value_s;
    uint8_t visible_rows;
};
static_assert(sizeof(UIMMI_Theme) == UIMMI_THEME_BYTES);

struct UIMMI_DisplayProfile {
    uint16_t width;
    uint16_t height;
    float scale;
    const char* controller;
    const UIMMI_Theme* theme;
};

extern "C" {
// Theme 0 for a 240 x 180 panel at scale 1.0, theme 1 for any other.
const UIMMI_Theme* UIMMI_BuildTheme(uint32_t width, uint32_t height, float scale);
// The two built-in profiles (0: the colour panel, 1: the monochrome one).
const UIMMI_DisplayProfile* UIMMI_GetDisplayProfile(uint32_t index);
// The style's font after its aliases; the default font for style 1 and any
// style outside 2..19. A missing theme is reported (622): null.
const Pw_Font* UIMMI_ThemeFontForStyle(const UIMMI_Theme* theme, uint32_t style);
// 1..12 unchanged, 13..19 their alias (one step), anything else 99.
uint32_t UIMMI_ResolveStyle(Pw_GC* gc, uint32_t style);
uint32_t UIMMI_StyleOfFont(const Pw_Font* font, const UIMMI_Theme* theme);
uint32_t UIMMI_GcStyle(Pw_GC* gc);
Pw_GC* GUI_SetGcFontForStyle(Pw_GC* gc, uint32_t style);
const Pw_Font* UIMMI_GcFontForStyle(Pw_GC* gc, uint32_t style);
int16_t UIMMI_GetStyleLineHeight(Pw_Window* window, uint32_t style);
int16_t UIMMI_GetStyleAscent(Pw_Window* window, uint32_t style);
int16_t UIMMI_GetStyleDescent(Pw_Window* window, uint32_t style);
int32_t UIMMI_TextWidthInStyle(Pw_Window* window, uint32_t style, const char* text);
// Width less the last character's advance plus its x offset and width.
int32_t UIMMI_TextInkWidthInStyle(Pw_Window* window, uint32_t style, const char* text);
int32_t UIMMI_GlyphWidthInStyle(Pw_GC* gc, uint32_t style, uint32_t character);
uint32_t UIMMI_FitStyleToWidth(Pw_Window* window, int32_t width, uint32_t highest, uint32_t lowest, const char* text);
uint32_t UIMMI_FitStyleToHeight(Pw_Window* window, uint32_t use_line_height);
uint32_t UIMMI_FitStyleToTwoLines(Pw_Window* window, uint32_t use_line_height);
int32_t UIMMI_GetWidgetTopMargin(Pw_Window* window);
uint32_t UIMMI_GetWidgetAlignment(Pw_Window* window);
// Role 0..35 in the scheme of the current display type (A for type 3, B
// else); a higher role is reported (1224) and gives Black.
const Pw_Colour* UIMMI_GetRoleColour(uint32_t role);
Pw_GC* GUI_SelectTextColour(Pw_GC* gc, uint32_t inverted, const Pw_Colour* colour);
uint32_t UIMMI_MapFormat7To2(uint32_t code);
uint32_t UIMMI_MapFormat2To7(uint32_t code);
// The glyph of a character (a text byte) in the font: symbol fonts (styles
// 10..12) by the byte, others by its code point; a missing one gives
// U+25A1's glyph, else the font's first.
const Pw_Glyph* UIMMI_GetGlyph(Pw_Window* window, const Pw_Font* font, uint32_t character);

// Layout values of the window's theme (0 without one).
int16_t UIMMI_GetThemeValueA(Pw_Window* window);
int16_t UIMMI_GetThemeValueB(Pw_Window* window);
uint32_t UIMMI_GetThemeStatusLineMetric(Pw_Window* window);
int16_t UIMMI_GetThemeValueC(Pw_Window* window);
int16_t UIMMI_GetThemeValueD(Pw_Window* window);
int16_t UIMMI_GetThemeValueE(Pw_Window* window);
int16_t UIMMI_GetThemeValueF(Pw_Window* window);
int16_t UIMMI_GetThemeValueG(Pw_Window* window);
int16_t UIMMI_GetThemeValueH(Pw_Window* window);
int16_t UIMMI_GetThemeValueI(Pw_Window* window);
int16_t UIMMI_GetThemeItemSpacing(Pw_Window* window);
int16_t UIMMI_GetThemeValueJ(Pw_Window* window);
uint32_t UIMMI_GetThemeValueK(Pw_Window* window);
uint8_t UIMMI_GetThemeValueL(Pw_Window* window);
int16_t UIMMI_GetThemeValueM(Pw_Window* window);
int16_t UIMMI_GetThemeListMargin(Pw_Window* window);
int16_t UIMMI_GetThemeTextIndent(Pw_Window* window);
int16_t UIMMI_GetThemeValueN(Pw_Window* window);
int16_t UIMMI_GetThemeValueO(Pw_Window* window);
int16_t UIMMI_GetThemeValueP(Pw_Window* window);
uint8_t UIMMI_GetThemeValueQ(Pw_Window* window);
const UIMMI_FormatBlock* UIMMI_GetThemeFormatBlock(Pw_Window* window);
uint32_t UIMMI_GetThemeValueR(Pw_Window* window);
uint32_t UIMMI_GetThemeValueS(Pw_Window* window);
uint8_t UIMMI_GetThemeVisibleRows(Pw_Window* window);
}
