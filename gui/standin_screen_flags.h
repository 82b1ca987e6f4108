// Stand-in until the GUI toolkit's screen flags (the flag bytes that offer menu nodes 67..72) land
// Each flag answers 0 (the node it gates is not offered) unless a test sets
// it; every read is recorded in the stand-in call log. "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

extern "C" {
uint8_t GUI_ScreenFlagA(void);
uint8_t GUI_ScreenFlagB(void);
uint8_t GUI_ScreenFlagC(void);
uint8_t GUI_ScreenFlagD(void);
uint8_t GUI_ScreenFlagE(void);
uint8_t GUI_ScreenFlagF(void);
// Tests: flag index 0..5 (A..F); values back to 0 with the reset.
void GUI_ScreenFlagSetForTest(uint32_t index, uint8_t value);
void GUI_ScreenFlagsResetForTest(void);
}
