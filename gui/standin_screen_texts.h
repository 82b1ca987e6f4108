// Stand-in until the main display, list and display-mode screens keep their texts
// for the screen reports: the texts a screen report reads of a focus
// window, by the screen kinds that hold them. Each reader records its call
// in the stand-ins' call log and answers the text registered for the window
// (tests register them), or none.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;

extern "C" {
// Text 0 or 1 of the main display (class 1).
const char* GUI_GetMainDisplayText(Pw_Window* window, uint32_t index);
// Item index of the screen's list widget (classes 2..4): its text, and its
// shown flag in *shown; null past the last item.
const char* GUI_GetListItemText(Pw_Window* window, uint32_t index, uint8_t* shown);
// The window whose record a class-8 record refers to.
Pw_Window* GUI_GetReferredWindow(Pw_Window* window);

// Tests: the texts a window answers with (index 0.. of the kind's texts);
// shown applies to list items. Null window forgets everything.
void GUI_StandinSetScreenText(Pw_Window* window, uint32_t index, const char* text, uint8_t shown);
void GUI_StandinSetReferredWindow(Pw_Window* window, Pw_Window* referred);
}
