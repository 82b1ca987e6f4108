// The MMI tasks: the "UILOW task" (keys, knobs, indicators, display driving)
// and the "UIMMI_ENGINE task", whose engine is in mmi/uimmi_engine.h.
#pragma once

#include <cstdint>

#include "mmi/uimmi_engine.h"

struct OS_Message;

extern "C" {
void UILOW_Init(void);
void UILOW_HandleMessage(OS_Message* msg);
// The start-up path's name for the error display (UIMMI_EnterErrorDisplay).
void UIMMI_ShowFatalError(uint32_t crash_info);
}
