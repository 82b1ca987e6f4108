// Stand-in until the GUI toolkit's entry signal handling (0x1C3F, 0x1C40), the status bar's information-list stepping, the dialog close, the notice step and the single-instance screen refresh exist.
// Each call is recorded in the stand-in call log; nothing is posted.
// "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;
struct Pw_Window;
struct UISCR_MainRecord;

extern "C" {
void GUI_EntrySignal(uint8_t a, uint8_t b, const uint8_t* data);
int GUI_AcceptEntrySignal(const OS_Message* msg);
void GUI_StepInfoList(UISCR_MainRecord* screen, uint32_t list, int32_t delta, uint32_t flags);
void GUI_CloseDialog(void);
void GUI_ClearNoticeStep(Pw_Window* window);
void GUI_RefreshSingleInstanceScreens(void);
}
