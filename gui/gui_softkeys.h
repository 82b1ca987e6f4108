// The soft-key bar (screen class 10): the one notification window along the
// bottom of the display that every screen fills with its two soft-key
// labels, a centre text or the more-above / more-below scroll marks. It is
// created on first use and shared by all screens.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "gui/gui_widgets.h"

struct Pw_Window;
struct Pw_Colour;

// Glyph codes of the scroll marks (symbol style 14).
inline constexpr uint8_t GUI_MARK_MORE_ABOVE = 0x6F;
inline constexpr uint8_t GUI_MARK_MORE_BELOW = 0x70;

// The soft-key bar's record: the widget head, then its own fields.
struct GUI_SoftKeyBarRecord {
    GUI_WidgetBase base;
    GUI_WidgetLabel left;
    GUI_WidgetLabel right;
    GUI_WidgetLabel centre;  // when set it replaces the scroll marks
    uint32_t up_mark;        // 1 = show the more-above mark
    uint32_t down_mark;      // 1 = show the more-below mark
    const Pw_Colour* bar_colour;  // null: the colour of role 0
};

extern "C" {
// Screen class 10: the existing bar, else a new one at the bottom of the
// display (full width; height = the larger font height of styles 13 and 14
// plus twice the theme's inner margin).
Pw_Window* GUI_CreateSoftKeyBar(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
// Labels (null: empty), marks and bar colour (null: role 0); the centre text
// is cleared. Nothing without a bar.
void GUI_SetNotificationContent(const GUI_WidgetLabel* left, const GUI_WidgetLabel* right, uint32_t up,
                                uint32_t down, const Pw_Colour* bar_colour);
// All three texts (null: empty); both marks cleared.
void GUI_SetSoftKeyTexts(const GUI_WidgetLabel* left, const GUI_WidgetLabel* right,
                         const GUI_WidgetLabel* centre, const Pw_Colour* bar_colour);
void GUI_RaiseNotificationWindow(void);
void GUI_HideNotificationWindow(void);
int16_t GUI_GetNotificationHeight(void);  // 0 without a bar
Pw_Window* GUI_GetNotificationWindow(void);  // null without a bar
// A value and a label the idle screens show in place of their own right label.
void GUI_SetSoftKeyOverride(uint32_t value, const GUI_WidgetLabel* label);
uint32_t GUI_GetSoftKeyOverride(GUI_WidgetLabel* label);  // label may be null
void GUI_RestoreSoftKeyPainter(void);
// Chooses the idle screen's right-soft-key menu node by system type and
// loads its label into the head.
void GUI_SetIdleMenuEntry(GUI_WidgetBase* head);
// Repaints the bar when it is marked for redraw (display-update cycle).
void GUI_RefreshNotificationWindow(void);
// Tests: the bar's record (null without a bar).
const GUI_SoftKeyBarRecord* GUI_SoftKeyBarForTest(void);
}
