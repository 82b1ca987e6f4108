// The display-mode service of the MMI engine: the small state the UI message
// switch, the notices, the knob functions, the status bar, the state triggers
// and pop-up node 201 share (display-mode flags 1 and 2 with the active byte,
// state bytes A and B, values A and B, the step word, the display-mode count
// with its 10-second timer), the call view's screen step and the unit-details
// gate of the engine.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

// Kinds of UIMMI_DisplayModeService that the notices use (the others are the
// numbers of the messages whose display-mode action they carry: 0x1C47,
// 0x1C7F, 0x1CAB).
inline constexpr uint32_t UIMMI_DMS_NOTICE_FLAG = 0x100;    // value: flag byte | (on << 8) | (show << 16)
inline constexpr uint32_t UIMMI_DMS_SCREEN_NOTICE = 0x101;  // value: the screen-layer notice flag

inline constexpr uint32_t UIMMI_DMS_TEXT_CHARS = 50;

extern "C" {
// ---- the service
void UIMMI_DisplayModeService(uint32_t kind, uint32_t value);
// The text that message 0x1C47 kind 1 hands to the service (at most
// UIMMI_DMS_TEXT_CHARS characters kept).
void UIMMI_DisplayModeText(const char* text);
void UIMMI_GetDisplayModeText(char* buffer, uint32_t size);

// ---- flags, states, values
uint8_t UIMMI_IsDisplayModeFlag1Set(void);
void UIMMI_ClearDisplayModeFlag1(void);
void UIMMI_ClearDisplayModeFlag2(void);
uint8_t UIMMI_IsDisplayModeFlag2Set(void);
uint8_t UIMMI_IsDisplayModeStateA(void);
uint8_t UIMMI_IsDisplayModeStateB(void);
uint16_t UIMMI_GetDisplayModeValueA(void);
uint16_t UIMMI_GetDisplayModeValueB(void);
void UIMMI_DisplayModeAction48(void);
void UIMMI_SetDisplayStepWord(uint32_t value);
uint32_t UIMMI_GetDisplayStepWord(void);

// ---- the display-mode count of pop-up node 201
uint32_t UIMMI_GetDisplayModeTime(uint32_t argument);
uint32_t UIMMI_LoadDisplayModeCount(uint32_t kind);
void UIMMI_SetDisplayModeCount(uint32_t count);  // the configured count
uint32_t UIMMI_GetDisplayModeCurrentCount(void);
void UIMMI_StartDisplayModeTimer(void);
uint32_t UIMMI_IsDisplayModeCountZero(void);
void UIMMI_StopDisplayMode(void);
void UIMMI_NotifyNode201Closed(void);
uint8_t UIMMI_IsDisplayModePending(void);
// The 10-second tick (posted by the timer to the engine task).
void UIMMI_DisplayModeTick(void);

// ---- the call view's screen step, the unit-details gate
uint32_t UIMMI_CallViewScreenStep(uint32_t value);
uint32_t UIMMI_UnitDetailsGate(void);
void UIMMI_SetUnitDetailsGate(uint8_t on);

void UIMMI_DisplayServiceResetForTest(void);
}
