// Stand-in until the detail value of the information lines is built: the
// MMI engine's call that the list screen actions make into it (weak,
// recorded in the stand-ins' call log).
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

extern "C" {
// The detail value of the information lines.
void UIMMI_SetInfoLineValue(uint32_t value);
}
