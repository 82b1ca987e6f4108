// Stand-in until the radio view's message options are built
// UIMMI_GetMaxMessageLength answers the longest message text the radio view
// allows (128 unless a test sets another); each call is recorded in the
// stand-in call log. "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

extern "C" {
uint32_t UIMMI_GetMaxMessageLength(void);
// Tests: the length answered (128 after the reset).
void UIMMI_MaxMessageLengthSetForTest(uint32_t length);
}
