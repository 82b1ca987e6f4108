// The call-processing audio hold: a flag the Tier III payload channel sets
// before it releases the audio routing for an own transmission; the audio
// requests are re-evaluated with it.
#pragma once

#include <cstdint>

extern "C" {
void CP_SetAudioHold(uint8_t hold);
uint8_t CP_GetAudioHold(void);
}
