// The record notice's pop-up (text 910 with the refused row's text 919) as
// the panel shows it over the main display, on the default configuration.
#include <gtest/gtest.h>

#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/lcd_fb.h"
#include "drivers/hal_display.h"
#include "golden.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_widgets.h"
#include "mmi/display/uimmi_idle_notices.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_theme.h"
#include "system/os_msg.h"
#include "tests/mmi/ui_default_db.h"
#include "tests/mmi/uimmi_display_support.h"

namespace idle_notices_golden_test {

namespace {

// Drives the notice end to end: a minimal display with one focused top window is set up, the
// notice's request is taken from the engine queue and handed to the pop-up handler, and the
// resulting frame is compared with the stored image.
TEST(IdleNoticesGolden, RecordNoticePopup) {
    uidbtest::DefaultUi ui;
    const drvtest::Result r = displaytest::OnDisplay([] {
        UIMMI_SetPanelForTest(1, 128, 60);
        HAL_InitDisplay();
        GUI_ScreenManagerResetForTest();
        UIMMI_IndReqResetForTest();
        UIMMI_SetEngineStateForTest(6);
        UIMMI_FillMenuTree(1);
        // Static because the window tree is linked by pointers to these objects; they start zeroed
        // and outlive the lambda.
        static Pw_Display display{};
        static Pw_Device device{};
        static Pw_Window top{};
        static GUI_WidgetBase top_record{};
        Pw_Init();
        HAL_GetDriverDrawOps(&display.ops);
        device.ops = &display.ops;
        device.update = GUI_RequestDisplayUpdate;
        display.theme = UIMMI_BuildTheme(128, 60, 1.0f);
        Pw_DisplayInit(128, 60, &device, &display);
        GUI_PrepareRootScreen(&display);
        top_record.node_id = 1;
        top_record.widget_class = 1;
        Pw_WindowInit(&display.root, 0, 0, 128, 60, &top);
        top.user_data = &top_record;
        top.focusable = 1;
        Pw_WindowMap(&top);
        GUI_SetTopScreen(&top);
        GUI_TakeFocus(&top);
        // Empties the engine queue of whatever the set-up posted, so that the count of exactly one
        // message below belongs to the notice alone.
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [](OS_Message*) {});

        UIMMI_ShowRecordNotice(919);
        std::vector<std::vector<uint8_t>> posted;
        // The bytes are copied by the message's own length, since they are used after the callback
        // has returned.
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&posted](OS_Message* m) {
            const auto* b = reinterpret_cast<const uint8_t*>(m);
            posted.emplace_back(b, b + m->length);
        });
        ASSERT_EQ(posted.size(), 1u);
        // No engine runs here, so the test delivers the request itself, with the top window as
        // second argument. A null result stops the lambda before any drawing.
        ASSERT_NE(GUI_HandlePopupRequest(reinterpret_cast<const OS_Message*>(posted[0].data()), &top), nullptr);
        Pw_DisplayRepaint(&display);
        GUI_RedrawWindowTree(&display.root, 1);
        EXPECT_TRUE(golden::Matches(golden::FromBytes(HAL_GetFrameDescriptor()->frame), "record_notice_910"));
        UIMMI_MenuTreeResetForTest();
    });
    // The drawing runs inside OnDisplay, so a fatal end there shows only in this result; its code
    // is printed on failure.
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace idle_notices_golden_test
