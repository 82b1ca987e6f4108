// The MMI tasks: the "UILOW task" (keys, knobs, indicators, display driving)
// and the "UIMMI_ENGINE task" (the MMI engine), and the engine services that
// the start-up path uses.
#pragma once

#include <cstdint>

#include "mmi/uilow_task.h"

struct OS_Message;

inline constexpr uint16_t UIMMI_MSG_DISPLAY_UPDATE = 0x8013;
inline constexpr uint16_t UIMMI_MSG_CONTRAST_RESULT = 0x8405;
inline constexpr uint8_t UIMMI_MODE_FATAL_ERROR = 11;

extern "C" {
void UIMMI_EngineInit(void);
void UIMMI_EngineHandleMessage(OS_Message* msg);
// Shows the fatal-error display with the recorded program counter; works
// from the init thread before any task is released.
void UIMMI_ShowFatalError(uint32_t pc);
// The display mode and the program counter it shows (diagnostics and tests).
uint8_t UIMMI_GetDisplayMode(void);
uint32_t UIMMI_GetFatalErrorPc(void);
}
