// The least form of the channel flag (see the header).
#include "callproc/context/cp_channel_least.h"

namespace {
uint32_t g_channel_flag = 0;
}

extern "C" {
uint32_t CP_GetChannelFlag(void) { return g_channel_flag; }
void CP_SetChannelFlagForTest(uint32_t flag) { g_channel_flag = flag; }
}
