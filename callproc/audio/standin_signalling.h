// Stand-in until the RF state tracker offers its value to the tone modules.
#pragma once

#include <cstdint>

extern "C" {
// The RF state tracker's value (the tone-sequence module's callback).
uint32_t CP_RfTrackerValue(void);
}
