// Pop-up windows: least forms until the window layer lands.
#include "gui/gui_popup.h"

extern "C" {
void GUI_RequestPers1C49(uint32_t) {}
void GUI_RequestPopupClose(uint32_t, uint32_t) {}
Pw_Window* GUI_CreatePopupWindow(Pw_Window*, uint32_t, uintptr_t, uint32_t) { return nullptr; }
Pw_Window* GUI_CreateAndShowPopup(Pw_Window*, uint32_t, uint32_t, uint32_t) { return nullptr; }
Pw_Window* GUI_HandlePopupRequest(const OS_Message*, Pw_Window*) { return nullptr; }
Pw_Window* GUI_OpenPopupFromRequest(const GUI_PopupRequestFields*, Pw_Window*, uint32_t) { return nullptr; }
void GUI_InitPopupFromRequest(Pw_Window*, const GUI_PopupRequestFields*) {}
void GUI_SetPopupCallback(Pw_Window*, GUI_PopupCallback*) {}
void GUI_SetPopupKind(Pw_Window*, uint32_t) {}
void GUI_SetPopupKind12(Pw_Window*, uint32_t) {}
void GUI_SetPopupTimed(Pw_Window*, uint32_t, uint32_t) {}
void GUI_SetPopupDuration(Pw_Window*, uint32_t) {}
void GUI_StartPopupTimer(Pw_Window*) {}
void GUI_StartPopupTimerIfIdle(Pw_Window*) {}
void GUI_StopPopupTimer(void) {}
int GUI_IsPopupTimerRunning(void) { return 0; }
void GUI_PopupSetText(Pw_Window*, const char*) {}
void GUI_PopupSetTextById(Pw_Window*, uint32_t, uint32_t) {}
void GUI_PopupSetTextAppended(Pw_Window*, const char*, const char*, uint32_t) {}
void GUI_PopupSetTextFormatted(Pw_Window*, uint32_t, const char*, const char*, const char*) {}
void GUI_PopupSetTextByIdAppended(Pw_Window*, uint32_t, const char*, const char*, uint32_t) {}
void GUI_PopupClearRows(Pw_Window*) {}
GUI_PopupRecord* GUI_GetWidgetRecord(Pw_Window*) { return nullptr; }
int GUI_IsNoticeAllowed(uint32_t) { return 1; }
uint32_t GUI_PopupDisplayTime(const GUI_PopupRecord*) { return GUI_POPUP_DEFAULT_MS; }
int GUI_PopupNotify(Pw_Window*, uint32_t, uint32_t*, uint8_t) { return 0; }
void GUI_DismissPopup(Pw_Window*) {}
int GUI_LayoutPopup(Pw_Window*) { return 0; }
uint32_t GUI_PopupKindForText(uint32_t) { return 0; }
char GUI_PopupIconGlyph(uint32_t, uint32_t, uint32_t* style) { if (style) *style = 12; return 0; }
const Pw_Colour* GUI_PopupIconColour(uint32_t) { return nullptr; }
int16_t GUI_PopupTextWidth(const GUI_PopupRecord*) { return 0; }
int16_t GUI_PopupIconColumn(uint32_t) { return 0; }
void GUI_PaintPopupTextBox(Pw_GC*) {}
char* GUI_PopupRow(GUI_PopupRecord* r, uint32_t) { return r->rows[0]; }
uint32_t GUI_PopupRowSize(uint32_t) { return GUI_POPUP_ROW_BYTES; }
void GUI_SetNoticesEnabled(uint8_t) {}
void GUI_SetNoticeOverride(uint8_t) {}
void GUI_SetScreenQuiet(uint8_t) {}
void GUI_SetPopupNodeHooks(const GUI_PopupNodeHooks*) {}
void GUI_PopupResetForTest(void) {}
}
