// Stand-in until the trunking core's calls of the Tier III payload channel
// are built: the pending-block check (recorded), the loss marker byte (kept)
// and the audio permission query (test-settable, true).
#pragma once

#include <cstdint>

extern "C" {
// Posts to the "CP task" the check of the core's pending common block.
void TRK_PostPendingBlockCheck(void);
void TRK_SetLossMarker(uint8_t value);
uint8_t TRK_GetLossMarker(void);
// Whether the core permits receive audio on the payload channel.
bool TRK_IsAudioPermitted(void);

// ---- tests
void TRK_StandinSetAudioPermitted(bool permitted);
}
