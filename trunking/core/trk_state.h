// What the trunking core knows about the channel the radio is on, and the
// persisted current channel and system (settings item 14).
#pragma once

#include <cstdint>

extern "C" {
// The mode override byte: 0 none, 1 or 2 (read through the network
// record's field 94997 getter); cleared at every network load.
void TRK_SetModeOverride(uint8_t flag);
void TRK_ClearModeOverride(void);
uint8_t TRK_GetModeOverride(void);
}
