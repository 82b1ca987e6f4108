// Stand-in until the audio routes module (signalling mute, event timer)
// lands: counts the calls.
#include "callproc/audio/standin_wt-i30a.h"

namespace {
CP_MuteStandinCounts g;
}

extern "C" {
void CP_StartEventTimer(uint32_t ms) {
    ++g.starts;
    g.last_ms = ms;
}
void CP_StopEventTimer(void) { ++g.stops; }
void CP_MuteIfWindowArmed(void) { ++g.mutes; }
void CP_HoldSignallingMute(void) { ++g.holds; }
void CP_ReleaseSignallingMute(void) { ++g.releases; }
const CP_MuteStandinCounts* CP_GetMuteStandinCounts(void) { return &g; }
void CP_MuteStandinResetForTest(void) { g = CP_MuteStandinCounts{}; }
}
