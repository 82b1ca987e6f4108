// Stand-in until the notification text screen (kind 8) is built: its
// constructor records the call and opens nothing.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;

extern "C" {
// (parent, node id, value, kind) -> the notification screen.
Pw_Window* UIMMI_CreateNotificationScreen(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t kind);

// Tests: the constructor last called (8 for the notification screen; 0 none)
// and the node it was asked for.
uint32_t GUI_ScreenClassStandinLast(uint32_t* node);
void GUI_ScreenClassStandinReset(void);
}
