// The capture of received signalling codes that the test console arms: a
// number of codes (1..13) to capture, or 0 to stop. The capture's timer is
// created the first time a capture is armed and deleted when it stops.
// "CP task" (the console's handlers).
#pragma once

#include <cstdint>

inline constexpr uint32_t SIG_CODE_CAPTURE_MAX = 13;

extern "C" {
// n 0 stops the capture and deletes its timer; 1..13 arms a capture of n
// codes; a larger n is ignored.
void SIG_SetCodeCapture(uint32_t n);
// The armed count (0: no capture) and whether the timer exists.
uint32_t SIG_GetCodeCapture(void);
bool SIG_CodeCaptureHasTimer(void);
void SIG_CodeCaptureResetForTest(void);
}
