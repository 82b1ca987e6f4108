// Stand-in until the audio routes land.
#include "callproc/audio/standin_wt-i28.h"

namespace {
uint8_t g_held = 0;
}

extern "C" {
void CP_HoldSignallingMute(void) { g_held = 1; }
void CP_ReleaseSignallingMute(void) { g_held = 0; }
uint8_t CP_IsSignallingMuteHeldStandin(void) { return g_held; }
}

extern "C" uint32_t CP_RfTrackerValue(void) { return 0; }
