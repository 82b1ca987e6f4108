// Stand-in until the number entry, menu 359 and the detail value of the
// information lines are built: the MMI engine's calls that the list screen
// actions make into them (weak,
// recorded in the stand-ins' call log).
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

extern "C" {
// A text editor on node 189 for a number entry.
void UIMMI_OpenNumberEntry(void);
// Builds and opens menu 359.
void UIMMI_OpenMenu359(uint32_t flags, uint32_t flag);
// The detail value of the information lines.
void UIMMI_SetInfoLineValue(uint32_t value);
}
