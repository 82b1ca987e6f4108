// Stand-in until the audio routes land: the signalling mute (mute
// condition 7) that the FFSK link holds while a block arrives.
#pragma once

#include <cstdint>

extern "C" {
void CP_HoldSignallingMute(void);
void CP_ReleaseSignallingMute(void);
uint8_t CP_IsSignallingMuteHeldStandin(void);
}

extern "C" {
// The RF state tracker's value (the tone-sequence module's callback).
uint32_t CP_RfTrackerValue(void);
}
