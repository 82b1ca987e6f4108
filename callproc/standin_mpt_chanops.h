// Stand-in until call processing offers its channel mode calls: the calls
// the MPT1327 channel-record operations make record themselves in the
// stand-ins' call log (with the argument).
#pragma once

#include <cstdint>

extern "C" {
void CP_SetChannelMode(uint32_t argument);
void CP_ResetChannelMode(void);
}
