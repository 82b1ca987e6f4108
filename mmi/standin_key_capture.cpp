// Stand-in until the held-key timing is built: no key is timing as held,
// unless a test says otherwise.
#include "mmi/standin_key_capture.h"

namespace {
bool g_timing = false;
}  // namespace

extern "C" {
bool UIMMI_IsKeyTiming(uint32_t) { return g_timing; }

void UIMMI_KeyCaptureSetForTest(bool key_timing, bool mode_pending, bool value_set, uint16_t view_value) {
    g_timing = key_timing;
    UIMMI_OvrSetForTest(mode_pending, value_set, view_value);
}
}
