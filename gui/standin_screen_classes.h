// Stand-in until the status bar, the soft-key bar, the status line,
// the date and time screen and the display-mode screen are built: their
// constructors record the call and open nothing.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;

extern "C" {
Pw_Window* GUI_CreateStatusBar(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
Pw_Window* GUI_CreateSoftKeyBar(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
Pw_Window* GUI_CreateStatusLine(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
Pw_Window* GUI_CreateClockScreen(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
Pw_Window* UIMMI_CreateDisplayModeScreen(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);

// Tests: the constructor last called (its class 7..12, 8 for the display-mode
// screen; 0 none) and the node it was asked for.
uint32_t GUI_ScreenClassStandinLast(uint32_t* node);
void GUI_ScreenClassStandinReset(void);
}
