// Whole pictures: overlapping windows with text in every style of the small
// panel's theme, drawn through the widget layer's drawing table into the
// monochrome frame buffer and compared with golden images (upright and
// rotated); the same scene through the window library's own 1-bit
// operations has the same dots. Also the widget layer's table on the
// monochrome panel: both ends of every horizontal span.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/lcd_fb.h"
#include "golden.h"
#include "gui/gui_display.h"
#include "mmi/uimmi_theme.h"
#include "tests/drivers/display_support.h"

namespace gui_scene_test {

namespace {

using drvtest::OnPanel;

struct Text {
    uint32_t style;
    int x, y;
    const char* text;
};

struct SceneWindow {
    Pw_Window w{};
    bool dark = false;   // filled black, text in the default colour (White)
    bool framed = false;
    std::vector<Text> texts;
    bool shapes = false;
};

void PaintScene(Pw_GC* gc) {
    const auto* s = static_cast<const SceneWindow*>(gc->window->user_data);
    const int32_t w = gc->window->width, h = gc->window->height;
    gc->colour = s->dark ? &Pw_Palette[Pw_BLACK] : Pw_DefaultColour();
    Pw_GCFillRect(gc, 0, 0, w, h);
    gc->colour = s->dark ? Pw_DefaultColour() : &Pw_Palette[Pw_BLACK];
    if (s->framed) Pw_GCDrawRect(gc, 0, 0, w, h);
    for (const Text& t : s->texts) {
        GUI_SetGcFontForStyle(gc, t.style);
        Pw_GCDrawText(gc, t.x, t.y, t.text);
    }
    if (s->shapes) {
        Pw_GCFillCircle(gc, 8, 8, 5);
        Pw_GCFillEllipse(gc, 20, 10, 6, 3);
        Pw_GCDrawLine(gc, 1, h - 2, w - 2, 1);
        Pw_GCFillCircle(gc, w - 3, h - 3, 0);
    }
}

// The scene: a framed window with styles 1..6 at the back, a dark window
// with styles 7..12 in front of it, and a child of the back window (circles,
// an ellipse, a line) partly under the dark one.
struct Scene {
    Pw_Display display{};
    Pw_Device device{};
    SceneWindow back, front, child;

    explicit Scene(const Pw_DrawOps& ops) {
        Pw_Init();
        display.ops = ops;
        device.ops = &display.ops;
        display.theme = UIMMI_BuildTheme(128, 60, 1.0f);
        Pw_DisplayInit(128, 60, &device, &display);
        display.root.paint = PaintScene;
        static SceneWindow root_data;
        display.root.user_data = &root_data;

        back.framed = true;
        back.texts = {{1, 3, 9, "1 Zone"}, {6, 44, 9, "6 Ch"},  {2, 3, 21, "2 Grp"},
                      {3, 44, 21, "3 Id"},  {4, 2, 39, "4A"}, {5, 24, 39, "5"}};
        front.dark = true;
        front.texts = {{7, 3, 12, "7 Bold"}, {8, 3, 25, "8 Ee"}, {9, 36, 25, "9 Ff"},
                       {10, 3, 38, "18AE"}, {11, 38, 44, "ab"},  {12, 58, 44, "c"}};
        child.framed = true;
        child.shapes = true;
        Make(&back, &display.root, 0, 0, 88, 44);
        Make(&child, &back.w, 36, 23, 22, 20);
        Make(&front, &display.root, 56, 14, 72, 46);
    }
    void Make(SceneWindow* s, Pw_Window* parent, int x, int y, int w, int h) {
        Pw_WindowInit(parent, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
                      static_cast<int16_t>(h), &s->w);
        s->w.user_data = s;
        s->w.paint = PaintScene;
    }
    // Maps the windows (each paints itself), then repaints the whole display.
    void Show() {
        Pw_WindowMap(&back.w);
        Pw_WindowMap(&child.w);
        Pw_WindowMap(&front.w);
        Pw_DisplayRepaint(&display);
    }
};

golden::Frame PanelFrame() { return golden::FromBytes(HAL_GetFrameDescriptor()->frame); }

void StartPanel() {
    UIMMI_SetPanelForTest(1, 128, 60);
    HAL_InitDisplay();
}

TEST(Scene, OverlappingWindowsInEveryStyle) {
    OnPanel([] {
        StartPanel();
        Pw_DrawOps ops{};
        GUI_FillDrawOps(&ops);
        Scene scene(ops);
        scene.Show();
        EXPECT_TRUE(golden::Matches(PanelFrame(), "pw_scene_styles"));
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
}

TEST(Scene, OverlappingWindowsRotated) {
    OnPanel([] {
        StartPanel();
        HAL_SetDisplayFlip(1);
        Pw_DrawOps ops{};
        GUI_FillDrawOps(&ops);
        Scene scene(ops);
        scene.Show();
        EXPECT_TRUE(golden::Matches(PanelFrame(), "pw_scene_styles_rotated"));
    });
}

// ---- the library's own 1-bit operations on a bitmap of the panel's size
// (they read the bitmap from the context's second word)

uint8_t g_pixels[16 * 60];
Pw_MonoBitmap g_bitmap = {0, 60, 16, g_pixels};

Pw_GC OnBitmap(const Pw_GC* gc) {
    Pw_GC mono = *gc;
    mono.window = reinterpret_cast<Pw_Window*>(&g_bitmap);
    return mono;
}
void BmPixel(Pw_GC* gc, int32_t x, int32_t y) {
    Pw_GC m = OnBitmap(gc);
    Pw_MonoSetPixel(&m, x, y);
}
void BmByte(Pw_GC* gc, int32_t x, int32_t y, uint8_t b) {
    Pw_GC m = OnBitmap(gc);
    Pw_MonoDrawByte(&m, x, y, b);
}
void BmHLine(Pw_GC* gc, int32_t x1, int32_t y, int32_t x2) {
    Pw_GC m = OnBitmap(gc);
    Pw_MonoHLine(&m, x1, y, x2);
}
void BmVLine(Pw_GC* gc, int32_t x, int32_t y1, int32_t y2) {
    Pw_GC m = OnBitmap(gc);
    Pw_MonoVLine(&m, x, y1, y2);
}
void BmFill(Pw_GC* gc, int32_t x, int32_t y, int32_t w, int32_t h) {
    Pw_GC m = OnBitmap(gc);
    Pw_MonoFillRect(&m, x, y, w, h);
}

TEST(Scene, BuiltInMonoOperationsDrawTheSameDots) {
    OnPanel([] {
        StartPanel();
        Pw_DrawOps panel_ops{};
        GUI_FillDrawOps(&panel_ops);
        Scene panel_scene(panel_ops);
        panel_scene.Show();
        const golden::Frame panel = PanelFrame();

        std::memset(g_pixels, 0, sizeof g_pixels);
        Scene bitmap_scene(Pw_DrawOps{BmPixel, BmByte, BmHLine, BmVLine, BmFill, UIMMI_GetGlyph});
        bitmap_scene.Show();
        golden::Frame from_bitmap{};
        for (unsigned y = 0; y < 60; ++y) {
            for (unsigned x = 0; x < 128; ++x) {
                if ((g_pixels[y * 16 + x / 8] & (0x80 >> (x % 8))) != 0) golden::SetDot(from_bitmap, x, y);
            }
        }
        EXPECT_EQ(from_bitmap, panel) << golden::detail::Ascii(from_bitmap);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
}

// The monochrome driver's own horizontal line leaves out x2; through the
// widget layer's table both ends are drawn, up to the panel's last column.
TEST(Scene, MonochromeTableDrawsBothEndsOfSpans) {
    OnPanel([] {
        StartPanel();
        Pw_DrawOps ops{};
        GUI_FillDrawOps(&ops);
        static Pw_RegionRect clip{{0, 0, 128, 60}, nullptr};
        Pw_GC gc{};
        gc.ops = &ops;
        gc.clip = &clip;
        gc.clip_count = 1;
        gc.clip_bounds = clip.rect;
        gc.colour = &Pw_Palette[Pw_BLACK];
        struct Case {
            int x1, x2, y;
        };
        const Case cases[] = {{5, 5, 3}, {0, 9, 10}, {120, 127, 20}, {0, 127, 59}};
        for (const Case& c : cases) {
            ops.hline(&gc, c.x1, c.y, c.x2);
        }
        Pw_GCFillCircle(&gc, 64, 40, 0);   // radius 0: one dot
        Pw_GCDrawLine(&gc, 70, 45, 72, 45);
        const golden::Frame f = PanelFrame();
        unsigned dots = 0;
        for (unsigned y = 0; y < golden::kRows; ++y) {
            for (unsigned x = 0; x < golden::kColumns; ++x) dots += golden::Dot(f, x, y) ? 1 : 0;
        }
        EXPECT_EQ(dots, 1u + 10 + 8 + 128 + 1 + 3);
        for (const Case& c : cases) {
            EXPECT_TRUE(golden::Dot(f, c.x1, c.y) && golden::Dot(f, c.x2, c.y)) << c.x1 << ".." << c.x2;
        }
        EXPECT_TRUE(golden::Dot(f, 64, 40));
        EXPECT_TRUE(golden::Dot(f, 72, 45));
    });
}

// The colour panel's set draws both ends already: the table is the driver's.
TEST(Scene, ColourTableIsTheDriversOwn) {
    OnPanel([] {
        UIMMI_SetPanelForTest(HAL_PANEL_COLOUR, 16, 4);
        HAL_InitDisplay();
        Pw_DrawOps ops{}, driver{};
        GUI_FillDrawOps(&ops);
        HAL_GetDriverDrawOps(&driver);
        EXPECT_EQ(ops.hline, driver.hline);
        EXPECT_EQ(ops.fill_rect, driver.fill_rect);
        EXPECT_EQ(ops.glyph, &UIMMI_GetGlyph);
    });
}

}  // namespace

}  // namespace gui_scene_test
