// UI function codes: the actions the MMI performs itself when a
// programmable key carries them or when the "PERS task" launches them for
// connected equipment; codes 1..53, each run with one 16-bit parameter.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

inline constexpr uint32_t UIMMI_UI_FUNCTION_LAST = 53;
inline constexpr uint32_t UIMMI_LAUNCH_ID_LAST = 68;

extern "C" {
void UIMMI_RunUiFunction(uint32_t code, uint16_t parameter);
void UIMMI_LaunchUiFunction(uint16_t launch_id);
uint32_t UIMMI_LaunchIdToCode(uint16_t launch_id);  // 0 = unmapped
void UIMMI_OpenFunctionNode(uint32_t code);
void UIMMI_RequestUserFunction9(void);
}

extern "C" {
// Tests: the screen state the dispatcher reads (null restores the screen
// manager's own): focus widget class, active widget id, menu item offered.
void UIMMI_UiFunctionsSetScreenForTest(uint32_t (*focus_class)(void), uint32_t (*active_widget)(void),
                                       bool (*offered)(uint32_t item, uint32_t argument, uint32_t flag));
}
