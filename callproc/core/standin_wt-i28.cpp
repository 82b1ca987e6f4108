// Stand-in until channel activation lands.
#include "callproc/core/standin_wt-i28.h"

namespace {
uint16_t g_channel = 0xFFFF;
}

extern "C" {
uint16_t CP_GetActiveChannel(void) { return g_channel; }
void CP_SetActiveChannelStandin(uint16_t channel) { g_channel = channel; }
}

extern "C" void CP_SetUnmuteRule(uint32_t) {}
