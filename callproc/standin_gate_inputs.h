// Stand-in until call processing's keyed unmute and the audio output
// arbitration switch of the radio status service exist: the readiness the
// receive-audio gate asks for when a channel carries a key (never ready
// unless a test says so, "CP task"), and the switch (recorded in the
// stand-ins' call log).
#pragma once

#include <cstdint>

extern "C" {
bool CP_IsKeyedUnmuteReady(void);
void CP_SetKeyedUnmuteReadyForTest(bool ready);
// Status source kind 17: 0 when enabled, 1 when disabled.
void CP_SetAudioOutputArbitration(uint32_t value);
}
