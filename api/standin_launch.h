// Least form of the application API's function 52 (the launcher's code 52):
// nothing gives it an effect, so the call is only recorded in the
// stand-ins' call log with its address bytes. "PERS task".
#pragma once

#include <cstdint>

extern "C" {
void API_LaunchFunction52(uint8_t a, uint8_t b);
}
