// The idle screen's least form: built by the class-1 constructor over its
// parent, it answers the start queries 0x8028..0x802A with 0x8027 at once,
// leaves pop-up requests to the layer above, repaints on the channel and
// status messages and shows no channel before the first channel update.
#include "mmi_screens/standin_idle_screen.h"

#include <gtest/gtest.h>

#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_widgets.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/drivers/driver_support.h"

namespace {

std::vector<uint16_t> EngineEvents() {
    std::vector<uint16_t> out;
    drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&out](OS_Message* m) { out.push_back(m->number); });
    return out;
}

TEST(IdleScreen, AnswersAndRepaints) {
    const drvtest::Result r = drvtest::OnBoard([] {
        const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_UIMMI_ENGINE);
        OS_QueueInit(OS_GetTaskQueue(OS_TASK_UIMMI_ENGINE), row->pool.get(), row->pool_units, 0, 0, 0);
        UISCR_StandinResetForTest();
        UIMMI_FillMenuTree(1);
        Pw_Init();
        static Pw_Display display{};
        static Pw_Device device{};
        Pw_DisplayInit(128, 64, &device, &display);
        Pw_Window* idle = UISCR_CreateListScreen(&display.root, 1, 0, 0);
        ASSERT_NE(idle, nullptr);
        ASSERT_NE(idle->event, nullptr);
        EXPECT_EQ(GUI_GetWindowRecord(idle)->node_id, 1u);
        EXPECT_EQ(idle->width, 128);

        struct Case {
            uint16_t number;
            int handled;
            std::vector<uint16_t> posted;
            uint32_t repaints;  // added by this message
        };
        const Case cases[] = {
            {0x8028, 1, {0x8027}, 0}, {0x8029, 1, {0x8027}, 0}, {0x802A, 1, {0x8027}, 0},
            {0x8023, 1, {}, 0},       {0x1C18, 1, {}, 1},  // a short pop-up request opens nothing       {0x1C46, 1, {}, 1},
            {0x1C47, 1, {}, 1},       {0x8026, 1, {}, 1},       {0x1C70, 0, {}, 0},
        };
        for (const Case& c : cases) {
            OS_Message m{12, c.number, 0};
            Pw_Event e{Pw_EV_SIGNAL, idle, reinterpret_cast<uintptr_t>(&m), 0};
            const uint32_t before = UISCR_IdleRepaintCount();
            EXPECT_EQ(idle->event(&e) != 0, c.handled != 0) << std::hex << c.number;
            EXPECT_EQ(EngineEvents(), c.posted) << std::hex << c.number;
            EXPECT_EQ(UISCR_IdleRepaintCount() - before, c.repaints) << std::hex << c.number;
        }
        // No channel update yet: both rows are empty.
        EXPECT_STREQ(UISCR_IdleRowText(0), "");
        EXPECT_STREQ(UISCR_IdleRowText(1), "");
        UIMMI_MenuTreeResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace
