// Stand-in until the list-selection screens, the entry screen widget, the number and code entry screens, the status list screens, the call-alert record and the main display's lines and notices are built: what the conventional idle screen calls of them.
// Each call is recorded in the stand-in call log; answers are neutral (no
// entry class, no call alert shown, no list move) and nothing opens.
// "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;
struct Pw_Window;
struct UISCR_MainRecord;
struct UISCR_TextArea;

extern "C" {
// ---- list-selection screens
uint32_t UISCR_DisplayModeSetListMove(uint32_t node, uint32_t value);
uint8_t UISCR_ListOp14(uint32_t zero);
uint32_t UISCR_ListDirectionHook(uint32_t direction);
void UISCR_PostListSelect(Pw_Window* screen, uint32_t selection);
// ---- call alerts
uint32_t UISCR_ShowCallAlert(UISCR_MainRecord* screen, Pw_Window* window, UISCR_TextArea* prompt,
                             UISCR_TextArea* detail);
void UISCR_CallAlertTick(void);
void UISCR_OpenCallAlertMenu(uint32_t value);
void UISCR_StepCallAlertNext(void);
void UISCR_StepCallAlertPrevious(void);
void UISCR_StopAlertDisplay(void);
void UISCR_StopCallAlertStep(void);
void UISCR_UpdateCallAlert(const OS_Message* msg);
bool UISCR_IsCallAlertShown(void);
void UISCR_RefreshCallAlertState(void);
// ---- main display lines and notices
void UISCR_OnChannelEvent(const OS_Message* msg);
void UISCR_ShowChannelNotice869(uint32_t value);
}
