// Pictures of pop-up nodes on the started GUI with the default configuration's
// texts: the test-mode notice, the error display of a fatal stop and the
// level bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/hal_display.h"
#include "golden.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "mmi/uimmi_indreq.h"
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
        } cases[] = {{144, 0, "popup_test_mode"}, {145, 0x01020304u, "popup_error_display"}, {81, 0, "popup_level_bar"}};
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

}  // namespace

}  // namespace popup_pictures_test
