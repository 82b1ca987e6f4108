// Least form (kept: call processing's services give the answer but not
// which values it accepts) of the check of a modem link's channel value
// (the link configuration's first channel value): answers false, so the channel
// values stay.
#pragma once

#include <cstdint>

extern "C" {
// True when call processing takes `value` as its own channel value.
bool CP_CheckSigChannelValue(uint32_t value);
}
