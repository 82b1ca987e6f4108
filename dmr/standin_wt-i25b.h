// Stand-in until the conventional DMR services are built: their transmit-key
// answer is settable (6 = not yet known).
#pragma once

#include <cstdint>

extern "C" {
uint32_t DMR_GetTxKeyAnswer(void);
}
void DMR_StandInSetTxKeyAnswer(uint32_t answer);
