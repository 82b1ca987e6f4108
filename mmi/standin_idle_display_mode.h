// Stand-in until the display-mode service answers the idle selection: its
// mode code, the idle data refresh and its companion step, the dispatch,
// the two knob predicates, the entry store and the pending-step reset.
// Recorded; the answers are set with UIMMI_StandinSetDisplayMode (code 0,
// knobs allowed at start). "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

extern "C" {
uint32_t UIMMI_GetDisplayModeCode(void);
void UIMMI_RefreshIdleData(uint32_t flag);
void UIMMI_RefreshIdleDataStep(void);
void UIMMI_RunDisplayModeDispatch(uint32_t screen, uint32_t event);
// The knob predicates: whether knob code 45 / 46 may step the selection.
bool UIMMI_DisplayModeKnobAllowed(uint32_t code);
void UIMMI_DisplayModeStoreEntry(uint32_t screen_argument, uint32_t entry, uint16_t a, const char* text_a,
                                 uint16_t b, const char* text_b);
void UIMMI_DisplayModeResetPendingStep(uint32_t argument);
// Tests: the answers.
void UIMMI_StandinSetDisplayMode(uint32_t code, bool knobs_allowed);
}
