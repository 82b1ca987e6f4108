// The board's display calls: the frame push onto the panel and to the frame
// observer, the descriptor's panel flag, panel mode and the front-panel hook.
#include <algorithm>
#include <vector>

#include "drivers/hal_display.h"
#include "drivers/lcd_fb.h"
#include "mmi/uimmi_display.h"
#include "tests/drivers/display_support.h"

namespace hal_display_test {

namespace {

using drvtest::Board;
using drvtest::OnPanel;

// Filled by Observe and kept for the whole program run, so a test that checks it clears it first.
std::vector<uint8_t> g_observed;
uint16_t g_observed_width = 0, g_observed_rows = 0;
uint32_t g_hook_calls = 0;

// Copies the bytes instead of keeping the pointer, so the tests can compare them after the push
// has returned. The rows are display pages, not pixel lines, which makes width times rows the byte
// count of the frame.
void Observe(const HAL_DrawnFrame* frame) {
    g_observed_width = frame->width;
    g_observed_rows = frame->rows;
    g_observed.assign(frame->data, frame->data + frame->width * frame->rows);
}

void Hook() { ++g_hook_calls; }

// A picture of its own in each byte, so that a shifted copy shows.
void DrawPattern() {
    uint8_t* frame = HAL_GetFrameDescriptor()->frame;
    // The values run 3, 10, 17 and so on, wrapping at 256: byte 36 is 255 and byte 37 is 6. As 7
    // is odd, 256 bytes in a row all differ before the pattern repeats.
    for (uint32_t i = 0; i < HAL_GetFrameBytes(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + 3);
}

TEST(DisplayServices, APushedFrameReachesThePanelAndTheObserver) {
    OnPanel([] {
        g_observed.clear();
        UIMMI_StartDisplay();
        HAL_RegisterFrameObserver(Observe);
        DrawPattern();
        HAL_PushFrame(0);
        const uint8_t* frame = HAL_GetFrameDescriptor()->frame;
        const std::vector<uint8_t> drawn(frame, frame + HAL_GetFrameBytes());
        // Must hold before the comparison below, because std::equal takes its length from drawn
        // alone and reads that many bytes from mem.
        ASSERT_EQ(drawn.size(), size_t{HAL_LCD_WIDTH} * HAL_LCD_PAGES);
        const auto mem = Board().panel.memory();
        EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), mem.begin()));
        EXPECT_EQ(g_observed_width, HAL_LCD_WIDTH);
        EXPECT_EQ(g_observed_rows, HAL_LCD_PAGES);
        EXPECT_EQ(g_observed, drawn);
        // Takes Observe out again, so that a push in a later test does not overwrite g_observed.
        HAL_RegisterFrameObserver(nullptr);
    });
}

// A frame of another shape than the panel's (the 96 x 60 default
// descriptor) would be read past its end: neither the panel nor the
// observer gets it.
TEST(DisplayServices, AFrameOfAnotherShapeIsNotPushed) {
    OnPanel([] {
        g_observed.clear();
        // The shape is set before the display starts, so the start and the push both work with 96
        // x 60.
        UIMMI_SetPanelForTest(1, 96, 60);
        UIMMI_StartDisplay();
        HAL_RegisterFrameObserver(Observe);
        HAL_ClearFrame(true);
        HAL_PushFrame(0);
        const auto mem = Board().panel.memory();
        EXPECT_TRUE(std::none_of(mem.begin(), mem.end(), [](uint8_t b) { return b == 0xFF; }));
        // Observe replaces the whole vector, so a call with a frame of any size above zero would
        // leave it filled.
        EXPECT_TRUE(g_observed.empty());
        HAL_RegisterFrameObserver(nullptr);
    });
}

TEST(DisplayServices, DescriptorReportsThePanelFlagAndNothingWithoutAPanel) {
    OnPanel([] {
        UIMMI_DisplayDescriptor d{};
        HAL_GetDisplayDescriptor(&d);
        EXPECT_EQ(HAL_IsDisplayFitted(), 1u);
        EXPECT_EQ(d.width, HAL_LCD_WIDTH);
        EXPECT_EQ(d.height, HAL_LCD_HEIGHT);
        EXPECT_EQ(d.flag, 0u);
        HAL_SetPanelFlag();
        HAL_GetDisplayDescriptor(&d);
        EXPECT_EQ(d.flag, 1u);
        // The descriptor still holds the panel's width and a flag of 1 from the call before. The
        // zeros expected below therefore show that the call overwrites the fields without a panel,
        // and that the flag set earlier is not reported then.
        UIMMI_SetPanelForTest(0, 0, 0);
        HAL_GetDisplayDescriptor(&d);
        EXPECT_EQ(HAL_IsDisplayFitted(), 0u);
        EXPECT_EQ(d.width, 0u);
        EXPECT_EQ(d.flag, 0u);
    });
}

TEST(DisplayServices, PanelModeOffSleepsTheControllerAndOnShowsTheFrame) {
    OnPanel([] {
        UIMMI_StartDisplay();
        HAL_SetPanelMode(0);
        DrawPattern();
        // The pattern is mostly non-zero, so a push that got through in mode 0 would show in the
        // panel memory.
        HAL_PushFrame(0);
        auto mem = Board().panel.memory();
        EXPECT_TRUE(std::all_of(mem.begin(), mem.end(), [](uint8_t b) { return b == 0; }));
        // No second push follows: switching the mode on must itself send the frame that was drawn
        // while the panel was off.
        HAL_SetPanelMode(1);
        const uint8_t* frame = HAL_GetFrameDescriptor()->frame;
        mem = Board().panel.memory();
        EXPECT_TRUE(std::equal(frame, frame + HAL_GetFrameBytes(), mem.begin()));
        HAL_PanelSettings s{};
        HAL_GetPanelSettings(&s);
        EXPECT_EQ(s.mode, 1u);
    });
}

TEST(DisplayServices, TheFrontPanelHookIsKeptUntilReplaced) {
    OnPanel([] {
        g_hook_calls = 0;
        EXPECT_EQ(HAL_GetPanelHook(), nullptr);
        HAL_SetPanelHook(Hook);
        // An assertion that leaves the body on failure, because the next line calls through the
        // pointer and a null one would crash the run.
        ASSERT_EQ(HAL_GetPanelHook(), &Hook);
        HAL_GetPanelHook()();
        EXPECT_EQ(g_hook_calls, 1u);
        HAL_SetPanelHook(nullptr);
        EXPECT_EQ(HAL_GetPanelHook(), nullptr);
    });
}

}  // namespace

}  // namespace hal_display_test
