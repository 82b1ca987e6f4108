// Stand-in until the radio view's message length and messaging options are built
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

extern "C" {
// The view's messaging options read by the composer's kind menu: 1 first,
// 2 second, 3 third, 4 the long-identity option (0 unless a test sets one).
uint32_t UIMMI_GetMessagingOption(uint32_t which);
void UIMMI_MessagingOptionSetForTest(uint32_t which, uint32_t value);
}
