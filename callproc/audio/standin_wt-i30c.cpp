// Stand-in until the audio routes module lands.
#include "callproc/audio/standin_wt-i30c.h"

namespace {
uint32_t g_holds;
}  // namespace

extern "C" {
void CP_HoldSignallingMute(void) { ++g_holds; }
uint32_t CP_StandinMuteHolds(void) { return g_holds; }
}
