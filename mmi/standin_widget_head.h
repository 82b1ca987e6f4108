// Stand-in until the widget head (the widget record every widget window
// carries) is built: the two fields the theme's row layout reads, as a window
// without a widget record has them (0).
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;

extern "C" {
// The widget record's 8-bit margin and its alignment field (0 = default).
uint8_t GUI_WidgetMarginField(Pw_Window* window);
uint32_t GUI_WidgetAlignmentField(Pw_Window* window);
}
