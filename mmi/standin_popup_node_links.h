// Stand-in until the display-mode service, the indication layer's signal entry, the engine's measurement request and unit gate are built
// What the pop-up node catalogue and the special pop-ups call in modules
// not built yet: weak definitions that record the call in the stand-ins'
// call log and answer what a test set by name (0 otherwise).
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;
struct OS_Message;

extern "C" {
// ---- display-mode service
uint32_t UIMMI_LoadDisplayModeCount(uint32_t kind);
void UIMMI_StartDisplayModeTimer(void);
uint32_t UIMMI_IsDisplayModeCountZero(void);
void UIMMI_StopDisplayMode(void);
void UIMMI_NotifyNode201Closed(void);
// ---- indication layer: signals 0x8039 / 0x803A with their byte
void UIMMI_IndicationSignal(uint16_t number, uint8_t value);
// ---- the engine's measurement request (record 0 the one on display, 1 the
// local unit; type 0..3)
void UIMMI_RequestMeasurement(uint32_t record, uint32_t type);
// ---- the engine's unit gate of the unit details
uint32_t UIMMI_UnitDetailsGate(void);

// Tests: the answer of a stand-in by name, and back to no answers.
void STANDIN_PopupLinksSetAnswer(const char* name, uint32_t value);
void STANDIN_PopupLinksReset(void);
}
