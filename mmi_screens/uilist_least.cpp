// Stand-in until the MMI screens' list-provider classes exist (see the
// header).
#include "mmi_screens/uilist_least.h"

namespace {
UILIST_ChannelHook* g_value_hook = nullptr;
}  // namespace

extern "C" {

// Nothing reads the word hook yet (its reader is the list-provider classes).
void UILIST_SetChannelHooks(UILIST_ChannelHook* value_hook, UILIST_ChannelHook*) { g_value_hook = value_hook; }
UILIST_ChannelHook* UILIST_GetValueHook(void) { return g_value_hook; }

void UILIST_ResetForTest(void) {
    g_value_hook = nullptr;
}

}  // extern "C"
