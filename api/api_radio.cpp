#include "api/api_radio.h"

namespace {
uint32_t g_radio_mode = 0;
uint16_t g_list_a_first = 0xFFFF;
uint16_t g_list_a_last = 0xFFFF;
}  // namespace

extern "C" uint32_t API_GetRadioModeClass(void) { return (g_radio_mode & ~2u) == 8 ? 2 : 1; }

extern "C" void API_SetRadioMode(uint32_t mode) { g_radio_mode = mode; }

extern "C" void API_SetListARange(uint16_t first, uint16_t last) {
    g_list_a_first = first;
    g_list_a_last = last;
}

extern "C" void API_GetListARange(uint16_t* first, uint16_t* last) {
    *first = g_list_a_first;
    *last = g_list_a_last;
}
