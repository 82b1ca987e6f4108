// The signalling mute and its event timer as the tone-sequence decoder and
// the FFSK link call them (a stand-in until the audio routes module lands;
// calls are counted for tests).
#pragma once

#include <cstdint>

extern "C" {
void CP_StartEventTimer(uint32_t ms);
void CP_StopEventTimer(void);
void CP_MuteIfWindowArmed(void);
void CP_HoldSignallingMute(void);
void CP_ReleaseSignallingMute(void);
struct CP_MuteStandinCounts {
    uint32_t starts, stops, mutes, holds, releases, last_ms;
};
const CP_MuteStandinCounts* CP_GetMuteStandinCounts(void);
void CP_MuteStandinResetForTest(void);
}
