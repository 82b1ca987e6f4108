// The capture of received signalling codes (see the header).
#include "signalling/tones/sig_code_capture.h"

#include "system/os_timer.h"

namespace {

struct Capture {
    uint32_t armed = 0;
    OS_Timer* timer = nullptr;
};
Capture g;

// The capture window ends: nothing more is captured.
void CaptureExpired() { g.armed = 0; }

}  // namespace

extern "C" {

void SIG_SetCodeCapture(uint32_t n) {
    if (n > SIG_CODE_CAPTURE_MAX) return;
    if (n == 0) {
        g.armed = 0;
        if (g.timer != nullptr) OS_TimerDelete(&g.timer);
        return;
    }
    if (g.timer == nullptr) g.timer = OS_TimerCreate(&CaptureExpired);
    g.armed = n;
}

uint32_t SIG_GetCodeCapture(void) { return g.armed; }
bool SIG_CodeCaptureHasTimer(void) { return g.timer != nullptr; }

void SIG_CodeCaptureResetForTest(void) {
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    g = Capture{};
}
}
