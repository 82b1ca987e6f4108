// Stand-in until the Bluetooth-side service takes the conventional start's
// 0x012608 value.
#pragma once

#include <cstdint>

extern "C" {
void BT_SetPowerLimit(uint16_t value);
}
