// Request numbers to list entries.
#include "api/api_numbers.h"

namespace {
uint16_t g_base = API_NUMBER_NONE;
}  // namespace

extern "C" {
uint16_t API_NumberToEntry(uint32_t number) {
    if (g_base == API_NUMBER_NONE || number == 0) return API_NUMBER_NONE;
    // Number 1 is the base itself: with base 100, number 3 gives 102. Larger sums wrap at 16 bits.
    return static_cast<uint16_t>(number + g_base - 1);
}
void API_SetNumberBase(uint16_t base) { g_base = base; }
}
