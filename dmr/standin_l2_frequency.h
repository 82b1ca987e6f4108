// Stand-in until the DMR layer 2 is built: the receive frequency of the
// layer's current channel, as the trunking core's quality journal reads it.
#pragma once

#include <cstdint>

extern "C" {
// The receive frequency of the DMR channel in use, in Hz; 0 while no layer
// 2 runs (always, for now).
uint32_t DMR_L2GetRxFrequency(void);
}
