// Screen opening and the widget-window plumbing: key event values, the
// constructor chosen by a node's screen class (with the node 219 -> 224
// redirection, the error classes, data-driven menus and node openers),
// closing levels that never climb onto the idle screen, the screen timer's
// configured and fixed timeouts, and the auto-repeat schedule of held keys.
#include "gui/gui_open.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_widgets.h"
#include "mmi/uimmi_keytiming.h"
#include "mmi/uimmi_override.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"

namespace gui_open_test {

namespace {

using drvtest::ReportsOf;

void OpenQueue(uint32_t task) {
    const OS_TaskRecord* row = OS_GetTaskRecord(task);
    OS_QueueInit(OS_GetTaskQueue(task), row->pool.get(), row->pool_units, 0, 0, 0);
}

// Events posted to the engine task since the last call (call-messages run).
std::vector<uint16_t> EngineEvents() {
    std::vector<uint16_t> out;
    drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&out](OS_Message* m) { out.push_back(m->number); });
    return out;
}

// A fresh window system on a 128 x 64 display; its root window.
Pw_Window* FreshDisplayRoot() {
    static Pw_Display display;
    static Pw_Device device;
    display = {};
    device = {};
    Pw_Init();
    Pw_DisplayInit(128, 64, &device, &display);
    return &display.root;
}

// A full-display widget window of the node under parent.
Pw_Window* NodeWindow(Pw_Window* parent, uint32_t node) {
    GUI_WidgetBase head{};
    head.node_id = node;
    return GUI_CreateWidgetWindow(parent, 0, 0, 128, 64, &head, sizeof head);
}

TEST(GuiOpen, KeyValues) {
    const uint32_t v = GUI_PackKeyValue(13, 1, 3);
    EXPECT_EQ(v, 13u + (3u << 25) + (1u << 28));
    struct Case {
        uint32_t code, type, sub;
    };
    const Case cases[] = {{13, 1, 3}, {0x1FFFFFF, 15, 7}, {0, 4, 0}, {25, 0, 5}};
    for (const Case& c : cases) {
        const uint32_t p = GUI_PackKeyValue(c.code, c.type, c.sub);
        EXPECT_EQ(GUI_MaskNodeId(p), c.code) << c.code;
        EXPECT_EQ(GUI_KeyValueType(p), c.type) << c.code;
        EXPECT_EQ(GUI_KeyValueSub(p), c.sub) << c.code;
    }
    // A code wider than 25 bits does not spill into the sub-value or type.
    EXPECT_EQ(GUI_PackKeyValue(0x3FFFFFF, 0, 0), 0x1FFFFFFu);
    EXPECT_EQ(GUI_HalfDifference(10, 4), 3);
    EXPECT_EQ(GUI_HalfDifference(4, 10), 0);
}

// Every opening passes a parent, so no active widget is needed.
TEST(GuiOpen, ConstructorByScreenClass) {
    const drvtest::Result r = drvtest::OnBoard([] {
        UIMMI_FillMenuTree(2);
        Pw_Window parent{};
        struct Case {
            const char* what;
            uint32_t node;
            uint32_t report;       // error report expected, 0 none
            uint32_t report_node;  // its first value
        };
        const Case cases[] = {
            {"class 0", 0, 542, 0},
            {"node 219 opens node 224 (class 0 here)", 219, 542, 224},
            {"class 2", 305, 498, 305},
            {"status bar without a display", 140, 143, 140},
        };
        for (const Case& c : cases) {
            SYSERR_ResetForTest();
            EXPECT_EQ(GUI_OpenNode(&parent, c.node, 0, 0, 0), nullptr) << c.what;
            if (c.report != 0) {
                EXPECT_EQ(ReportsOf(c.report, c.report_node), 1u) << c.what;
            }
        }

        // Class 4 (the list-selection screens) is tested with the screens
        // on a started GUI (tests/mmi_screens/screens).

        // A node's own opener comes before its class (node 305 would report).
        static uint32_t opened = 0;
        const UIMMI_NodeOpenerEntry openers[] = {
            {305, [](Pw_Window*, uint32_t node, uint32_t, uint32_t) -> Pw_Window* {
                 opened = node;
                 return nullptr;
             }},
        };
        UIMMI_SetNodeOpeners(openers, 1);
        SYSERR_ResetForTest();
        GUI_OpenNode(&parent, 305, 0, 0, 0);
        EXPECT_EQ(opened, 305u);
        EXPECT_EQ(ReportsOf(498, 305), 0u);
        UIMMI_MenuTreeResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

class ClosingLevels : public ::testing::Test {};

TEST_F(ClosingLevels, NeverClimbOntoTheIdleScreen) {
    const drvtest::Result r = drvtest::OnBoard([] {
        Pw_Window* root = FreshDisplayRoot();
        Pw_Window* idle = NodeWindow(root, 1);
        Pw_Window* menu = NodeWindow(idle, 38);
        Pw_Window* popup = NodeWindow(menu, 52);
        EXPECT_EQ(GUI_CloseLevels(popup, 0), 0);
        EXPECT_EQ(GUI_CloseLevels(idle, 2), 0);
        EXPECT_EQ(idle->first_child, menu);

        EXPECT_EQ(GUI_CloseLevels(popup, 3), 1);
        EXPECT_EQ(idle->first_child, nullptr) << "the menu (and the pop-up on it) closed";
        EXPECT_EQ(root->first_child, idle) << "the idle screen stays";
        // The windows closed are freed by their classes' destroy events; these
        // bare test windows have none.
        GUI_DestroyWidgetWindow(popup);
        GUI_DestroyWidgetWindow(menu);

        // A missing window or parent is reported and nothing is destroyed.
        SYSERR_ResetForTest();
        EXPECT_EQ(GUI_CloseWindow(nullptr), 0);
        EXPECT_EQ(ReportsOf(285, 0), 1u);
        Pw_Window orphan{};
        EXPECT_EQ(GUI_CloseWindow(&orphan), 0);
        EXPECT_EQ(ReportsOf(296, 0), 1u);
        EXPECT_EQ(root->first_child, idle);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Without database 2 the timeout is 60 s; modes 1 and 2 are fixed times.
TEST(GuiOpen, ScreenTimer) {
    const drvtest::Result r = drvtest::OnBoard([] {
        OpenQueue(OS_TASK_UIMMI_ENGINE);
        GUI_OpenResetForTest();
        GUI_InitScreenTimer();
        EXPECT_EQ(GUI_GetScreenTimeout(), 60000u);
        struct Case {
            uint32_t mode;
            uint32_t ms;
        };
        const Case cases[] = {{1, 5000}, {2, 10000}, {3, 60000}, {0, 60000}};
        for (const Case& c : cases) {
            GUI_RestartScreenTimer(c.mode);
            OS_SleepMs(c.ms - 20);
            EXPECT_TRUE(EngineEvents().empty()) << c.mode;
            OS_SleepMs(40);
            EXPECT_EQ(EngineEvents(), std::vector<uint16_t>{0x8005}) << c.mode;
        }
        GUI_RestartScreenTimer(1);
        GUI_StopScreenTimer();
        OS_SleepMs(6000);
        EXPECT_TRUE(EngineEvents().empty());
        GUI_DeleteScreenTimer();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The times (ms after the press) of the repeats of a held key in the first
// 2.5 s, polled every 10 ms.
std::vector<uint64_t> RepeatTimes(uint32_t key) {
    std::vector<uint64_t> times;
    GUI_InitKeyRepeat();
    // The key is held in the key timing and is the last key the screens saw.
    UIMMI_KeyTimingResetForTest();
    UIMMI_KeyTimingInit();
    UIMMI_KeyTimingStep(key, 1, OS_GetLocalNodeId());
    const UIMMI_InputSignal hold{key, 4, OS_GetLocalNodeId(), 0, {0, 0}, 0};
    GUI_HandleKeyEvent(&hold);
    const uint64_t start = OS_GetTimeMs();
    GUI_StartKeyRepeat(0, key);
    while (OS_GetTimeMs() - start < 2500) {
        OS_SleepMs(10);
        for (uint16_t n : EngineEvents()) {
            if (n == 0x8004) times.push_back(OS_GetTimeMs() - start);
        }
    }
    GUI_StopKeyRepeat(nullptr);
    UIMMI_KeyTimingStep(key, 0, OS_GetLocalNodeId());
    EngineEvents();
    return times;
}

TEST(GuiOpen, KeyRepeatSchedule) {
    const drvtest::Result r = drvtest::OnBoard([] {
        OpenQueue(OS_TASK_UIMMI_ENGINE);
        GUI_OpenResetForTest();
        // Each repeat is due on its own schedule; polling adds up to 10 ms.
        auto near = [](const std::vector<uint64_t>& got, const std::vector<uint64_t>& want) {
            if (got.size() < want.size()) return false;
            for (size_t i = 0; i < want.size(); ++i) {
                if (got[i] < want[i] || got[i] > want[i] + 20) return false;
            }
            return true;
        };
        // Key 16 accelerates: 500, then five at 300 ms, then every 100 ms.
        const std::vector<uint64_t> key16 = RepeatTimes(16);
        EXPECT_TRUE(near(key16, {500, 800, 1100, 1400, 1700, 2000, 2100, 2200, 2300, 2400}))
            << ::testing::PrintToString(key16);
        // Key 5: 500, then every 300 ms.
        const std::vector<uint64_t> key5 = RepeatTimes(5);
        EXPECT_TRUE(near(key5, {500, 800, 1100, 1400, 1700, 2000, 2300})) << ::testing::PrintToString(key5);
        EXPECT_EQ(key5.size(), 7u);
        EXPECT_TRUE(RepeatTimes(18).empty());
        GUI_DeleteKeyRepeat();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

namespace {

// Value capture on a chain idle (node 1) <- list <- chooser: it starts only
// while a mode change is pending, takes the override view's state, clears
// a capturing ancestor, and ends once.
TEST(GuiOpen, ValueCapture) {
    const drvtest::Result r = drvtest::OnBoard([] {
        Pw_Window* idle = NodeWindow(FreshDisplayRoot(), 1);
        Pw_Window* list = NodeWindow(idle, 7);
        Pw_Window* chooser = NodeWindow(list, 38);
        auto rec = [](Pw_Window* w) { return static_cast<GUI_WidgetBase*>(w->user_data); };

        UIMMI_OvrSetForTest(false, true, 44);
        GUI_BeginKeyCapture(chooser);
        EXPECT_EQ(rec(chooser)->capture_on, 0) << "no mode change pending";

        UIMMI_OvrSetForTest(true, false, 44);
        GUI_BeginKeyCapture(list);
        EXPECT_EQ(GUI_IsWaitingForKey(list), 1);
        GUI_BeginKeyCapture(chooser);
        EXPECT_EQ(rec(list)->capture_on, 0) << "the capturing ancestor is cleared";
        EXPECT_EQ(GUI_IsWaitingForKey(chooser), 1);
        EXPECT_EQ(GUI_GetCapturedKey(chooser), 44);
        EXPECT_EQ(GUI_FindCaptureUpwards(chooser), 1);
        EXPECT_EQ(GUI_FindCaptureUpwards(list), 0);

        struct Case {
            uint32_t event;
            uint16_t value;
        };
        const Case cases[] = {{0x00010007, 7}, {0xFFFF, 44}};
        for (const Case& c : cases) {
            EXPECT_EQ(GUI_OnWidgetKey(chooser, c.event), 1);
            EXPECT_EQ(GUI_IsWaitingForKey(chooser), 0);
            EXPECT_EQ(GUI_GetCapturedKey(chooser), c.value) << std::hex << c.event;
        }
        EXPECT_EQ(GUI_OnWidgetKey(list, 3), 0) << "no capture on the list";

        // Ending: 1 once; 0 when it was marked ended or never on.
        EXPECT_EQ(GUI_EndKeyCapture(chooser), 1);
        EXPECT_EQ(GUI_EndKeyCapture(chooser), 0);
        GUI_ArmKeyCapture(chooser);
        EXPECT_EQ(GUI_IsWaitingForKey(chooser), 1);
        rec(chooser)->capture_ended = 1;
        EXPECT_EQ(GUI_EndKeyCapture(chooser), 0);
        EXPECT_EQ(rec(chooser)->capture_on, 0);
        UIMMI_OvrSetForTest(false, false, 0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace gui_open_test
