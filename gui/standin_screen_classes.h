// Stand-in until the display-mode screen is built: its constructor records
// the call and opens nothing.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;

extern "C" {
Pw_Window* UIMMI_CreateDisplayModeScreen(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);

// Tests: the constructor last called (8 for the display-mode screen; 0 none)
// and the node it was asked for.
uint32_t GUI_ScreenClassStandinLast(uint32_t* node);
void GUI_ScreenClassStandinReset(void);
}
