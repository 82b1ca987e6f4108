// Stand-in until the position display and the service activity notice are built
// What the pop-up node catalogue calls of them: the position display's
// switch and its new-position step (nodes 77 and 78) and the set-up of the
// service notice (node 143); weak definitions recording the call in the
// stand-ins' call log.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;
struct OS_Message;

extern "C" {
void GUI_PositionDisplayOn(uint32_t on);
void GUI_PositionDisplayOff(void);
// 1 when the pop-up took the new position.
int GUI_PositionShowNew(Pw_Window* popup, const OS_Message* message);
void GUI_SetupServiceNotice(Pw_Window* popup);
}
