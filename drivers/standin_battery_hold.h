// Stand-in until the battery monitor's selection-hold switch is built.
// The switch (0 or 1) is recorded and answered with a test-settable value.
#pragma once

#include <cstdint>

extern "C" {
uint32_t BATT_SetHoldSwitch(uint32_t on);
void BATT_SetHoldAnswerForTest(uint32_t answer);
}
