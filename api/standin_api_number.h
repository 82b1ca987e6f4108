// Stand-in until the application API's request numbers exist: a request
// number maps to a directory entry as number + base - 1, with no base
// configured (0xFFFF) until a test sets one; every lookup is recorded in
// the stand-ins' call log. Any task.
#pragma once

#include <cstdint>

extern "C" {
// 0xFFFF when the base is 0xFFFF or the number is 0.
uint16_t API_NumberToEntry(uint32_t request_number);
// Tests: the configured base (0xFFFF: none).
void API_SetNumberBaseForTest(uint16_t base);
}
