// Stand-in until the position display and position requests are built: the
// display switch as the radio status service calls it (status kind 21),
// recorded in the stand-ins' call log. "PERS task".
#pragma once

#include <cstdint>

extern "C" {
void PERS_PositionDisplaySet(uint32_t on);
}
