// The host's clock save at an orderly shutdown. A stand-in until the host's
// clock service is built: it counts the saves.
#pragma once

#include <cstdint>

extern "C" {
void PERS_ClockSaveState(void);
uint32_t PERS_ClockSaveCount(void);
void PERS_ClockResetForTest(void);
}
