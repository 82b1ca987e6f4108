// Stand-in until the list screens' launcher functions 31 and 32 and the
// level reads of channel chains and selectors are built: calls are recorded
// in the stand-ins' call log; the result of function 31/32 and the level
// byte answered come from what tests set (result 0; no level: the caller's
// byte is left as it is). "PERS task".
#pragma once

#include <cstdint>

extern "C" {
uint32_t UILIST_LaunchFunction31(uint8_t a, uint8_t b, uint32_t which);
void UILIST_ReadChainLevel(uint32_t element, uint8_t* out);
void UILIST_ReadSelectorLevel(uint32_t element, uint8_t* out);

// level < 0: no level is written.
void UILIST_SetLaunchAnswersForTest(uint32_t function31, int32_t chain_level, int32_t selector_level);
}
