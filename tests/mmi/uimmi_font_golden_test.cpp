// The small panel's fonts as they appear on the panel: specimen screens of
// theme 1's text styles, its status symbols and its icons, drawn through the
// window library's text call into the monochrome frame buffer and compared
// with the golden pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/lcd_fb.h"
#include "golden.h"
#include "gui/gui_display.h"
#include "mmi/uimmi_text.h"
#include "mmi/uimmi_theme.h"
#include "tests/drivers/display_support.h"

namespace uimmi_font_golden_test {

namespace {

struct Line {
    uint32_t style;
    int32_t baseline;
    std::string text;
};

// Draws the lines on the 128 x 60 panel in theme 1 and returns the frame.
golden::Frame Specimen(const std::vector<Line>& lines) {
    static golden::Frame frame;
    static std::vector<Line> pending;
    pending = lines;
    drvtest::OnPanel([] {
        HAL_InitDisplay();
        static Pw_DrawOps ops;
        GUI_FillDrawOps(&ops);
        static Pw_Device device;
        device = Pw_Device{};
        device.ops = &ops;
        static Pw_Display display;
        display = Pw_Display{};
        display.width = 128;
        display.height = 60;
        display.device = &device;
        display.theme = UIMMI_BuildTheme(128, 60, 1.0f);
        static Pw_Window window;
        window = Pw_Window{};
        window.display = &display;
        window.width = 128;
        window.height = 60;
        static Pw_RegionRect screen;
        screen = Pw_RegionRect{{0, 0, 128, 60}, nullptr};
        Pw_GC gc{};
        gc.window = &window;
        gc.ops = &ops;
        gc.clip = &screen;
        gc.clip_count = 1;
        gc.clip_bounds = screen.rect;
        gc.colour = &Pw_Palette[Pw_BLACK];
        for (const Line& l : pending) {
            GUI_SetGcFontForStyle(&gc, l.style);
            GUI_DrawText(&gc, 0, l.baseline, l.text.c_str());
        }
        frame = golden::FromBytes(HAL_GetFrameDescriptor()->frame);
    });
    return frame;
}

TEST(FontGolden, TextStylesAndStatusSymbolsOfTheSmallPanel) {
    // Baselines: each line's ascent below the last line's descent.
    const golden::Frame f = Specimen({
        {1, 8, "Style 1 Abc 123 \xE4\xF6\xFC \x80"},
        {2, 8 + 2 + 11, "Style 2 Kanal 12"},
        {7, 21 + 3 + 11, "Style 7 Gruppe \xC4"},
        {10, 35 + 3 + 11, "28\x90\x93\x95\x96\x98"},
        {1, 59 - 2, "ABCDEFGH efgh !()+/"},
    });
    EXPECT_TRUE(golden::Matches(f, "theme1_text_styles"));
}

TEST(FontGolden, LargeStyleAndIcons) {
    const golden::Frame f = Specimen({
        {4, 16, "Ch 12 \x80"},
        {11, 16 + 5 + 21, "ijklm"},
        {10, 59 - 2, "ABCDEFGHIJKLMNP"},
    });
    EXPECT_TRUE(golden::Matches(f, "theme1_large_and_icons"));
}

TEST(FontGolden, TheRemainingIcons) {
    const golden::Frame f = Specimen({
        {11, 21, "abcde"},
        {12, 21 + 21 + 1, "fghno"},
    });
    EXPECT_TRUE(golden::Matches(f, "theme1_icons"));
}

TEST(FontGolden, LastIconsAndTheOtherStatusSymbols) {
    const golden::Frame f = Specimen({
        {11, 21, "pq"},
        {10, 21 + 11, "QRSTUVWXYbcelm"},
        {10, 32 + 13, "nqvtxyz{0\x99\x9A\x9B\x9C\xA1"},
    });
    EXPECT_TRUE(golden::Matches(f, "theme1_icons_and_symbols"));
}

}  // namespace

}  // namespace uimmi_font_golden_test
