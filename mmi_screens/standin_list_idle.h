// Stand-in until the list models' idle timer exists: whether it is enabled
// (a test sets the answer; at start it is not).
// "PERS task".
#pragma once

extern "C" {
bool UILIST_IsIdleTimerEnabled(void);
void UILIST_SetIdleTimerEnabledForTest(bool enabled);
}
