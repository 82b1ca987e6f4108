// Stand-in until the screens' knob owner, the display-mode layer's knob flags and the status row's knob element land
// What the selector knobs and the knob functions call in those neighbours
// (weak, recorded by name): the screen that claimed the knobs and its knob
// input, the knob display actions of function classes 2 and 3, the
// display-mode flags 1 and 2, the knob element of the status row.
#pragma once

#include <cstdint>

#include "mmi/display/uimmi_idle_notices.h"  // the user request

extern "C" {
// The screen record that takes knob turns while the redirect flag is set
// (null: none); its knob input (code 5 knob 0, code 6 knob 1).
void* UISCR_GetKnobScreen(void);
void UISCR_KnobInput(void* screen, uint32_t code, uint32_t position);
// The screen layer's display action of knob function class 2 or 3.
void UISCR_KnobDisplayAction(uint32_t function_class, uint32_t value);
void UIMMI_ClearDisplayModeFlag1(void);
void UIMMI_ClearDisplayModeFlag2(void);
void UIMMI_RefreshKnobStatusRow(void);
}
