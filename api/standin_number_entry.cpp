// Stand-in until the application API's request numbers exist.
#include "api/standin_number_entry.h"

#include "system/util_standin_log.h"

namespace {
uint16_t g_base = 0xFFFF;
}  // namespace

extern "C" {
uint16_t API_NumberToEntry(uint32_t number) {
    STANDIN_Call("API_NumberToEntry", nullptr, number);
    if (g_base == 0xFFFF || number == 0) return 0xFFFF;
    return static_cast<uint16_t>(number + g_base - 1);
}
void API_SetNumberBaseForTest(uint16_t base) { g_base = base; }
}
