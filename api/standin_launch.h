// Stand-in until the application API's function 52 is built: the call is
// recorded in the stand-ins' call log with its address bytes. "PERS task".
#pragma once

#include <cstdint>

extern "C" {
void API_LaunchFunction52(uint8_t a, uint8_t b);
}
