// Stand-in until the trunked-mode application's function launcher is built:
// each call is recorded in the stand-ins' call log (code, e); it takes no
// request (answers 0) unless a test names a code it takes and the result it
// gives. "PERS task".
#pragma once

#include <cstdint>

extern "C" {
// Non-zero when the trunked-mode application carried the function out
// itself (its result in *result); 0 leaves it to the caller.
uint32_t TRKAPP_LaunchFunction(uint8_t a, uint8_t b, uint32_t code, uint32_t e, uint32_t f, uint32_t* result);

// code 0: takes nothing.
void TRKAPP_SetLaunchTakesForTest(uint32_t code, uint32_t result);
}
