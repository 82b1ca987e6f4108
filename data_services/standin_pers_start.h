// Stand-in until the radio data services take the conventional start's power
// limit (0x012608) and the test-mode notice.
#pragma once

#include <cstdint>

extern "C" {
void RDS_InitPowerLimit(uint16_t value);
void RDS_SetTestMode(uint32_t flag);
}
