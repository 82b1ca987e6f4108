// Stand-in until the list operations of the screens land: the active list
// the list selection starts from. No list chosen and no configured list:
// 0xFFFF.
#include "mmi_screens/uilist_least.h"

namespace {
uint16_t g_active = 0xFFFF;
}

extern "C" {
uint16_t UILIST_GetActiveListId(void) { return g_active; }
void UILIST_SetActiveListId(uint16_t list) { g_active = list; }
}
