// Stand-in until the display-mode service, the indication layer's signal entry and the list screens' pop-up calls are built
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
// ---- MMI status record text (at most 129 characters; test-settable)
void UIMMI_CopyStatusText(char* buffer, uint32_t size);
// ---- list screens
// The selected entry's first and second values (first << 16 | second).
uint32_t UISCR_GetSelectedEntryValues(Pw_Window* screen);
uint32_t UISCR_GetEnteredNumber(void);
uint32_t UISCR_CanFollowUp(void);
uint32_t UISCR_IsFollowUpOffered(void);
uint32_t UISCR_GetAltFollowUp(void);
void UISCR_PostListRequest(uint32_t request, uint32_t list_kind);
void UISCR_OpenEntryScreen139(Pw_Window* window);
void UISCR_OpenStatusSendForm(Pw_Window* window, uint32_t code, uint32_t b);
void UISCR_OpenStatusSendList(Pw_Window* window, uint32_t code, uint32_t b);
// ---- the engine's measurement request (record 0 the one on display, 1 the
// local unit; type 0..3)
void UIMMI_RequestMeasurement(uint32_t record, uint32_t type);
// ---- the engine's unit gate of the unit details
uint32_t UIMMI_UnitDetailsGate(void);
// ---- position display and its texts
void GUI_PositionDisplayOn(uint32_t on);
void GUI_PositionDisplayOff(void);
int GUI_PositionShowNew(Pw_Window* popup, const OS_Message* message);
// ---- service activity notice (node 143)
void GUI_SetupServiceNotice(Pw_Window* popup);

// Tests: the answer of a stand-in by name, and back to no answers.
void STANDIN_PopupLinksSetAnswer(const char* name, uint32_t value);
void STANDIN_PopupLinksReset(void);
void STANDIN_PopupLinksSetStatusText(const char* text);
}
