// The test screens as the panel shows them on the default configuration:
// the key test after three key events and the display test pattern. Each
// screen is opened over the real
// main display of a conventional radio and painted through the display
// driver.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/hal_display.h"
#include "golden.h"
#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_statusline.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_records.h"
#include "mmi_screens/screens/uiscr_info_screens.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"
#include "tests/mmi/ui_default_db.h"
#include "tests/mmi/uimmi_display_support.h"

namespace uiscr_info_golden_test {

namespace {

struct Shot {
    const char* name;
    uint32_t node;
    std::function<void(Pw_Window*)> act;  // after the screen opened
    bool status_line = false;              // the radio's status line opened first
};

const Shot* g_shot = nullptr;

void Key(Pw_Window* w, uint32_t kind, uint32_t key) {
    Pw_Event e{kind, w, key, 0};
    w->event(&e);
}

void Picture() {
    GUI_ScreenManagerResetForTest();
    UIMMI_IndReqResetForTest();
    UIMMI_SetEngineStateForTest(6);
    UISCR_MainDisplayResetForTest();
    UISCR_InfoScreensResetForTest();
    UIMMI_RecordsResetForTest();
    STANDIN_Reset();
    UIMMI_SetSystemType(0);
    UIMMI_AddRadioRecord(2, 0, 1);
    UIMMI_SelectRecord(0);
    displaytest::OpenQueue(OS_TASK_BUSY_BEE);
    ASSERT_EQ(GUI_Init(6), 1);
    Pw_Window* idle = UISCR_GetMainDisplayWindow();
    ASSERT_NE(idle, nullptr);
    if (g_shot->status_line) {
        // as the menu leaves it: the status line shown with the menu's title
        ASSERT_NE(GUI_OpenNode(&GUI_GetDisplay()->root, 141, 0, 0, 0), nullptr);
        GUI_SetStatusLineText(0, 1, 0, "Tests", nullptr);
        GUI_ShowStatusLine();
        Pw_WindowRaise(GUI_GetStatusLineWindow());
    }
    Pw_Window* w = GUI_OpenNode(idle, g_shot->node, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GUI_GetActiveWidget(), w) << "the screen takes the keys";
    if (g_shot->act) g_shot->act(w);
    drvtest::RunCalls(OS_TASK_UIMMI_ENGINE);
    for (uint32_t code : {117u, 173u, 274u}) EXPECT_FALSE(drvtest::Reported(code)) << code;
    GUI_RedrawWindowTree(&GUI_GetDisplay()->root, 1);
    GUI_ServiceDisplayUpdate(1);
    EXPECT_TRUE(golden::Matches(golden::FromBytes(HAL_GetFrameDescriptor()->frame), g_shot->name));
    GUI_Shutdown(0);
    UIMMI_MenuTreeResetForTest();
}

TEST(InfoScreensGolden, Pictures) {
    const Shot shots[] = {
        // key 2 pressed and released, then F2 pressed: oldest row first
        {"key_test_three_keys", 250,
         [](Pw_Window* w) {
             Key(w, Pw_EV_KEY, 2);
             Key(w, Pw_EV_KEY_RELEASE, 2);
             Key(w, Pw_EV_KEY, 18);
         }},
        // key 2 pressed and released, with the status line the radio has:
        // the title goes there and both rows show whole below it
        {"key_test_two_events", 250,
         [](Pw_Window* w) {
             Key(w, Pw_EV_KEY, 2);
             Key(w, Pw_EV_KEY_RELEASE, 2);
         },
         true},
        {"display_test_pattern", 406, nullptr},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        g_shot = &shot;
        uidbtest::DefaultUi ui;
        const drvtest::Result r = displaytest::OnDisplay(Picture);
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

}  // namespace

}  // namespace uiscr_info_golden_test
