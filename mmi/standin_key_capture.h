// Stand-in until the held-key timing is built: no key is timing as held,
// unless a test says otherwise. The mode-request and override answers are
// the override layer's own (uimmi_override.h); the test hook below sets them.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "mmi/uimmi_override.h"

extern "C" {
bool UIMMI_IsKeyTiming(uint32_t key_code);

// Tests: the key timing answer, and the override layer put into the state
// that gives the other three answers (a pending request; a committed value).
void UIMMI_KeyCaptureSetForTest(bool key_timing, bool mode_pending, bool value_set, uint16_t view_value);
}
