// Stand-in until the display-mode service answers the idle selection.
#include "mmi/standin_idle_display_mode.h"

#include "system/util_standin_log.h"

namespace {
uint32_t g_code = 0;
bool g_knobs = true;
}  // namespace

extern "C" {
uint32_t UIMMI_GetDisplayModeCode(void) {
    STANDIN_Call("UIMMI_GetDisplayModeCode", nullptr, g_code);
    return g_code;
}
void UIMMI_RefreshIdleData(uint32_t flag) { STANDIN_Call("UIMMI_RefreshIdleData", nullptr, flag); }
void UIMMI_RefreshIdleDataStep(void) { STANDIN_Call("UIMMI_RefreshIdleDataStep", nullptr); }
void UIMMI_RunDisplayModeDispatch(uint32_t screen, uint32_t event) {
    STANDIN_Call("UIMMI_RunDisplayModeDispatch", nullptr, screen, event);
}
bool UIMMI_DisplayModeKnobAllowed(uint32_t code) {
    STANDIN_Call("UIMMI_DisplayModeKnobAllowed", nullptr, code);
    return g_knobs;
}
void UIMMI_DisplayModeStoreEntry(uint32_t, uint32_t entry, uint16_t a, const char*, uint16_t, const char*) {
    STANDIN_Call("UIMMI_DisplayModeStoreEntry", nullptr, entry, a);
}
void UIMMI_DisplayModeResetPendingStep(uint32_t argument) {
    STANDIN_Call("UIMMI_DisplayModeResetPendingStep", nullptr, argument);
}
void UIMMI_StandinSetDisplayMode(uint32_t code, bool knobs_allowed) {
    g_code = code;
    g_knobs = knobs_allowed;
}
}  // extern "C"
