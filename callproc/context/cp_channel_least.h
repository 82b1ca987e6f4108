// The data-call state behind the channel flag, in its least form until the
// list reports module is built: the answer is what tests set (0 at start).
#pragma once

#include <cstdint>

extern "C" {
uint32_t CP_GetChannelFlag(void);
void CP_SetChannelFlagForTest(uint32_t flag);
}
