// Stand-in until the screens are built: the answers the status bar asks of
// them (the status-bar test value, the main display's
// "n" mark of slot 7), neutral in normal operation and settable by tests.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

extern "C" {
uint32_t UISCR_GetStatusBarTestValue(void);
uint8_t UISCR_IsSlot7MarkShown(void);
void UISCR_SetStatusBarAnswersForTest(uint8_t notice_pending, uint32_t test_value, uint8_t slot7_mark);
}
