// Stand-in until the trunked lists are built: the list-position
// announcement (the entry at a list position posted to the "PERS task", its
// text handed to the list display) records its calls.
#pragma once

#include <cstdint>

extern "C" {
void TRK_AnnounceListPosition(uint8_t position, uint8_t flag);

// ---- tests
// Calls since the reset; the last position and flag.
uint32_t TRK_ListPositionCallsForTest(uint8_t* position, uint8_t* flag);
void TRK_ListPositionResetForTest(void);
}
