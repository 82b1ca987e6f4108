// Stand-in until the application API's request numbers exist.
#include "api/standin_api_number.h"

#include "system/util_standin_log.h"

namespace {
uint16_t g_base = 0xFFFF;
}

extern "C" {
uint16_t API_NumberToEntry(uint32_t request_number) {
    const uint16_t entry =
        g_base == 0xFFFF || request_number == 0 ? uint16_t{0xFFFF} : static_cast<uint16_t>(request_number + g_base - 1);
    STANDIN_Call("API_NumberToEntry", nullptr, request_number, entry);
    return entry;
}
void API_SetNumberBaseForTest(uint16_t base) { g_base = base; }
}
