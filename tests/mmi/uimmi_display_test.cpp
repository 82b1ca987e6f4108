// The MMI engine's display start and stop on the panel: the start sends the
// cleared frame, the GUI's display update sends the drawn one, and the stop
// sends a last cleared frame and forgets the registered frame.
#include <algorithm>
#include <functional>

#include "drivers/lcd_fb.h"
#include "drivers/lcdctl.h"
#include "drivers/mono_lcd.h"
#include "gui/gui_display.h"
#include "mmi/uimmi_display.h"
#include "tests/drivers/driver_support.h"
#include "tests/drivers/display_support.h"

namespace uimmi_display_test {

namespace {

using drvtest::Board;
using drvtest::Drawing;
using drvtest::OnPanel;
using drvtest::ResetDisplayState;



TEST(FrameBuffer, TheMmiStartSendsTheClearedFrameAndStopSendsALastOne) {
    OnPanel([] {
        Board().panel.ClearLogs();
        UIMMI_StartDisplay();
        EXPECT_EQ(Board().panel.data_bytes(), 1024u);
        EXPECT_TRUE(Board().panel.on());  // the sleep before it is undone by the page write
        EXPECT_EQ(UIMMI_GetIndicationTable(), 1u);
        Drawing d(Pw_BLACK);
        d.ops.fill_rect(&d.gc, 0, 0, 128, 64);
        UIMMI_SendFrame();
        auto mem = Board().panel.memory();
        EXPECT_TRUE(std::all_of(mem.begin(), mem.end(), [](uint8_t b) { return b == 0xFF; }));
        UIMMI_SetDisplayIllumination(7);
        HAL_StopDisplay();
        mem = Board().panel.memory();
        EXPECT_TRUE(std::all_of(mem.begin(), mem.end(), [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(UIMMI_GetDisplayIllumination(), 0u);
        EXPECT_EQ(UIMMI_GetRegisteredFrame(), nullptr);
        Board().panel.ClearLogs();
        UIMMI_SendFrame();  // nothing registered any more
        EXPECT_EQ(Board().panel.data_bytes(), 0u);
    });
}

}  // namespace

}  // namespace uimmi_display_test
