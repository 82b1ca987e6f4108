// Stand-in until the status bar window is built (see the header).
#include "gui/standin_statusbar_links.h"

#include "system/util_standin_log.h"

extern "C" {
__attribute__((weak)) Pw_Window* GUI_GetStatusBarWindow(void) { return nullptr; }
__attribute__((weak)) void GUI_HideStatusBar(void) { STANDIN_Call("GUI_HideStatusBar", nullptr); }
__attribute__((weak)) void GUI_MapStatusBar(void) { STANDIN_Call("GUI_MapStatusBar", nullptr); }
}
