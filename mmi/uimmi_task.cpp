// The "UILOW task" in its first form, and the start-up path's entry to the
// engine's error display.
#include "mmi/uimmi_task.h"

#include "system/os_msg.h"

extern "C" {

void UILOW_Init(void) {}

void UILOW_HandleMessage(OS_Message* /*msg*/) {}

void UIMMI_ShowFatalError(uint32_t crash_info) { UIMMI_EnterErrorDisplay(crash_info); }

}  // extern "C"
