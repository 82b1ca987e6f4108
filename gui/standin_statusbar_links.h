// Stand-in until the status bar window is built: the three calls the header
// window choice makes into it (weak, recorded in the stand-ins' call log;
// there is no status bar window).
// Runs in the "UIMMI_ENGINE task".
#pragma once

struct Pw_Window;

extern "C" {
Pw_Window* GUI_GetStatusBarWindow(void);
void GUI_HideStatusBar(void);
void GUI_MapStatusBar(void);
}
