// Stand-in until the screen manager, the engine state machine, the signal
// filter and the radio view records land on this branch: weak, empty forms of
// the few of their functions that the UILOW task, the MMI requests and the
// attachment values call, so this branch links on its own. The real
// definitions replace them at link time; delete this file once they are
// merged.
#include <cstdint>

#include "gui/gui_screen_manager.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_records.h"

#define STANDIN_WEAK __attribute__((weak))

extern "C" {
STANDIN_WEAK void GUI_ScheduleRedraw(uint32_t) {}
STANDIN_WEAK void GUI_RunScheduledRedraw(void) {}
STANDIN_WEAK void GUI_DeliverSignal(const void*) {}
STANDIN_WEAK void GUI_NotifyScreenChange(void) {}
STANDIN_WEAK void GUI_EnableDisplayOutput(void) {}
STANDIN_WEAK void GUI_DisableDisplayOutput(void) {}
STANDIN_WEAK uint8_t UIMMI_IsPhaseValue013(void) { return 0; }
STANDIN_WEAK uint32_t UIMMI_GetEngineState(void) { return 0; }
STANDIN_WEAK uint8_t UIMMI_GetRadioRecordCount(void) { return 0; }
STANDIN_WEAK bool UIMMI_HasTwoRecords(void) { return false; }
}
