// The front panel's key lines and the knob calls as the MMI uses them, over
// the panel capability mask (drivers/panel_caps.h): a key line is the
// capability of the same index, an absent capability is a line-low (released)
// key. Keys 1..20 and 23 are option-board bits, 21 and 22 the accessory
// states, 26 and 27 the two readings of digital line 0 (the on/off switch).
#pragma once

#include <cstdint>

#include "drivers/panel_caps.h"

// callback(line = key number, line-low flag: 1 released, 0 pressed)
typedef IO_PanelCapsCallback IO_PanelKeyCallback;

extern "C" {
// The key numbers whose capability row has a mask, at most capacity of them;
// returns how many were written.
uint32_t IO_PanelGetFittedKeys(uint8_t* list, uint32_t capacity);
// Installs the key-line callback; returns the previous one.
IO_PanelKeyCallback* IO_PanelSetKeyCallback(IO_PanelKeyCallback* callback);
// Knob 0: 16 positions; knob 1: 3 positions when fitted, else 0.
void IO_KnobDescribe(uint32_t knob, uint8_t* positions, uint8_t* option);
// Drops the knob's override and reports its position again.
void IO_KnobReread(uint32_t knob);
}
