// Stand-in until the programmable keys and the display-mode service land
// What the illumination and the notices call in neighbours not built yet:
// the declarations of those neighbours' stand-ins (weak and recorded, defined
// with the other stand-ins of the MMI's neighbours), and the two kinds of the
// display-mode service that the notices pass to it.
#pragma once

#include <cstdint>

#include "gui/gui_popup.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_progkeys.h"

extern "C" {
void UIMMI_DisplayModeService(uint32_t kind, uint32_t value);
}

// The display-mode service's kinds that the notices use.
inline constexpr uint32_t UIMMI_DMS_NOTICE_FLAG = 0x100;    // value: flag byte | (on << 8) | (show << 16)
inline constexpr uint32_t UIMMI_DMS_SCREEN_NOTICE = 0x101;  // value: the screen-layer notice flag
