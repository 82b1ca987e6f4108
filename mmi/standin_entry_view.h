// Stand-in until the keypad-lock key handling of the unlock code entry is given an effect.
// Each call is recorded in the stand-in call log; the keypad-lock answer is
// 1 and the entry not active unless a test sets them. The view's entry mode
// and configuration are the radio view's (uimmi_view_steps.h).
// "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "mmi/uimmi_view_steps.h"

extern "C" {
// Keypad lock: a key press -> its answer (0..6); the check; the end.
uint32_t UIMMI_KeypadLockKey(uint32_t key_word);
void UIMMI_KeypadLockCheck(void);
void UIMMI_KeypadLockEnd(uint8_t success);
uint8_t UIMMI_IsKeypadLockEntryActive(void);

// Tests: the keypad-lock answer.
void UIMMI_KeypadLockSetForTest(uint32_t answer, uint8_t active);
}
