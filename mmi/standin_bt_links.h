// Stand-in until the status line's activity indicator,
// the call-state notices, the status menus and the Bluetooth screens are
// built: the calls the Bluetooth status makes into them, each recorded in the
// stand-ins' call log (weak, so the real ones replace them when linked).
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

extern "C" {
void GUI_StartActivity(uint32_t mask);
void GUI_StopActivity(uint32_t mask);
// 1 when it showed a notice for the kind.
uint32_t GUI_ShowCallNotice(uint32_t kind, const char* name, uint32_t value, uint32_t state);
void GUI_OpenStatusMenuLocal(void);
void UISCR_OpenBtScreen316(void);
}
