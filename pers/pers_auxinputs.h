// The application module's three auxiliary inputs, each a configured flag
// and an active state, as the board monitor loop samples them (plain reads:
// they work with every other task stopped and interrupts disabled).
#pragma once

#include <cstdint>

extern "C" {
bool PERS_AuxInput1Configured(void);
bool PERS_AuxInput1Active(void);
bool PERS_AuxInput2Configured(void);
bool PERS_AuxInput2Active(void);
bool PERS_AuxInput3Configured(void);
bool PERS_AuxInput3Active(void);
// Test hook: input n (1..3) configured or not, and active or not.
void PERS_AuxInputSetForTest(uint32_t n, bool configured, bool active);
void PERS_AuxInputsResetForTest(void);
}
