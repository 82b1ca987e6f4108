// Stand-in until the conventional idle screen's summary-shown flag lands
// UISCR_IsIdleSummaryShown answers 0 unless a test sets it; each call is
// recorded in the stand-in call log. "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

extern "C" {
// 1 while the idle screen shows the last-call summary.
uint8_t UISCR_IsIdleSummaryShown(void);
void UISCR_IdleSummarySetForTest(uint8_t shown);
}
