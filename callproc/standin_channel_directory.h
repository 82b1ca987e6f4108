// Stand-in until call processing's channel-to-directory link exists: the
// directory row a channel names; every channel answers "no row" (false,
// row 0xFFFF), recorded in the stand-ins' call log. "PERS task".
#pragma once

#include <cstdint>

extern "C" {
bool CP_GetChannelDirectoryRow(uint32_t channel, uint16_t* row);
}
