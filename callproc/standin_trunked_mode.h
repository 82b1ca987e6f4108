// Stand-in until call processing keeps the trunked-mode flag itself: the
// flag the trunking core posts when the application enters (1) or leaves
// (0) the trunked mode, kept by the "CP task".
#pragma once

#include <cstdint>

extern "C" {
// Posts the byte to the "CP task", which keeps it.
void CP_PostTrunkedModeFlag(uint8_t flag);
// The byte the "CP task" last took (0 at start).
uint8_t CP_GetTrunkedModeFlag(void);

// ---- tests
// Flags the "CP task" took since the reset.
uint32_t CP_TrunkedModeFlagsForTest(void);
void CP_TrunkedModeResetForTest(void);
}
