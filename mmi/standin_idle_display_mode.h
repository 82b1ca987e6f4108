// Stand-in until the trunked selection's display-mode steps are built: the
// companion step of the idle data refresh, the two knob predicates, the
// entry store and the pending-step reset. Recorded; the knob answer is set
// with UIMMI_StandinSetKnobsAllowed (allowed at start). "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

extern "C" {
// The knob predicates: whether knob code 45 / 46 may step the selection.
bool UIMMI_DisplayModeKnobAllowed(uint32_t code);
void UIMMI_DisplayModeResetPendingStep(uint32_t argument);
// Tests: the answer.
void UIMMI_StandinSetKnobsAllowed(bool knobs_allowed);
}
