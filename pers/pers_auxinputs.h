// The accessory's three auxiliary inputs, each a configured flag and the
// digital line of its input function: input 1 is the data-link input
// (function 4), input 2 the hook switch of function 2 and input 3 the hook
// switch of function 1. The board monitor loop samples inputs 1..3; the
// list models read the two hook switches as the digital inputs A (function
// 2) and B (function 1).
//
// Every answer is a plain read of the accessory's input records and of the
// line (no lock, no message): they work from any task, and with every other
// task stopped and interrupts disabled.
#pragma once

#include <cstdint>

extern "C" {
bool PERS_AuxInput1Configured(void);
bool PERS_AuxInput1Active(void);
bool PERS_AuxInput2Configured(void);
bool PERS_AuxInput2Active(void);
bool PERS_AuxInput3Configured(void);
bool PERS_AuxInput3Active(void);

// Digital input A (hook switch of function 2) and B (function 1): whether it
// is configured, and whether it is configured and its line reads 1.
bool PERS_IsInputAConfigured(void);
bool PERS_IsInputAActive(void);
bool PERS_IsInputBConfigured(void);
bool PERS_IsInputBActive(void);
}
