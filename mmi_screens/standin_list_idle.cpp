// Stand-in until the list models' idle timer exists: its enabled state.
#include "mmi_screens/standin_list_idle.h"

namespace {
bool g_enabled = false;
}

extern "C" {
bool UILIST_IsIdleTimerEnabled(void) { return g_enabled; }
void UILIST_SetIdleTimerEnabledForTest(bool enabled) { g_enabled = enabled; }
}
