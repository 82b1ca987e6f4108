// The MMI tasks: the "UILOW task" (mmi/uilow_task.h) and the "UIMMI_ENGINE
// task" (mmi/uimmi_engine.h), and the start-up path's name for the error
// display.
#pragma once

#include <cstdint>

#include "mmi/uilow_task.h"
#include "mmi/uimmi_engine.h"

extern "C" {
// The start-up path's name for the error display (UIMMI_EnterErrorDisplay).
void UIMMI_ShowFatalError(uint32_t crash_info);
}
