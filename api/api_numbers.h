// Request numbers of the application API mapped to list entries: entry =
// number + base - 1 (16 bits). The base is the API's own value, none
// (0xFFFF) until it is set. Any task; a plain value.
#pragma once

#include <cstdint>

inline constexpr uint16_t API_NUMBER_NONE = 0xFFFF;

extern "C" {
// 0xFFFF when no base is set or the number is 0.
uint16_t API_NumberToEntry(uint32_t number);
// 0xFFFF: no base.
void API_SetNumberBase(uint16_t base);
}
