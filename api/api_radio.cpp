#include "api/api_radio.h"

#include "api/api_kinds.h"

namespace {
uint16_t g_list_a_first = 0xFFFF;
uint16_t g_list_a_last = 0xFFFF;
}  // namespace

extern "C" uint32_t API_GetRadioModeClass(void) {
    const uint32_t kind = API_GetTrunkedSystemKind();
    return kind == API_KIND_TRUNKED_TYPE_6 || kind == API_KIND_TRUNKED_TYPE_2 ? 2 : 1;
}

extern "C" void API_SetListARange(uint16_t first, uint16_t last) {
    g_list_a_first = first;
    g_list_a_last = last;
}

extern "C" void API_GetListARange(uint16_t* first, uint16_t* last) {
    *first = g_list_a_first;
    *last = g_list_a_last;
}
