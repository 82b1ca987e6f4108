// Stand-in until the position display and the service activity notice are built
// What the pop-up node catalogue calls of them: the position display's
// switch, its new-position step and text-box painter (nodes 77 and 78), and
// the service notice's set-up and signals (node 143); weak definitions
// recording the call in the stand-ins' call log.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;
struct OS_Message;
struct Pw_GC;

extern "C" {
void GUI_PositionDisplayOn(uint32_t on);
void GUI_PositionDisplayOff(void);
// 1 when the pop-up took the new position.
int GUI_PositionShowNew(Pw_Window* popup, const OS_Message* message);
void GUI_PaintPosition(Pw_GC* gc);
void GUI_ShowServiceActivity(Pw_Window* popup);
// Non-zero when consumed.
int GUI_ServiceNoticeSignal(Pw_Window* popup, const OS_Message* message);
}
