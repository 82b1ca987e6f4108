// The display modules on a test board: their state reset as at start, and a
// drawing context on the window library's operations the display fills.
#pragma once

#include <functional>

#include "drivers/lcd_fb.h"
#include "drivers/lcdctl.h"
#include "drivers/mono_lcd.h"
#include "drivers/hal_display.h"
#include "gui/gui_display.h"
#include "gui/pw_draw.h"
#include "mmi/uimmi_display.h"
#include "tests/drivers/driver_support.h"

namespace drvtest {

inline void ResetDisplayState() {
    LCDCTL_ResetForTest();
    HAL_MonoLcdResetForTest();
    HAL_DisplayResetForTest();
    UIMMI_DisplayResetForTest();
}

// A board with the bus running and the display modules as at start.
inline void OnPanel(std::function<void()> body) {
    const auto r = drvtest::OnBoard([&body] {
        ResetDisplayState();
        body();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

struct Drawing {
    Pw_DrawOps ops{};
    Pw_GC gc{};
    explicit Drawing(Pw_ColourIndex colour) {
        HAL_GetDriverDrawOps(&ops);
        gc.ops = &ops;
        gc.colour = &Pw_Palette[colour];
    }
};

}  // namespace drvtest
