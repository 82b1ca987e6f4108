// Stand-in until the location service answers its location mode query.
// The data-terminal protocol asks it at its start: mode 2 installs the Tier
// III report sender. The mode is 0 unless a test sets it.
#pragma once

#include <cstdint>

extern "C" {
uint8_t LOC_GetLocationMode(void);
// ---- tests
void LOC_SetLocationModeForTest(uint8_t mode);
}
