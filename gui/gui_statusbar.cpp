// Least forms of the status bar: every call does nothing and answers 0.
#include "gui/gui_statusbar.h"

extern "C" {
void GUI_DestroyStatusBar(void) {}
Pw_Window* GUI_GetStatusBarWindow(void) { return nullptr; }
void GUI_RaiseStatusBar(void) {}
void GUI_HideStatusBar(void) {}
void GUI_MapStatusBar(void) {}
void GUI_EnableStatusBar(void) {}
void GUI_DisableStatusBar(void) {}
uint8_t GUI_IsStatusBarEnabled(void) { return 0; }
int16_t GUI_StatusBarHeight(void) { return 0; }
int16_t GUI_StatusBarWidth(void) { return 0; }
int16_t GUI_StatusBarBaselineMetric(void) { return 0; }
int16_t GUI_StatusBarMarginMetric(void) { return 0; }
int16_t GUI_StatusBarPaddingMetric(void) { return 0; }
void GUI_RepaintStatusBar(void) {}
void GUI_LayoutStatusBar(void) {}
void GUI_ApplyConventionalIconSet(void) {}
void GUI_StopStatusBarTimer(void) {}
int GUI_GetStatusSlotGeometry(uint32_t, int16_t*, int16_t*) { return 0; }
uint32_t GUI_GetStatusSlotWidth(uint32_t) { return 0; }
uint32_t GUI_GetStatusStretchSlot(void) { return 0; }
uint8_t GUI_GetStatusBlinkPhase(void) { return 0; }
int GUI_StatusBarSignal(const OS_Message*) { return 0; }
void GUI_StatusIconAdd(uint32_t, void*, const GUI_StatusIconOps*, uint32_t) {}
void GUI_StatusIconRemove(uint32_t) {}
int GUI_StatusIconExists(uint32_t) { return 0; }
void* GUI_StatusIconState(uint32_t) { return nullptr; }
int GUI_StatusIconModeIs2(uint32_t) { return 0; }
uint32_t GUI_StatusIconMode(uint32_t) { return 0; }
void GUI_PulseCallIconRefresh(void) {}
void GUI_RequestStatusBarBlink(void) {}
void GUI_ShowBatteryIcon(void) {}
void GUI_ShowSignalIcon(uint32_t) {}
void GUI_SetStatusIcon2(void) {}
void GUI_SetStatusIcon3(uint32_t) {}
void GUI_SetStatusIcon4(uint32_t) {}
void GUI_SetStatusIcon6(uint32_t) {}
void GUI_SetStatusIcon7(uint32_t) {}
void GUI_SetStatusIcon8(uint32_t) {}
void GUI_SetStatusIcon9(uint32_t) {}
void GUI_SetStatusIcon10(uint32_t) {}
void GUI_SetStatusIcon11(uint32_t) {}
void GUI_SetStatusIcon12(uint32_t) {}
void GUI_SetStatusIcon14(void) {}
void GUI_SetStatusIcon15(uint32_t) {}
void GUI_SetStatusIcon16(uint32_t) {}
void GUI_SetStatusIcon17(uint32_t) {}
void GUI_SetStatusIcon17FromOptions(void) {}
void GUI_SetStatusIcon18(void) {}
void GUI_ClearStatusIcon3(void) {}
void GUI_ClearStatusIcon4(void) {}
void GUI_ClearStatusIcon6(void) {}
void GUI_ClearStatusIcon10(void) {}
void GUI_ClearStatusIcon12(void) {}
void GUI_ClearStatusIcon15(void) {}
void GUI_ClearStatusIcon16(void) {}
void GUI_LoadSignalNumericMode(void) {}
void GUI_SetSignalNumericMode(uint8_t) {}
uint8_t GUI_GetSignalNumericMode(void) { return 0; }
void GUI_SetSignalSuppressed(uint8_t) {}
uint8_t GUI_IsSignalSuppressed(void) { return 0; }
const GUI_StatusIconEntry* GUI_StatusBarEntriesForTest(void) { return nullptr; }
void GUI_StatusBarResetForTest(void) {}
}
