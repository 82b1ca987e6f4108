// Stand-in until the trunked selection's display-mode steps are built.
#include "mmi/standin_idle_display_mode.h"

#include "system/util_standin_log.h"

namespace {
bool g_knobs = true;
}  // namespace

extern "C" {
bool UIMMI_DisplayModeKnobAllowed(uint32_t code) {
    STANDIN_Call("UIMMI_DisplayModeKnobAllowed", nullptr, code);
    return g_knobs;
}
void UIMMI_DisplayModeResetPendingStep(uint32_t argument) {
    STANDIN_Call("UIMMI_DisplayModeResetPendingStep", nullptr, argument);
}
void UIMMI_StandinSetKnobsAllowed(bool knobs_allowed) { g_knobs = knobs_allowed; }
}  // extern "C"
