// The signalling switchboard's current channel entry as the transmit
// session reads it (a stand-in until the switchboard is built; settable
// from tests).
#pragma once

#include <cstdint>

extern "C" {
// True with the entry when the switchboard has a current channel entry.
uint8_t SIG_GetCurrentEntry(uint16_t* entry);
void SIG_SetCurrentEntryForTest(bool present, uint16_t entry);
}
