// Stand-in until the application API's voice-session provider is built.
// The provider's start: the trunked application posts the 20-byte start
// request to the "PERS task" for it when a hand-over to the API provider
// restarts the binding. Recorded for tests.
#pragma once

#include <cstdint>

extern "C" {
// Posts a copy of the 20 bytes to the "PERS task" (recorded there).
void API_PostProviderStart(const uint8_t* request);

// ---- tests: starts the "PERS task" ran; the last request copied to out
uint32_t API_ProviderStartsForTest(uint8_t* last20);
void API_ProviderStartResetForTest(void);
}
