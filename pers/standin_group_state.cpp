// Stand-in until the PERS status service's group states exist (see the header).
#include "pers/standin_group_state.h"

namespace {
uint8_t g_state = 2;
}

extern "C" {

uint8_t PERS_GetGroupState(uint16_t, uint8_t) { return g_state; }
void PERS_SetGroupStateForTest(uint8_t state) { g_state = state; }

}  // extern "C"
