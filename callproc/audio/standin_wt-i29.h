// Stand-in until the RF state tracker lands: the RF state the mute rules
// read, settable from tests.
#pragma once

#include <cstdint>

extern "C" {
uint32_t CP_GetRfState(void);
void CP_SetRfStateForTest(uint32_t state);
}
