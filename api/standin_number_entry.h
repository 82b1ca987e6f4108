// Stand-in until the application API's request numbers exist: no base is
// configured, so every number answers 0xFFFF unless a test sets a base.
// Any task.
#pragma once

#include <cstdint>

extern "C" {
// number + base - 1 (16 bits); 0xFFFF when the base is 0xFFFF or the
// number is 0.
uint16_t API_NumberToEntry(uint32_t number);
// ---- tests (0xFFFF: none)
void API_SetNumberBaseForTest(uint16_t base);
}
