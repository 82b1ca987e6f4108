// The soft-key bar (see the header).
#include "gui/gui_softkeys.h"

extern "C" {
void GUI_SetNotificationContent(const GUI_WidgetLabel*, const GUI_WidgetLabel*, uint32_t, uint32_t,
                                const Pw_Colour*) {}
void GUI_SetSoftKeyTexts(const GUI_WidgetLabel*, const GUI_WidgetLabel*, const GUI_WidgetLabel*,
                         const Pw_Colour*) {}
void GUI_RaiseNotificationWindow(void) {}
void GUI_HideNotificationWindow(void) {}
int16_t GUI_GetNotificationHeight(void) { return 0; }
Pw_Window* GUI_GetNotificationWindow(void) { return nullptr; }
void GUI_SetSoftKeyOverride(uint32_t, const GUI_WidgetLabel*) {}
uint32_t GUI_GetSoftKeyOverride(GUI_WidgetLabel*) { return 0; }
void GUI_RestoreSoftKeyPainter(void) {}
void GUI_SetIdleMenuEntry(GUI_WidgetBase*) {}
void GUI_RefreshNotificationWindow(void) {}
const GUI_SoftKeyBarRecord* GUI_SoftKeyBarForTest(void) { return nullptr; }
}
