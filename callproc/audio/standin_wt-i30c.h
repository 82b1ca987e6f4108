// Stand-in until the audio routes module lands: the signalling mute hold as
// the data-packet receiver calls it (tests read how often it was held).
#pragma once

#include <cstdint>

extern "C" {
void CP_HoldSignallingMute(void);
uint32_t CP_StandinMuteHolds(void);
}
