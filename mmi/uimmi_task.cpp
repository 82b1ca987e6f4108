// The start-up path's entry to the engine's error display.
#include "mmi/uimmi_task.h"

extern "C" {

void UIMMI_ShowFatalError(uint32_t crash_info) { UIMMI_EnterErrorDisplay(crash_info); }

}  // extern "C"
