// Stand-in until the PERS status service's group states exist: every party
// row answers the state a test set (2 at the start, what a party without a
// group state gives), for both variants. "PERS task".
#pragma once

#include <cstdint>

extern "C" {
// The group state 0, 1 or 2 of the party row; `second` chooses the
// service's second variant.
uint8_t PERS_GetGroupState(uint16_t row, uint8_t second);
void PERS_SetGroupStateForTest(uint8_t state);
}
