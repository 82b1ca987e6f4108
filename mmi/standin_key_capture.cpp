// Stand-in until the held-key timing and the radio view's mode requests and
// override view are built.
#include "mmi/standin_key_capture.h"

namespace {
bool g_timing = false;
bool g_pending = false;
bool g_value_set = false;
uint16_t g_value = 0;
}  // namespace

extern "C" {
bool UIMMI_IsKeyTiming(uint32_t) { return g_timing; }
bool UIMMI_IsModeRequestPending(void) { return g_pending; }
bool UIMMI_OvrIsValueSet(void) { return g_value_set; }
uint16_t UIMMI_OvrGetViewValue(void) { return g_value; }

void UIMMI_KeyCaptureSetForTest(bool key_timing, bool mode_pending, bool value_set, uint16_t view_value) {
    g_timing = key_timing;
    g_pending = mode_pending;
    g_value_set = value_set;
    g_value = view_value;
}
}
