// Display themes, fonts and colours: which theme a panel gets, how styles
// resolve to fonts, the generated fonts against their styles' metrics and
// code ranges, the glyph lookup's fall-backs, text measurement and fitting,
// and the colour roles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/lcd_fb.h"
#include "mmi/uimmi_fonts.h"
#include "mmi/uimmi_theme.h"
#include "system/syserr.h"
#include "system/util_codepage.h"
#include "tests/drivers/display_support.h"
#include "tests/drivers/driver_support.h"

namespace uimmi_theme_test {

namespace {

using drvtest::Reported;

// A window on a display that carries a theme.
struct Screen {
    // The four members form the chain the theme code walks: window to display, display to theme,
    // and display to device to drawing operations. They point at one another, so a copied Screen
    // would still refer to the original's members; build it in place and keep it alive while its
    // window is in use.
    Pw_DrawOps ops{};
    Pw_Device device{};
    Pw_Display display{};
    Pw_Window window{};
    explicit Screen(const UIMMI_Theme* theme, int16_t height = 60) {
        ops.glyph = UIMMI_GetGlyph;
        device.ops = &ops;
        display.device = &device;
        display.theme = theme;
        window.display = &display;
        window.width = 128;
        window.height = height;
    }
};

// Clears the recorded error reports before the body runs, so that a Reported() check inside it
// sees what the body caused and nothing left from set-up. A fatal stop inside the body comes back
// in the result and fails the test with its code.
void OnBoard(std::function<void()> body) {
    const auto r = drvtest::OnBoard([&body] {
        SYSERR_ResetForTest();
        body();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Gets a theme by the panel size that selects it: 0 asks for 240 x 180, any other number for 128 x
// 60, both at scale 1.
const UIMMI_Theme* Theme(uint32_t n) { return UIMMI_BuildTheme(n == 0 ? 240 : 128, n == 0 ? 180 : 60, 1.0f); }

// The themes are compared by address against the display profiles, so the builder has to hand out
// the profile's own theme and not an equal copy.
TEST(Themes, OnlyThe240By180PanelAtScaleOneGetsThemeZero) {
    const UIMMI_Theme* zero = UIMMI_BuildTheme(240, 180, 1.0f);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(UIMMI_GetDisplayProfile(0)->theme, zero);
    struct Case {
        uint32_t width, height;
        float scale;
    };
    // Each case misses theme 0 by one condition or more: half scale, a scale of 1.008 that is
    // close to 1 but not equal, the small panel, width and height swapped, and an empty panel. The
    // fallback is theme 1 even for 0 x 0, never null.
    for (const Case c : {Case{240, 180, 0.5f}, Case{240, 180, 252.0f / 250.0f}, Case{128, 60, 1.0f},
                         Case{180, 240, 1.0f}, Case{0, 0, 1.0f}}) {
        const UIMMI_Theme* t = UIMMI_BuildTheme(c.width, c.height, c.scale);
        EXPECT_NE(t, zero) << c.width << " x " << c.height << " @" << c.scale;
        EXPECT_EQ(t, UIMMI_GetDisplayProfile(1)->theme);
    }
    EXPECT_STREQ(UIMMI_GetDisplayProfile(0)->controller, "HX8347");
    EXPECT_STREQ(UIMMI_GetDisplayProfile(1)->controller, "UC1701x");
}

TEST(Themes, AliasesResolveToTheirStylesFontsAndOutOfRangeStylesToTheDefault) {
    const UIMMI_Theme* t0 = Theme(0);
    const UIMMI_Theme* t1 = Theme(1);
    struct Case {
        const UIMMI_Theme* theme;
        uint32_t style;
        const Pw_Font* font;
    };
    // Styles 0, 20 and 99 lie outside the table and give the theme's default font. An alias
    // belongs to its theme: style 19 leads to style 9's font in theme 0 but to style 7's font in
    // theme 1.
    for (const Case c : {
             Case{t0, 13, &UIMMI_FontT0Default}, Case{t0, 19, &UIMMI_FontT0Style9}, Case{t0, 0, &UIMMI_FontT0Default},
             Case{t0, 20, &UIMMI_FontT0Default}, Case{t0, 1, &UIMMI_FontT0Default}, Case{t0, 14, &UIMMI_FontT0Style10},
             Case{t0, 16, &UIMMI_FontT0Style4}, Case{t0, 17, &UIMMI_FontT0Style4}, Case{t0, 18, &UIMMI_FontT0Style2},
             Case{t1, 19, &UIMMI_FontT1Style7}, Case{t1, 18, &UIMMI_FontT1Default}, Case{t1, 17, &UIMMI_FontT1Style2},
             Case{t1, 5, &UIMMI_FontT1Style4}, Case{t1, 12, &UIMMI_FontT1Style11}, Case{t1, 99, &UIMMI_FontT1Default},
         }) {
        EXPECT_EQ(UIMMI_ThemeFontForStyle(c.theme, c.style), c.font) << "style " << c.style;
    }
    // A missing theme gives no font at all, unlike a bad style number, and reports error 622. The
    // board is needed here because the report is part of what is checked.
    OnBoard([] {
        EXPECT_EQ(UIMMI_ThemeFontForStyle(nullptr, 2), nullptr);
        EXPECT_TRUE(Reported(622));
    });
}

// Style numbers are resolved through the theme reached from the graphics context's window, so the
// context needs its window set first.
TEST(Themes, ResolveStyleTakesOneAliasStepAndStyleOfFontFindsTheFirstStyle) {
    Screen s(Theme(0));
    Pw_GC gc{};
    gc.window = &s.window;
    struct Case {
        uint32_t style, resolved;
    };
    // 99 is the answer for a number outside the styles, here 0 and 20, while 1 and 12 stand for
    // themselves. A caller that looks up the font for 99 still ends at the default font, as an
    // out-of-range style does.
    for (const Case c : {Case{1, 1}, Case{12, 12}, Case{13, 1}, Case{19, 9}, Case{14, 10}, Case{0, 99}, Case{20, 99}}) {
        EXPECT_EQ(UIMMI_ResolveStyle(&gc, c.style), c.resolved) << c.style;
    }
    EXPECT_EQ(UIMMI_StyleOfFont(&UIMMI_FontT0Default, Theme(0)), 1u);
    EXPECT_EQ(UIMMI_StyleOfFont(&UIMMI_FontT0Style2, Theme(0)), 2u);  // styles 2 and 3 share it
    // The search covers the given theme alone, so a font of theme 1 looked up in theme 0 is not
    // found and gives 99.
    EXPECT_EQ(UIMMI_StyleOfFont(&UIMMI_FontT1Style2, Theme(0)), 99u);
    // Setting an alias does not survive the round trip: style 19 selects style 9's font, and
    // asking the context for its style then gives 9.
    GUI_SetGcFontForStyle(&gc, 19);
    EXPECT_EQ(gc.font, &UIMMI_FontT0Style9);
    EXPECT_EQ(UIMMI_GcStyle(&gc), 9u);
}

// Every font of both themes: the style's ascent and descent, glyphs sorted
// and inside the style's code range, bitmaps inside the font's bytes and
// inside the ascent and descent, and every character the code pages can
// produce in range present (text fonts only).
TEST(Fonts, EveryThemeFontKeepsItsStylesMetricsAndRange) {
    struct Case {
        const Pw_Font* font;
        int32_t ascent, descent;
        uint32_t first, last;
        // False for fonts that are left out of the code page check at the end of the loop; their
        // metrics, order and bitmaps are still checked.
        bool text;
    };
    const Case cases[] = {
        {&UIMMI_FontT1Default, 8, 2, 0x20, 0x2122, true},  {&UIMMI_FontT1Style2, 11, 3, 0x20, 0x20AC, true},
        {&UIMMI_FontT1Style4, 16, 5, 0x20, 0x2122, true},  {&UIMMI_FontT1Style6, 8, 2, 0x20, 0x2122, true},
        {&UIMMI_FontT1Style7, 11, 3, 0x20, 0xFF, true},    {&UIMMI_FontT1Style10, 11, 2, 0x21, 0xAB, false},
        {&UIMMI_FontT1Style11, 21, 0, 0x61, 0x71, false},  {&UIMMI_FontT0Default, 15, 4, 0x20, 0x2122, true},
        {&UIMMI_FontT0Style2, 17, 5, 0x20, 0x2122, true},  {&UIMMI_FontT0Style4, 25, 9, 0x20, 0x2122, true},
        {&UIMMI_FontT0Style5, 47, 15, 0x20, 0x2122, true}, {&UIMMI_FontT0Style6, 11, 3, 0x20, 0x20AC, true},
        {&UIMMI_FontT0Style7, 16, 5, 0x20, 0x2122, true},  {&UIMMI_FontT0Style8, 24, 8, 0x20, 0x2122, true},
        {&UIMMI_FontT0Style9, 46, 15, 0x20, 0x2122, true}, {&UIMMI_FontT0Style10, 17, 4, 0x21, 0xAB, false},
        {&UIMMI_FontT0Style11, 22, 0, 0x61, 0x71, false},  {&UIMMI_FontT0Style12, 32, 10, 0x20, 0xFF, false},
    };
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE("font " + std::to_string(n));
        const Pw_Font* f = c.font;
        EXPECT_EQ(f->ascent, c.ascent);
        EXPECT_EQ(f->descent, c.descent);
        ASSERT_GT(f->glyph_count, 0u);
        uint32_t bytes_used = 0;
        for (uint32_t i = 0; i < f->glyph_count; ++i) {
            const Pw_Glyph& g = f->glyphs[i];
            EXPECT_GE(g.code, c.first);
            EXPECT_LE(g.code, c.last);
            EXPECT_NE(g.code, UTIL_CODEPOINT_UNDEFINED);
            // Codes must rise strictly, so a duplicate code fails as well as a wrong order.
            if (i > 0) {
                EXPECT_LT(f->glyphs[i - 1].code, g.code);
            }
            // A glyph of height 0 has no rows, so its vertical position is not checked. For the
            // others bottom counts up from the baseline: with ascent 8 and descent 2, a glyph with
            // bottom -2 and height 10 just fills the line.
            if (g.height > 0) {
                EXPECT_LE(g.bottom + g.height, f->ascent) << "glyph " << g.code;
                EXPECT_GE(g.bottom, -f->descent) << "glyph " << g.code;
            }
            EXPECT_GT(g.advance, 0) << "glyph " << g.code;
            // Rows are padded to whole bytes, so a glyph 9 dots wide and 11 high takes 2 bytes a
            // row and ends 22 bytes after its offset.
            const uint32_t end = g.offset + uint32_t(g.height) * ((uint32_t(g.width) + 7) / 8);
            if (end > bytes_used) bytes_used = end;
            // Bits past the width are 0.
            const uint32_t per_row = (uint32_t(g.width) + 7) / 8;
            // Dots fill a byte from its high bit, so the unused ones are the low bits of the row's
            // last byte. For width 6 the mask is 0xFF >> 6 = 0x03. Widths that are multiples of 8
            // must be skipped, as their mask would be 0xFF and would reject real dots.
            if (g.width % 8 != 0) {
                for (int32_t r = 0; r < g.height; ++r) {
                    const uint8_t last = f->bits[g.offset + r * per_row + per_row - 1];
                    EXPECT_EQ(last & (0xFF >> (g.width % 8)), 0) << "glyph " << g.code << " row " << r;
                }
            }
        }
        EXPECT_GT(bytes_used, 0u);
        if (!c.text) continue;
        for (uint32_t byte = 0x20; byte <= 0xFF; ++byte) {
            const uint32_t cp = UTIL_PageByteToCodePoint(static_cast<uint8_t>(byte));
            // Skips bytes the font need not cover: characters outside its range, undefined bytes,
            // and the control codes 0x7F to 0x9F. Byte 0x80, the euro sign U+20AC, is therefore
            // required of a font that reaches 0x2122 but not of one that ends at 0xFF.
            if (cp < c.first || cp > c.last || cp == UTIL_CODEPOINT_UNDEFINED || (cp >= 0x7F && cp < 0xA0)) continue;
            bool found = false;
            for (uint32_t i = 0; i < f->glyph_count && !found; ++i) found = f->glyphs[i].code == cp;
            EXPECT_TRUE(found) << "code point " << std::hex << cp;
        }
    }
}

TEST(Fonts, GlyphLookupDecodesTextFontsAndKeysSymbolFontsByTheByte) {
    Screen s(Theme(1));
    // Text fonts: bytes above 0x7E through the code page.
    const Pw_Glyph* euro = UIMMI_GetGlyph(&s.window, &UIMMI_FontT1Default, 0x80);
    ASSERT_NE(euro, nullptr);
    EXPECT_EQ(euro->code, 0x20AC);
    EXPECT_EQ(UIMMI_GetGlyph(&s.window, &UIMMI_FontT1Default, 'A')->code, 'A');
    // A character outside the font (the euro sign beyond style 7's range),
    // and a byte the page leaves undefined: the font's first glyph.
    EXPECT_EQ(UIMMI_GetGlyph(&s.window, &UIMMI_FontT1Style7, 0x80), &UIMMI_FontT1Style7.glyphs[0]);
    EXPECT_EQ(UIMMI_GetGlyph(&s.window, &UIMMI_FontT1Default, 0x81), &UIMMI_FontT1Default.glyphs[0]);
    // Symbol fonts by the byte itself: 0x99 would be U+2122 as text.
    const Pw_Glyph* hold = UIMMI_GetGlyph(&s.window, &UIMMI_FontT1Style10, 0x99);
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(hold->code, 0x99);
    EXPECT_EQ(UIMMI_GetGlyph(&s.window, &UIMMI_FontT1Style10, 144)->code, 144);
    // The same symbol font seen from a window without a theme is a text font.
    Screen bare(nullptr);
    // Decoded as text, 0x99 becomes U+2122, which is beyond this font's last code 0xAB, so the
    // lookup falls back to the first glyph.
    EXPECT_EQ(UIMMI_GetGlyph(&bare.window, &UIMMI_FontT1Style10, 0x99), &UIMMI_FontT1Style10.glyphs[0]);
    EXPECT_EQ(UIMMI_GetGlyph(&s.window, nullptr, 'A'), nullptr);
}

TEST(Fonts, WidthsInkWidthsAndFittingAStyleToAWidth) {
    OnBoard([] {
        Screen s(Theme(1));
        // The default font is 6 dots a character; the ink of "AI" ends at the
        // I's last column.
        EXPECT_EQ(UIMMI_TextWidthInStyle(&s.window, 1, "AI"), 12);
        const Pw_Glyph* i = UIMMI_GetGlyph(&s.window, &UIMMI_FontT1Default, 'I');
        // Ink width counts the full advance of the characters before the last one, here 6 for the
        // A, and then the last glyph's offset and width, leaving out the blank columns after it.
        EXPECT_EQ(UIMMI_TextInkWidthInStyle(&s.window, 1, "AI"), 6 + i->x_offset + i->width);
        EXPECT_LT(UIMMI_TextInkWidthInStyle(&s.window, 1, "AI"), 12);
        EXPECT_EQ(UIMMI_TextInkWidthInStyle(&s.window, 1, ""), 0);
        // Line height is ascent plus descent, 16 + 5 for style 4. Style 19 below goes through its
        // alias to style 7's font, whose descent is 3.
        EXPECT_EQ(UIMMI_GetStyleLineHeight(&s.window, 4), 21);
        EXPECT_EQ(UIMMI_GetStyleAscent(&s.window, 2), 11);
        EXPECT_EQ(UIMMI_GetStyleDescent(&s.window, 19), 3);

        const char* text = "CHANNEL 12";
        const int32_t wide = UIMMI_TextInkWidthInStyle(&s.window, 4, text);
        const int32_t narrow = UIMMI_TextInkWidthInStyle(&s.window, 2, text);
        // The fitting checks below rest on this gap: at one dot less than the wide text, style 4
        // must fail while the narrower font still fits.
        ASSERT_GT(wide, narrow);
        EXPECT_EQ(UIMMI_FitStyleToWidth(&s.window, wide, 4, 2, text), 4u);
        EXPECT_EQ(UIMMI_FitStyleToWidth(&s.window, wide - 1, 4, 2, text), 3u);  // style 3 shares style 2's font
        EXPECT_EQ(UIMMI_FitStyleToWidth(&s.window, 1, 4, 2, text), 2u);         // none fits: the lowest
        // Highest equal to lowest: the lowest, without measuring (a window
        // without a theme would be reported when measured).
        SYSERR_ResetForTest();
        Screen bare(nullptr);
        EXPECT_EQ(UIMMI_FitStyleToWidth(&bare.window, 0, 3, 3, text), 3u);
        EXPECT_FALSE(Reported(622));
        // With different limits the text does get measured, so the window without a theme is
        // reported, and the lowest style is still returned.
        EXPECT_EQ(UIMMI_FitStyleToWidth(&bare.window, -1, 4, 3, text), 3u);
        EXPECT_TRUE(Reported(622));
    });
}

TEST(Fonts, FittingAStyleToTheWindowHeight) {
    // Theme 1: top margin 2 (twice value F), item spacing 2; styles 4 and 5
    // ascent 16 (line 21), 2 and 3 ascent 11 (line 14); 3 is tried before 2.
    struct Case {
        int16_t height;
        uint32_t line, one_line_style, two_line_style;
    };
    for (const Case c : {Case{23, 1, 5, 1}, Case{22, 1, 3, 1}, Case{18, 0, 5, 1}, Case{17, 0, 3, 1}, Case{28, 0, 5, 3},
                         Case{46, 1, 5, 5}, Case{45, 1, 5, 3}, Case{12, 0, 1, 1}}) {
        Screen s(Theme(1), c.height);
        EXPECT_EQ(UIMMI_FitStyleToHeight(&s.window, c.line), c.one_line_style) << c.height << " line " << c.line;
        EXPECT_EQ(UIMMI_FitStyleToTwoLines(&s.window, c.line), c.two_line_style) << c.height << " line " << c.line;
    }
    Screen s(Theme(1));
    EXPECT_EQ(UIMMI_GetWidgetTopMargin(&s.window), 2);
    EXPECT_EQ(UIMMI_GetWidgetAlignment(&s.window), 1u);
}

TEST(Themes, LayoutValuesOfBothThemes) {
    // Both themes are on hand at once because each getter finds its theme through the window it is
    // given, with no current theme to switch.
    Screen t0(Theme(0)), t1(Theme(1));
    EXPECT_EQ(UIMMI_GetThemeValueB(&t0.window), 4);
    EXPECT_EQ(UIMMI_GetThemeValueB(&t1.window), 0);
    EXPECT_EQ(UIMMI_GetThemeValueK(&t1.window), 3u);
    EXPECT_EQ(UIMMI_GetThemeValueL(&t1.window), 10);
    EXPECT_EQ(UIMMI_GetThemeTextIndent(&t0.window), 6);
    EXPECT_EQ(UIMMI_GetThemeValueN(&t1.window), 6);
    EXPECT_EQ(UIMMI_GetThemeValueQ(&t0.window), 1);
    EXPECT_EQ(UIMMI_GetThemeValueR(&t1.window), 3u);
    EXPECT_EQ(UIMMI_GetThemeVisibleRows(&t0.window), 6);
    EXPECT_EQ(UIMMI_GetThemeVisibleRows(&t1.window), 3);
    const UIMMI_FormatBlock* f = UIMMI_GetThemeFormatBlock(&t1.window);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->entry[3].first, 3u);
    EXPECT_EQ(f->entry[4].flag, 1);
    EXPECT_EQ(f->text_ids[1], 421u);
    EXPECT_EQ(f->values[0], 6u);
    EXPECT_EQ(f->tail[0], 4);
    // Formats 7 and 8 become 2 and 3, while 4 passes through unchanged; the opposite mapping takes
    // 3 back to 8.
    EXPECT_EQ(UIMMI_MapFormat7To2(7), 2u);
    EXPECT_EQ(UIMMI_MapFormat7To2(8), 3u);
    EXPECT_EQ(UIMMI_MapFormat7To2(4), 4u);
    EXPECT_EQ(UIMMI_MapFormat2To7(3), 8u);
}

TEST(Colours, RolesByDisplayTypeAndAnUnknownRoleIsBlackAndReported) {
    drvtest::OnPanel([] {
        SYSERR_ResetForTest();
        // The panel is chosen before the display is initialised, and the display type is set after
        // that.
        UIMMI_SetPanelForTest(HAL_PANEL_COLOUR, 16, 8);
        HAL_InitDisplay();
        HAL_SetDisplayType(4);
        EXPECT_EQ(UIMMI_GetRoleColour(0), &Pw_Palette[Pw_WHITE]);
        EXPECT_EQ(UIMMI_GetRoleColour(28), &Pw_Palette[Pw_ORANGE_RED]);
        EXPECT_EQ(UIMMI_GetRoleColour(8), &Pw_Palette[Pw_LIGHT_GREY]);
        // The same role numbers are asked again after the type changes, so a colour must be looked
        // up at each call and not kept from the first one.
        HAL_SetDisplayType(3);
        EXPECT_EQ(UIMMI_GetRoleColour(0), &Pw_Palette[Pw_BLACK]);
        EXPECT_EQ(UIMMI_GetRoleColour(28), &Pw_Palette[Pw_ORANGE]);
        EXPECT_EQ(UIMMI_GetRoleColour(12), &Pw_Palette[Pw_GREEN]);
        // Checked before the unknown role is asked for, which shows that the known roles made no
        // report and that the one below comes from role 36.
        EXPECT_FALSE(Reported(1224));
        EXPECT_EQ(UIMMI_GetRoleColour(36), &Pw_Palette[Pw_BLACK]);
        EXPECT_TRUE(Reported(1224));
    });
}

TEST(Colours, TextColourByPanelAndDisplayType) {
    struct Case {
        uint32_t panel, type, inverted;
        // Whether the caller passes a colour, here blue, or null. On the colour panel null leads
        // to report 87, and a black or white text colour is still chosen.
        bool given;
        Pw_ColourIndex expected;
        bool report;
    };
    // The passed blue is used in the type 4 case; the other cases that pass it get a colour fixed
    // by panel, type and inversion. On panel 1, types 1 and 2 mirror each other: type 1 is white
    // and turns black when inverted, type 2 is black and turns white.
    const Case cases[] = {
        {HAL_PANEL_COLOUR, 4, 0, true, Pw_BLUE, false},   {HAL_PANEL_COLOUR, 3, 0, false, Pw_BLACK, true},
        {HAL_PANEL_COLOUR, 3, 1, false, Pw_WHITE, true},  {HAL_PANEL_COLOUR, 2, 1, true, Pw_WHITE, false},
        {HAL_PANEL_COLOUR, 5, 1, true, Pw_RED, false},    {HAL_PANEL_COLOUR, 5, 0, true, Pw_BLACK, false},
        {HAL_PANEL_COLOUR, 1, 0, true, Pw_WHITE, false},  {HAL_PANEL_COLOUR, 6, 1, true, Pw_BLACK, false},
        {1, 1, 0, true, Pw_WHITE, false},                 {1, 1, 1, true, Pw_BLACK, false},
        {1, 2, 0, true, Pw_BLACK, false},                 {1, 2, 1, true, Pw_WHITE, false},
    };
    for (const Case& c : cases) {
        // Each case gets its own panel and cleared reports, so neither a display type nor a report
        // 87 carries over into the next.
        drvtest::OnPanel([&c] {
            SYSERR_ResetForTest();
            UIMMI_SetPanelForTest(c.panel, 16, 8);
            HAL_InitDisplay();
            HAL_SetDisplayTypeTemporary(c.type);
            Pw_GC gc{};
            EXPECT_EQ(GUI_SelectTextColour(&gc, c.inverted, c.given ? &Pw_Palette[Pw_BLUE] : nullptr), &gc);
            EXPECT_EQ(gc.colour, &Pw_Palette[c.expected]) << "panel " << c.panel << " type " << c.type;
            // Compares both ways, so an unexpected report fails the case just as a missing one
            // does.
            EXPECT_EQ(Reported(87), c.report) << "panel " << c.panel << " type " << c.type;
        });
    }
}

}  // namespace

}  // namespace uimmi_theme_test
