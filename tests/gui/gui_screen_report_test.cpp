// The screen-text capture of the text drawing: a captured repaint reports
// every drawn text (absolute position, style) except single blanks, and the
// symbol fonts' glyphs one by one except "/"; the picture is a golden image
// and the reported texts are the ones it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/lcd_fb.h"
#include "golden.h"
#include "gui/gui_display.h"
#include "mmi/uimmi_remote.h"
#include "mmi/uimmi_text.h"
#include "mmi/uimmi_theme.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/drivers/display_support.h"
#include "tests/drivers/driver_support.h"

namespace gui_screen_report_test {

namespace {

// One text in window coordinates. The report adds the window's origin, so y 14 in the window
// placed at y 30 is expected as 44.
struct Text {
    uint32_t style;
    int x, y;
    const char* text;
};

// A window with the texts it draws. PaintTexts finds this record through w.user_data, so that
// pointer must be set before the window is mapped.
struct ReportWindow {
    Pw_Window w{};
    std::vector<Text> texts;
};

// Fills the background, then switches to black for the frame and the texts; without that switch
// they would be drawn in the background's own colour. The texts go through GUI_DrawText, the call
// whose reports are checked here.
void PaintTexts(Pw_GC* gc) {
    const auto* s = static_cast<const ReportWindow*>(gc->window->user_data);
    gc->colour = Pw_DefaultColour();
    Pw_GCFillRect(gc, 0, 0, gc->window->width, gc->window->height);
    gc->colour = &Pw_Palette[Pw_BLACK];
    Pw_GCDrawRect(gc, 0, 0, gc->window->width, gc->window->height);
    for (const Text& t : s->texts) {
        GUI_SetGcFontForStyle(gc, t.style);
        GUI_DrawText(gc, t.x, t.y, t.text);
    }
}

// Paint function of the root window, which has no content of its own in this picture.
void PaintNothing(Pw_GC*) {}

// Turns a captured message into one comparable line. A text message has x, y and style at bytes
// 14, 16 and 18 and its string from byte 21, read up to the terminator; a glyph message has them
// at 12, 14 and 16 and the character code at 18. Another number gives an "other" line, which fails
// the comparison.
std::string Report(const std::vector<uint8_t>& m) {
    const uint16_t number = reinterpret_cast<const OS_Message*>(m.data())->number;
    if (number == UIMMI_MSG_REPORT_TEXT) {
        return std::to_string(be::Get16(&m[14])) + "," + std::to_string(be::Get16(&m[16])) + " s" +
               std::to_string(be::Get16(&m[18])) + " " + reinterpret_cast<const char*>(&m[21]);
    }
    if (number == UIMMI_MSG_REPORT_GLYPH) {
        return std::to_string(be::Get16(&m[12])) + "," + std::to_string(be::Get16(&m[14])) + " s" +
               std::to_string(be::Get16(&m[16])) + " glyph " + std::to_string(m[18]);
    }
    return "other " + std::to_string(number);
}

TEST(ScreenReport, CapturedTextsAreTheDrawnOnes) {
    drvtest::OnPanel([] {
        UIMMI_SetPanelForTest(1, 128, 60);
        HAL_InitDisplay();
        // The reports are collected from this task's queue, so it has to exist before anything is
        // drawn.
        const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_PERS);
        OS_QueueInit(OS_GetTaskQueue(OS_TASK_PERS), row->pool.get(), row->pool_units, 0, 0, 0);
        UIMMI_RemoteResetForTest();

        Pw_Init();
        static Pw_Display display{};
        static Pw_Device device{};
        Pw_DrawOps ops{};
        GUI_FillDrawOps(&ops);
        display.ops = ops;
        device.ops = &display.ops;
        display.theme = UIMMI_BuildTheme(128, 60, 1.0f);
        Pw_DisplayInit(128, 60, &device, &display);
        display.root.paint = PaintNothing;

        static ReportWindow top, bottom;
        top.texts = {{2, 4, 12, "Channel 1"}, {2, 80, 12, " "}, {10, 100, 12, "a/b"}};
        bottom.texts = {{3, 4, 14, "Group"}, {1, 60, 14, "12:30"}};
        Pw_WindowInit(&display.root, 0, 0, 128, 24, &top.w);
        Pw_WindowInit(&display.root, 0, 30, 128, 24, &bottom.w);
        for (ReportWindow* s : {&top, &bottom}) {
            s->w.user_data = s;
            s->w.paint = PaintTexts;
        }
        Pw_WindowMap(&top.w);
        Pw_WindowMap(&bottom.w);
        (void)drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});  // nothing while not captured

        // The capture encloses just this repaint, so each window contributes its texts once.
        UIMMI_BeginScreenTextCapture();
        Pw_DisplayRepaint(&display);
        UIMMI_EndScreenTextCapture();
        std::vector<std::string> reports;
        drvtest::TakeMessages(OS_TASK_PERS, [&reports](OS_Message* m) {
            const auto* b = reinterpret_cast<const uint8_t*>(m);
            reports.push_back(Report(std::vector<uint8_t>(b, b + m->length)));
        });
        // Windows paint front-most first; styles are those of the fonts (3
        // shares style 2's font). The blank is not reported, "/" neither.
        std::sort(reports.begin(), reports.end());
        // Listed in string order, as the sort leaves them: "113" comes before "4". "a/b" starts at
        // x 100 and its "b" is at 113, so the unreported "/" still takes up its width.
        const std::vector<std::string> expected = {"100,12 s10 glyph 97", "113,12 s10 glyph 98",
                                                   "4,12 s2 Channel 1", "4,44 s2 Group", "60,44 s1 12:30"};
        EXPECT_EQ(reports, expected);
        EXPECT_TRUE(golden::Matches(golden::FromBytes(HAL_GetFrameDescriptor()->frame), "screen_report"));
    });
}

}  // namespace

}  // namespace gui_screen_report_test
