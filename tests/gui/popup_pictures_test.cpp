// Pictures of pop-up nodes on the started GUI with the default configuration's
// texts: the test-mode notice, the error display of a fatal stop, the
// level bar and the announcement in its own text box painter (first line in
// style 2, the second in style 1).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivers/hal_display.h"
#include "golden.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_special_popups.h"
#include "system/be_bytes.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_theme.h"
#include "system/os_task.h"
#include "tests/mmi/uimmi_display_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/storage/default_config_image.h"

namespace popup_pictures_test {

namespace {

class PopupPictures : public dbtest::DbFixture {
protected:
    void SetUp() override {
        dbtest::DbFixture::SetUp();
        ASSERT_TRUE(Load(2, dbtest::DefaultConfigImage(2)));
    }
};

golden::Frame Panel() { return golden::FromBytes(HAL_GetFrameDescriptor()->frame); }

TEST_F(PopupPictures, TestModeErrorDisplayAndLevelBar) {
    const auto r = displaytest::OnDisplay([] {
        GUI_ScreenManagerResetForTest();
        UIMMI_IndReqResetForTest();
        displaytest::OpenQueue(OS_TASK_BUSY_BEE);  // the frame pushes are deferred there
        ASSERT_EQ(GUI_Init(6), 1);
        struct Case {
            uint32_t node;
            uint32_t argument;
            const char* golden;
        } cases[] = {{144, 0, "popup_test_mode"}, {145, 0x01020304u, "popup_error_display"}, {81, 0, "popup_level_bar"},
                     {377, 0, "popup_announcement"}};
        for (const Case& c : cases) {
            Pw_Window* w = GUI_OpenScreenDefault(GUI_GetTopScreen(), c.node, static_cast<uint32_t>(c.argument));
            ASSERT_NE(w, nullptr) << c.node;
            GUI_RedrawWindowTree(&GUI_GetDisplay()->root, 1);
            GUI_ServiceDisplayUpdate(1);
            EXPECT_TRUE(golden::Matches(Panel(), c.golden)) << c.node;
            GUI_CloseWindow(w);
            GUI_ServiceDisplayUpdate(1);
        }
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
}

// An application prompt opened on the started GUI, its choices on the
// soft-key bar, and closed again: the pop-up and its text box go, and the prompt's copy is freed once (the text
// box kept the pop-up's attachment and freed it a second time, which the
// checked heap stopped on).
TEST_F(PopupPictures, PromptOpensWithItsLabelsAndClosesCleanly) {
    const auto r = displaytest::OnDisplay([] {
        GUI_ScreenManagerResetForTest();
        UIMMI_IndReqResetForTest();
        displaytest::OpenQueue(OS_TASK_BUSY_BEE);
        ASSERT_EQ(GUI_Init(6), 1);
        // The pop-up keeps the prompt's address in a 32-bit word, as the
        // firmware's messages are: the prompt lives in static memory.
        static uint8_t prompt[120];
        std::memset(prompt, 0, sizeof prompt);
        be::Put16(prompt + 4, GUI_MSG_PROMPT);
        be::Put16(prompt + 6, 120);
        std::memcpy(prompt + 36, "Go on?", 6);
        prompt[81] = 6;
        std::memcpy(prompt + 82, "Yes", 3);
        prompt[97] = 3;
        std::memcpy(prompt + 98, "No", 2);
        prompt[113] = 2;
        for (int round = 0; round < 2; ++round) {
            GUI_OpenPrompt(prompt);
            Pw_Window* w = GUI_GetActiveWidget();
            ASSERT_NE(w, nullptr);
            const auto* record = static_cast<const GUI_PopupRecord*>(w->user_data);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->base.node_id, 398u);
            EXPECT_STREQ(record->base.label1.text, "Yes");
            EXPECT_STREQ(record->base.label2.text, "No");
            GUI_RedrawWindowTree(&GUI_GetDisplay()->root, 1);
            GUI_ServiceDisplayUpdate(1);
            // The soft-key bar shows the prompt's choices, not the labels
            // of the screen underneath.
            EXPECT_TRUE(golden::Matches(Panel(), "popup_prompt")) << round;
            GUI_CloseWindow(w);
            GUI_ServiceDisplayUpdate(1);
        }
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
}


// A dot of the panel: set when dark (page-major, bit 0 the top row).
bool Dot(const golden::Frame& f, unsigned x, unsigned y) { return (f[(y / 8) * 128 + x] >> (y % 8) & 1u) != 0; }

// A notice on the monochrome panel shows its kind's icon left of the text
// (the kinds' icon colours are the colour panel's: drawn in them the icon
// vanished and the text seemed pushed against the right frame), and its
// rows stay inside the frame: "Radio disabled" (text 109, kind 0, glyph "i").
TEST_F(PopupPictures, NoticeShowsItsIconAndKeepsInsideItsFrame) {
    const auto r = displaytest::OnDisplay([] {
        GUI_ScreenManagerResetForTest();
        UIMMI_IndReqResetForTest();
        displaytest::OpenQueue(OS_TASK_BUSY_BEE);
        ASSERT_EQ(GUI_Init(6), 1);
        std::vector<uint8_t> request;
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [](OS_Message*) {});
        GUI_PopupText(109);
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&request](OS_Message* m) {
            const auto* b = reinterpret_cast<const uint8_t*>(m);
            if (m->number == GUI_POPUP_REQUEST_NUMBER) request.assign(b, b + m->length);
        });
        ASSERT_FALSE(request.empty());
        Pw_Window* w = GUI_HandlePopupRequest(reinterpret_cast<const OS_Message*>(request.data()), GUI_GetTopScreen());
        ASSERT_NE(w, nullptr);
        GUI_RedrawWindowTree(&GUI_GetDisplay()->root, 1);
        GUI_ServiceDisplayUpdate(1);
        const golden::Frame panel = Panel();
        // The text box's frame is its last column; the indent before it
        // holds no dot of the text.
        Pw_Window* box = w->first_child;
        ASSERT_NE(box, nullptr);
        const int indent = UIMMI_GetThemeTextIndent(box);
        ASSERT_GT(indent, 0);
        const int right = box->x + box->width - 1;
        unsigned text_dots = 0;
        for (int y = box->y + 1; y < box->y + box->height - 1; ++y) {
            for (int x = right - indent; x < right; ++x) {
                if (Dot(panel, static_cast<unsigned>(x), static_cast<unsigned>(y))) ++text_dots;
            }
        }
        EXPECT_EQ(text_dots, 0u);
        // The icon column (left of the rows) holds the icon's dots.
        const int column = GUI_PopupIconColumn(0);
        unsigned icon_dots = 0;
        for (int y = box->y + 1; y < box->y + box->height - 1; ++y) {
            for (int x = box->x + 1; x < box->x + column; ++x) {
                if (Dot(panel, static_cast<unsigned>(x), static_cast<unsigned>(y))) ++icon_dots;
            }
        }
        EXPECT_GT(icon_dots, 20u);
        EXPECT_TRUE(golden::Matches(panel, "popup_notice_radio_disabled"));
        GUI_CloseWindow(w);
        GUI_ServiceDisplayUpdate(1);
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << std::hex << r.info;
}

}  // namespace

}  // namespace popup_pictures_test
