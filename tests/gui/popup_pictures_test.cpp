// Pictures of pop-up nodes on the started GUI with the default configuration's
// texts: the test-mode notice, the error display of a fatal stop and the
// level bar.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/standin_hal_display.h"
#include "golden.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "mmi/uimmi_indreq.h"
#include "system/os_task.h"
#include "tests/mmi/uimmi_display_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"

namespace {

class PopupPictures : public dbtest::DbFixture {
protected:
    void SetUp() override {
        dbtest::DbFixture::SetUp();
        std::ifstream f(std::string(RADIO_TESTS_DIR) + "/../../tools/codeplug/default.cfg");
        std::stringstream text;
        text << f.rdbuf();
        codeplug::Config config;
        std::vector<std::string> errors;
        ASSERT_TRUE(codeplug::ParseConfig(text.str(), codeplug::BuiltInSchema(), config, errors))
            << (errors.empty() ? "" : errors[0]);
        ASSERT_TRUE(Load(2, codeplug::ConfigDatabaseImage(config, 2)));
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
