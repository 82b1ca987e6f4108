// The status line and the activity indicator (see the header).
#include "gui/gui_statusline.h"

extern "C" {
void GUI_SetStatusLineText(uint32_t, uint32_t, uint32_t, const char*, const Pw_Colour*) {}
void GUI_SetStatusLineRightText(const char*, uint32_t) {}
void GUI_SetStatusLineStyle(uint32_t) {}
void GUI_MapStatusLine(void) {}
void GUI_UnmapStatusLine(void) {}
int GUI_IsStatusLineMapped(void) { return 0; }
int16_t GUI_GetStatusLineHeight(void) { return 0; }
Pw_Window* GUI_GetStatusLineWindow(void) { return nullptr; }
void GUI_RestoreStatusLinePainter(void) {}
void GUI_RefreshStatusLine(void) {}
void GUI_StartActivity(uint32_t) {}
void GUI_StopActivity(uint32_t) {}
uint32_t GUI_GetActivityMask(void) { return 0; }
uint32_t GUI_GetActivityPhase(void) { return 0; }
int GUI_IsActivityTimerRunning(void) { return 0; }
void GUI_StepActivity(void) {}
void GUI_ShowStatusBar(void) {}
void GUI_ShowStatusLine(void) {}
int GUI_HideHeaderWindows(void) { return 0; }
void GUI_StatusLineResetForTest(void) {}
}
