// Display themes, fonts and colour roles (see the header).
#include "mmi/uimmi_theme.h"

#include <cstring>
#include <initializer_list>

#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/lcd_fb.h"
#include "gui/gui_widgets.h"
#include "mmi/uimmi_fonts.h"
#include "system/syserr.h"
#include "system/util_codepage.h"

namespace {

// Styles 13..19 have no font of their own. Each stands for another style, which the theme's alias
// table names, so the same alias can mean different fonts on the two themes.
constexpr uint32_t kFirstAlias = 13;
constexpr uint32_t kLastAlias = 19;
// mmi/uimmi_text.cpp keeps its own copy of the range 10..12 for its text report; change both
// together.
constexpr uint32_t kFirstSymbolStyle = 10;
constexpr uint32_t kLastSymbolStyle = 12;
// The largest glyph count accepted without an error report in UIMMI_GetGlyph.
constexpr uint32_t kMaxGlyphs = 0x7FFF;

// The stored alias slot of styles 13..19 (the record keeps 13, 14, 15, 16,
// 19, 17, 18).
constexpr uint32_t kAliasSlot[7] = {0, 1, 2, 3, 5, 6, 4};

// The two themes live here for the whole run and are handed out by pointer. Entry 0 serves the 240
// x 180 display, entry 1 the rest.
UIMMI_Theme g_theme[2] = {};
// Lets UIMMI_BuildTheme and UIMMI_GetDisplayProfile fill the themes on first use, whichever of
// them is called first.
bool g_built = false;

// Yields the address of the palette entry, not its value, so the role table below refers to the
// palette itself.
constexpr const Pw_Colour* C(Pw_ColourIndex i) { return &Pw_Palette[i]; }

// Roles 0..35: scheme A (display type 3), scheme B (any other).
const Pw_Colour* const kRoles[UIMMI_COLOUR_ROLES][2] = {
    {C(Pw_BLACK), C(Pw_WHITE)},        {C(Pw_WHITE), C(Pw_BLACK)},       {C(Pw_BLACK), C(Pw_WHITE)},
    {C(Pw_WHITE), C(Pw_BLACK)},        {C(Pw_BLACK), C(Pw_WHITE)},       {C(Pw_WHITE), C(Pw_BLACK)},
    {C(Pw_BLUE), C(Pw_BLUE)},          {C(Pw_WHITE), C(Pw_WHITE)},       {C(Pw_GREY), C(Pw_LIGHT_GREY)},
    {C(Pw_WHITE), C(Pw_BLACK)},        {C(Pw_GREY), C(Pw_GREY)},         {C(Pw_WHITE), C(Pw_WHITE)},
    {C(Pw_GREEN), C(Pw_GREEN)},        {C(Pw_RED), C(Pw_RED)},           {C(Pw_WHITE), C(Pw_GREY)},
    {C(Pw_BLACK), C(Pw_WHITE)},        {C(Pw_WHITE), C(Pw_BLACK)},       {C(Pw_BLACK), C(Pw_WHITE)},
    {C(Pw_WHITE), C(Pw_BLACK)},        {C(Pw_BLACK), C(Pw_WHITE)},       {C(Pw_WHITE), C(Pw_BLACK)},
    {C(Pw_RED), C(Pw_RED)},            {C(Pw_BLACK), C(Pw_WHITE)},       {C(Pw_WHITE), C(Pw_BLACK)},
    {C(Pw_BLACK), C(Pw_WHITE)},        {C(Pw_WHITE), C(Pw_BLACK)},       {C(Pw_BLUE), C(Pw_BLUE)},
    {C(Pw_WHITE), C(Pw_WHITE)},        {C(Pw_ORANGE), C(Pw_ORANGE_RED)}, {C(Pw_BLUE), C(Pw_BLUE)},
    {C(Pw_WHITE), C(Pw_BLACK)},        {C(Pw_RED), C(Pw_RED)},           {C(Pw_BLUE), C(Pw_BLUE)},
    {C(Pw_GREEN), C(Pw_GREEN)},        {C(Pw_ORANGE), C(Pw_ORANGE)},     {C(Pw_BLUE), C(Pw_BLUE)},
};

// The array reference fixes the count at 11, so a list with one font too many or too few does not
// compile. Position i holds style i + 2; style 1 is the default font and has no place in the list.
void Fonts(UIMMI_Theme& t, const Pw_Font* def, const Pw_Font* const (&styles)[11]) {
    t.default_font = def;
    for (uint32_t i = 0; i < 11; ++i) t.style_font[i] = styles[i];
}

// Writes the whole entry, with the three bytes after the flag set to zero.
void Entry(UIMMI_FormatEntry& e, uint32_t first, uint32_t second, uint8_t flag) {
    e = UIMMI_FormatEntry{first, second, flag, {0, 0, 0}};
}

// Fills both themes from constants. It resets each one first, so running it again would give the
// same contents.
void BuildThemes() {
    UIMMI_Theme& t0 = g_theme[0];
    t0 = UIMMI_Theme{};
    // The first font is for style 2 and the last for style 12. Styles 2 and 3 share one font here,
    // so a search from the font back to a style finds 2 for both.
    Fonts(t0, &UIMMI_FontT0Default,
          {&UIMMI_FontT0Style2, &UIMMI_FontT0Style2, &UIMMI_FontT0Style4, &UIMMI_FontT0Style5, &UIMMI_FontT0Style6,
           &UIMMI_FontT0Style7, &UIMMI_FontT0Style8, &UIMMI_FontT0Style9, &UIMMI_FontT0Style10, &UIMMI_FontT0Style11,
           &UIMMI_FontT0Style12});
    // In the record's order 13, 14, 15, 16, 19, 17, 18, not in style order: style 13 means 1, 14
    // means 10, 15 means 2, 16 means 4, 19 means 9, 17 means 4 and 18 means 2.
    const uint32_t alias0[7] = {1, 10, 2, 4, 9, 4, 2};
    std::memcpy(t0.alias, alias0, sizeof alias0);
    t0.value_a = 1, t0.value_b = 4, t0.status_line_metric = 1, t0.value_c = 2, t0.value_d = 2, t0.value_e = 2;
    t0.value_f = 1, t0.value_g = 2, t0.value_h = 2, t0.value_i = 2, t0.item_spacing = 4, t0.value_j = 4;
    t0.value_k = 1, t0.value_l = 10, t0.value_m = 0, t0.list_margin = 2, t0.text_indent = 6, t0.value_n = 10;
    t0.value_o = 2, t0.value_p = 2, t0.value_q = 1;
    // On this theme the entries are all alike; the second theme sets its entries one by one.
    for (auto& e : t0.format.entry) Entry(e, 2, 8, 1);
    t0.format.text_ids[0] = 222, t0.format.text_ids[1] = 223, t0.format.text_ids[2] = 224, t0.format.text_ids[3] = 225;
    t0.format.values[0] = 1, t0.format.values[1] = 1, t0.format.values[2] = 2;
    t0.format.tail[0] = 4, t0.format.tail[1] = 0;
    t0.value_r = 4, t0.value_s = 8, t0.visible_rows = 6;

    UIMMI_Theme& t1 = g_theme[1];
    t1 = UIMMI_Theme{};
    // This theme has fewer distinct fonts: styles 2 and 3 share one, as do 4 and 5, then 7, 8 and
    // 9, and finally 11 and 12.
    Fonts(t1, &UIMMI_FontT1Default,
          {&UIMMI_FontT1Style2, &UIMMI_FontT1Style2, &UIMMI_FontT1Style4, &UIMMI_FontT1Style4, &UIMMI_FontT1Style6,
           &UIMMI_FontT1Style7, &UIMMI_FontT1Style7, &UIMMI_FontT1Style7, &UIMMI_FontT1Style10, &UIMMI_FontT1Style11,
           &UIMMI_FontT1Style11});
    // The same slot order as for the first theme: 16 and 17 both mean style 2 here, 19 means 7,
    // and 18 means the default style 1.
    const uint32_t alias1[7] = {1, 10, 2, 2, 7, 2, 1};
    std::memcpy(t1.alias, alias1, sizeof alias1);
    t1.value_a = 1, t1.value_b = 0, t1.status_line_metric = 0, t1.value_c = 0, t1.value_d = 2, t1.value_e = 0;
    t1.value_f = 1, t1.value_g = 0, t1.value_h = 1, t1.value_i = 1, t1.item_spacing = 2, t1.value_j = 0;
    t1.value_k = 3, t1.value_l = 10, t1.value_m = 0, t1.list_margin = 0, t1.text_indent = 4, t1.value_n = 6;
    t1.value_o = 1, t1.value_p = 0, t1.value_q = 0;
    Entry(t1.format.entry[0], 1, 8, 0);
    Entry(t1.format.entry[1], 1, 7, 0);
    Entry(t1.format.entry[2], 1, 7, 0);
    Entry(t1.format.entry[3], 3, 8, 0);
    Entry(t1.format.entry[4], 1, 7, 1);
    Entry(t1.format.entry[5], 1, 7, 1);
    t1.format.text_ids[0] = 222, t1.format.text_ids[1] = 421, t1.format.text_ids[2] = 418, t1.format.text_ids[3] = 420;
    t1.format.values[0] = 6, t1.format.values[1] = 6, t1.format.values[2] = 2;
    t1.format.tail[0] = 4, t1.format.tail[1] = 0;
    t1.value_r = 3, t1.value_s = 8, t1.visible_rows = 3;
    // Set last, once both themes are filled, because the callers skip the build when it is true.
    g_built = true;
}

// The quiet way to a window's theme: null for no window, no display or no theme, with no error
// report. UIMMI_GcStyle and UIMMI_GetGlyph use it.
const UIMMI_Theme* ThemeOf(Pw_Window* window) {
    if (window == nullptr || window->display == nullptr) return nullptr;
    return window->display->theme;
}

// Reports error 622 when there is no theme but still returns null, so each caller has to handle
// null as well.
const UIMMI_Theme* ThemeOrReport(Pw_Window* window) {
    const UIMMI_Theme* theme = ThemeOf(window);
    if (theme == nullptr) SYSERR_Report(622, SYSERR_HERE(), 0, 0);
    return theme;
}

// Takes one step only, and the style must be 13..19 or the slot index leaves the array. On theme
// 0, style 17 gives 17 - 13 = 4, slot 5, and so style 4.
uint32_t Alias(const UIMMI_Theme* theme, uint32_t style) { return theme->alias[kAliasSlot[style - kFirstAlias]]; }

// A window without a theme is reported twice under 622: first by ThemeOrReport, then by
// UIMMI_ThemeFontForStyle, whose report carries the style.
const Pw_Font* WindowFont(Pw_Window* window, uint32_t style) {
    return UIMMI_ThemeFontForStyle(ThemeOrReport(window), style);
}

// A binary search, so the glyphs of a font must be sorted by rising code; an unsorted table would
// make it miss glyphs that are there. Returns null when the code is absent.
const Pw_Glyph* Search(const Pw_Font* font, uint32_t key) {
    // The bounds are signed so that an empty font gives high = -1 and the loop does not run.
    int32_t low = 0, high = static_cast<int32_t>(font->glyph_count) - 1;
    while (low <= high) {
        const int32_t mid = (low + high) / 2;
        const uint32_t code = font->glyphs[mid].code;
        if (code == key) return &font->glyphs[mid];
        if (code < key) {
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return nullptr;
}

}  // namespace

extern "C" {

// All three values must match exactly for the first theme; any other size or scale gets the second
// one. The pointer refers to a shared theme, which the caller must not free.
const UIMMI_Theme* UIMMI_BuildTheme(uint32_t width, uint32_t height, float scale) {
    if (!g_built) BuildThemes();
    return (width == 240 && height == 180 && scale == 1.0f) ? &g_theme[0] : &g_theme[1];
}

// Builds the themes first because the profiles point into them and a caller may read the theme at
// once. Index 0 or 1 gives a profile, anything higher null.
const UIMMI_DisplayProfile* UIMMI_GetDisplayProfile(uint32_t index) {
    if (!g_built) BuildThemes();
    static const UIMMI_DisplayProfile kProfiles[2] = {
        {240, 180, 1.0f, "HX8347", &g_theme[0]},
        {0, 60, 1.0f, "UC1701x", &g_theme[1]},
    };
    return index < 2 ? &kProfiles[index] : nullptr;
}

const Pw_Font* UIMMI_ThemeFontForStyle(const UIMMI_Theme* theme, uint32_t style) {
    if (theme == nullptr) {
        SYSERR_Report(622, SYSERR_HERE(), style, 0);
        return nullptr;
    }
    // Aliases name other styles; a few steps reach a font (bounded in case
    // a table names itself).
    for (uint32_t step = 0; step < 8 && style >= kFirstAlias && style <= kLastAlias; ++step) {
        style = Alias(theme, style);
    }
    // Style 2 sits at index 0 and style 12 at index 10.
    if (style >= 2 && style <= 12) return theme->style_font[style - 2];
    // Reached by style 1, by numbers outside the known range, and by an alias that is still
    // unresolved after eight steps.
    return theme->default_font;
}

// Follows an alias for one step only, while UIMMI_ThemeFontForStyle goes on until it reaches a
// font. Styles 1..12 come back unchanged without a look at the context, so they work with a null
// one.
uint32_t UIMMI_ResolveStyle(Pw_GC* gc, uint32_t style) {
    if (style >= 1 && style <= 12) return style;
    if (style >= kFirstAlias && style <= kLastAlias) {
        // A null context gives UIMMI_STYLE_NONE without a report; a context whose window has no
        // theme is reported first.
        const UIMMI_Theme* theme = gc != nullptr ? ThemeOrReport(gc->window) : nullptr;
        return theme != nullptr ? Alias(theme, style) : UIMMI_STYLE_NONE;
    }
    return UIMMI_STYLE_NONE;
}

// Compares font pointers, not contents, and the first match wins. Styles that share a font
// therefore come back as the lowest of them: on theme 1, a font chosen for style 9 is answered as
// 7 and one for 12 as 11.
uint32_t UIMMI_StyleOfFont(const Pw_Font* font, const UIMMI_Theme* theme) {
    if (theme == nullptr || font == nullptr) return UIMMI_STYLE_NONE;
    // The default font is tested before the list, so it wins over a numbered style.
    if (font == theme->default_font.get()) return UIMMI_STYLE_DEFAULT;
    for (uint32_t i = 0; i < 11; ++i) {
        if (font == theme->style_font[i].get()) return i + 2;
    }
    return UIMMI_STYLE_NONE;
}

// Uses the quiet theme lookup, so asking for the style of a context without a theme raises no
// error.
uint32_t UIMMI_GcStyle(Pw_GC* gc) {
    if (gc == nullptr) return UIMMI_STYLE_NONE;
    return UIMMI_StyleOfFont(gc->font, ThemeOf(gc->window));
}

// Returns the same context so that calls can be chained. Without a theme the context's font is set
// to null.
Pw_GC* GUI_SetGcFontForStyle(Pw_GC* gc, uint32_t style) {
    if (gc != nullptr) gc->font = WindowFont(gc->window, style);
    return gc;
}

// Looks up the same font as GUI_SetGcFontForStyle but leaves the context's current font as it is.
const Pw_Font* UIMMI_GcFontForStyle(Pw_GC* gc, uint32_t style) {
    return gc != nullptr ? WindowFont(gc->window, style) : nullptr;
}

// Ascent plus descent, with no extra gap between lines; 0 when no font is found.
int16_t UIMMI_GetStyleLineHeight(Pw_Window* window, uint32_t style) {
    const Pw_Font* f = WindowFont(window, style);
    return f != nullptr ? static_cast<int16_t>(f->ascent + f->descent) : 0;
}

int16_t UIMMI_GetStyleAscent(Pw_Window* window, uint32_t style) {
    const Pw_Font* f = WindowFont(window, style);
    return f != nullptr ? static_cast<int16_t>(f->ascent) : 0;
}

int16_t UIMMI_GetStyleDescent(Pw_Window* window, uint32_t style) {
    const Pw_Font* f = WindowFont(window, style);
    return f != nullptr ? static_cast<int16_t>(f->descent) : 0;
}

// The font is looked up before the text is tested, so a missing theme is reported even for a null
// text.
int32_t UIMMI_TextWidthInStyle(Pw_Window* window, uint32_t style, const char* text) {
    const Pw_Font* f = WindowFont(window, style);
    if (f == nullptr || text == nullptr) return 0;
    return Pw_TextWidth(window, f, text);
}

// Measures up to the right edge of the last glyph's image and not to the next pen position, so
// blank space after the last character does not count.
int32_t UIMMI_TextInkWidthInStyle(Pw_Window* window, uint32_t style, const char* text) {
    const Pw_Font* f = WindowFont(window, style);
    // The test for an empty text is needed because the code below reads the character at n - 1.
    if (f == nullptr || text == nullptr || text[0] == '\0') return 0;
    const size_t n = std::strlen(text);
    // The cast keeps bytes from 0x80 up positive where char is signed; otherwise they would turn
    // into huge character numbers.
    const Pw_Glyph* last = UIMMI_GetGlyph(window, f, static_cast<uint8_t>(text[n - 1]));
    const int32_t width = Pw_TextWidth(window, f, text);
    if (last == nullptr) return width;
    // With a total width of 40 and a last glyph of advance 8, offset 1 and width 6, the result is
    // 40 - 8 + 1 + 6 = 39.
    return width - last->advance + last->x_offset + last->width;
}

// Returns the width of the glyph's image, not its advance. The symbol text report in
// mmi/uimmi_text.cpp uses it to step from one glyph to the next.
int32_t UIMMI_GlyphWidthInStyle(Pw_GC* gc, uint32_t style, uint32_t character) {
    if (gc == nullptr) return 0;
    const Pw_Font* f = WindowFont(gc->window, style);
    if (f == nullptr) return 0;
    const Pw_Glyph* g = UIMMI_GetGlyph(gc->window, f, character);
    return g != nullptr ? g->width : 0;
}

// Tries the styles downwards and takes the first whose ink width fits. The lowest one is the
// fallback and is not measured, so the text may still be too wide in it: with highest 5 and lowest
// 2, only 5, 4 and 3 are tested.
uint32_t UIMMI_FitStyleToWidth(Pw_Window* window, int32_t width, uint32_t highest, uint32_t lowest,
                               const char* text) {
    for (uint32_t style = highest; style > lowest; --style) {
        if (UIMMI_TextInkWidthInStyle(window, style, text) <= width) return style;
    }
    return lowest;
}

// Tries styles 5, 4, 3 and 2 in that order and takes the first that fits below the top margin; if
// none does, it gives the default style without measuring it.
uint32_t UIMMI_FitStyleToHeight(Pw_Window* window, uint32_t use_line_height) {
    if (window == nullptr) return UIMMI_STYLE_DEFAULT;
    const int32_t top = UIMMI_GetWidgetTopMargin(window);
    for (const uint32_t style : {5u, 4u, 3u, 2u}) {
        const int32_t h = use_line_height != 0 ? UIMMI_GetStyleLineHeight(window, style)
                                               : UIMMI_GetStyleAscent(window, style);
        // With a margin of 2 in a window 20 high, a height of 19 fails (21) and one of 16 fits
        // (18).
        if (top + h <= window->height) return style;
    }
    return UIMMI_STYLE_DEFAULT;
}

uint32_t UIMMI_FitStyleToTwoLines(Pw_Window* window, uint32_t use_line_height) {
    if (window == nullptr) return UIMMI_STYLE_DEFAULT;
    // The item spacing is added once, for the gap between the two lines. With theme 0's own margin
    // of 2 and spacing of 4 this gives 6.
    const int32_t top = UIMMI_GetWidgetTopMargin(window) + UIMMI_GetThemeItemSpacing(window);
    for (const uint32_t style : {5u, 4u, 3u, 2u}) {
        const int32_t h = use_line_height != 0 ? UIMMI_GetStyleLineHeight(window, style)
                                               : UIMMI_GetStyleAscent(window, style);
        // From a start of 6 in a window 30 high, lines of 12 just fit (6 + 24 = 30) and lines of
        // 13 do not (32).
        if (top + 2 * h <= window->height) return style;
    }
    return UIMMI_STYLE_DEFAULT;
}

// The widget's own margin counts only when its alignment field is set. Otherwise the theme
// decides: value_f is 1 in both themes, which gives a margin of 2.
int32_t UIMMI_GetWidgetTopMargin(Pw_Window* window) {
    if (GUI_WidgetAlignmentField(window) != 0) return GUI_WidgetMarginField(window);
    return 2 * UIMMI_GetThemeValueF(window);
}

// A field of 0 means "not set" and is answered as 1, so callers do not get 0.
uint32_t UIMMI_GetWidgetAlignment(Pw_Window* window) {
    const uint32_t alignment = GUI_WidgetAlignmentField(window);
    return alignment != 0 ? alignment : 1;
}

const Pw_Colour* UIMMI_GetRoleColour(uint32_t role) {
    // An unknown role is reported and answered with black, so the caller gets a usable pointer in
    // any case.
    if (role >= UIMMI_COLOUR_ROLES) {
        SYSERR_Report(1224, SYSERR_HERE(), role, 0);
        return &Pw_Palette[Pw_BLACK];
    }
    // The display type is read on each call, so a changed type takes effect at the next request.
    // Role 0, for example, is black on type 3 and white on any other.
    return kRoles[role][UIMMI_GetDisplayType() == 3 ? 0 : 1];
}

// Picks the text colour from the display type and the inverted flag. The colour argument is used
// only on colour displays of type 3 or 4 and ignored elsewhere.
Pw_GC* GUI_SelectTextColour(Pw_GC* gc, uint32_t inverted, const Pw_Colour* colour) {
    if (gc == nullptr) return gc;
    const uint32_t t = UIMMI_GetDisplayType();
    const bool inv = inverted != 0;
    const Pw_Colour* black = &Pw_Palette[Pw_BLACK];
    const Pw_Colour* white = &Pw_Palette[Pw_WHITE];
    const Pw_Colour* chosen;
    if (HAL_IsColourDisplay()) {
        if (t == 3 || t == 4) {
            // These types expect a colour from the caller; null is reported, and the text is then
            // drawn in white when inverted and in black when not.
            if (colour == nullptr) SYSERR_Report(87, SYSERR_HERE(), t, 0);
            // A given colour wins over the inverted flag, so the caller must already have chosen
            // it for the background.
            chosen = colour != nullptr ? colour : (inv ? white : black);
        } else if (t == 2) {
            chosen = inv ? white : black;
        } else if (t == 5) {
            chosen = inv ? &Pw_Palette[Pw_RED] : black;
        } else {
            // The remaining types work the other way round: white text normally, black when
            // inverted.
            chosen = inv ? black : white;
        }
    } else {
        // Without a colour display, type 1 has white normal text and the other types black, each
        // swapped when inverted.
        chosen = t == 1 ? (inv ? black : white) : (inv ? white : black);
    }
    gc->colour = chosen;
    return gc;
}

// Maps 7 to 2 and 8 to 3 and leaves other codes alone. The next function undoes this for 7 and 8,
// but a code that was 2 from the start comes back from the pair as 7.
uint32_t UIMMI_MapFormat7To2(uint32_t code) { return code == 7 ? 2 : code == 8 ? 3 : code; }
uint32_t UIMMI_MapFormat2To7(uint32_t code) { return code == 2 ? 7 : code == 3 ? 8 : code; }

// Finds a glyph with fallbacks, so a font that has glyphs gives one for any character; null is
// returned only for a missing or empty font.
const Pw_Glyph* UIMMI_GetGlyph(Pw_Window* window, const Pw_Font* font, uint32_t character) {
    if (font == nullptr || font->glyphs == nullptr || font->glyph_count == 0) return nullptr;
    // The style decides how the character is read, so the font has to belong to the window's theme
    // to be recognised as a symbol font.
    const uint32_t style = UIMMI_StyleOfFont(font, ThemeOf(window));
    uint32_t key = character;
    if (style < kFirstSymbolStyle || style > kLastSymbolStyle) {
        // Text bytes go through the code page; values above 0xFF are taken as code points already
        // and searched as they are.
        if (character <= 0xFF) key = UTIL_PageByteToCodePoint(static_cast<uint8_t>(character));
    } else {
        // Symbol fonts are keyed by the raw byte, so the code page must not be applied to them.
        key = character & 0xFF;
    }
    // Only reports; the search still runs over the full count.
    if (font->glyph_count > kMaxGlyphs) SYSERR_Report(1299, SYSERR_HERE(), font->glyph_count, 0);
    if (const Pw_Glyph* g = Search(font, key)) return g;
    // Second choice for a character the font lacks: its glyph for an undefined code point. If that
    // is absent too, the font's first glyph is used.
    if (const Pw_Glyph* g = Search(font, UTIL_CODEPOINT_UNDEFINED)) return g;
    return &font->glyphs[0];
}

// Each getter made from this looks up the window's theme anew. Without a theme it reports error
// 622 and returns zero, which a caller cannot tell from a field that holds 0, such as value_m in
// both themes.
#define UIMMI_THEME_GETTER(type, name, field)                 \
    type name(Pw_Window* window) {                            \
        const UIMMI_Theme* theme = ThemeOrReport(window);     \
        return theme != nullptr ? theme->field : type{};      \
    }

// The type given here is what the getter returns, so the theme's field is converted to it; keep it
// wide enough for the field's values.
UIMMI_THEME_GETTER(int16_t, UIMMI_GetThemeValueA, value_a)
UIMMI_THEME_GETTER(int16_t, UIMMI_GetThemeValueB, value_b)
UIMMI_THEME_GETTER(uint32_t, UIMMI_GetThemeStatusLineMetric, status_line_metric)
UIMMI_THEME_GETTER(int16_t, UIMMI_GetThemeValueC, value_c)
UIMMI_THEME_GETTER(int16_t, UIMMI_GetThemeValueD, value_d)
UIMMI_THEME_GETTER(int16_t, UIMMI_GetThemeValueE, value_e)
UIMMI_THEME_GETTER(int16_t, UIMMI_GetThemeValueF, value_f)
UIMMI_THEME_GETTER(int16_t, UIMMI_GetThemeValueG, value_g)
UIMMI_THEME_GETTER(int16_t, UIMMI_GetThemeValueH, value_h)
UIMMI_THEME_GETTER(int16_t, UIMMI_GetThemeValueI, value_i)
UIMMI_THEME_GETTER(int16_t, UIMMI_GetThemeItemSpacing, item_spacing)
UIMMI_THEME_GETTER(int16_t, UIMMI_GetThemeValueJ, value_j)
UIMMI_THEME_GETTER(uint32_t, UIMMI_GetThemeValueK, value_k)
UIMMI_THEME_GETTER(uint8_t, UIMMI_GetThemeValueL, value_l)
UIMMI_THEME_GETTER(int16_t, UIMMI_GetThemeValueM, value_m)
UIMMI_THEME_GETTER(int16_t, UIMMI_GetThemeListMargin, list_margin)
UIMMI_THEME_GETTER(int16_t, UIMMI_GetThemeTextIndent, text_indent)
UIMMI_THEME_GETTER(int16_t, UIMMI_GetThemeValueN, value_n)
UIMMI_THEME_GETTER(int16_t, UIMMI_GetThemeValueO, value_o)
UIMMI_THEME_GETTER(int16_t, UIMMI_GetThemeValueP, value_p)
UIMMI_THEME_GETTER(uint8_t, UIMMI_GetThemeValueQ, value_q)
UIMMI_THEME_GETTER(uint32_t, UIMMI_GetThemeValueR, value_r)
UIMMI_THEME_GETTER(uint32_t, UIMMI_GetThemeValueS, value_s)
UIMMI_THEME_GETTER(uint8_t, UIMMI_GetThemeVisibleRows, visible_rows)

#undef UIMMI_THEME_GETTER

const UIMMI_FormatBlock* UIMMI_GetThemeFormatBlock(Pw_Window* window) {
    // Returns a pointer into the shared theme, not a copy, and null without a theme, so unlike the
    // getters above its result must be tested before use.
    const UIMMI_Theme* theme = ThemeOrReport(window);
    return theme != nullptr ? &theme->format : nullptr;
}

}  // extern "C"
