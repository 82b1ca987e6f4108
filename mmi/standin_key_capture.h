// Stand-in until the held-key timing and the radio view's mode requests and
// override view are built: no key is timing as held and no mode change is
// pending, unless a test says otherwise.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

extern "C" {
bool UIMMI_IsKeyTiming(uint32_t key_code);
bool UIMMI_IsModeRequestPending(void);
bool UIMMI_OvrIsValueSet(void);
uint16_t UIMMI_OvrGetViewValue(void);

// Tests: the answers above.
void UIMMI_KeyCaptureSetForTest(bool key_timing, bool mode_pending, bool value_set, uint16_t view_value);
}
