// Stand-in until the status bar, pop-ups, main display, screen reports and
// the radio view services are built (see the header).
#include "gui/standin_screen_neighbours.h"

#include "system/util_standin_log.h"

extern "C" {

uint8_t BOARD_ShowsGroupNames(void) { return 1; }

int UIMMI_GetKeypadInput(void* /*data*/, uint32_t key) {
    STANDIN_Call("UIMMI_GetKeypadInput", nullptr, key);
    return 0;
}



void GUI_DeleteStatusBarTimer(void) { STANDIN_Call("GUI_DeleteStatusBarTimer", nullptr); }
void GUI_DestroyStatusBarWindow(void) { STANDIN_Call("GUI_DestroyStatusBarWindow", nullptr); }
void GUI_RefreshStatusBar(void) {}
void GUI_RefreshStatusLine(void) {}
void GUI_RefreshNotificationWindow(void) {}

void UIMMI_BeginScreenTextCapture(void) { STANDIN_Call("UIMMI_BeginScreenTextCapture", nullptr); }
void UIMMI_EndScreenTextCapture(void) {}
uint8_t UIMMI_BeginScreenReport(Pw_Window* /*window*/) { return 0; }
void UIMMI_ReportScreen(Pw_Window* /*window*/) { STANDIN_Call("UIMMI_ReportScreen", nullptr); }

void UIMMI_FrameBufferNextStep(void) {}

void UISCR_FillNamedEntries(void) { STANDIN_Call("UISCR_FillNamedEntries", nullptr); }
void UISCR_LoadScreenOption(void) { STANDIN_Call("UISCR_LoadScreenOption", nullptr); }
uint8_t UISCR_IsScreen243Enabled(void) { return 0; }
void UISCR_RefreshMainDisplay(Pw_Window* /*window*/, uint32_t argument) {
    STANDIN_Call("UISCR_RefreshMainDisplay", nullptr, argument);
}
uint32_t UISCR_GetMainDisplayLayout(void) { return 0; }
uint8_t UISCR_MainDisplayKeyHold(uint32_t /*key*/) { return 0; }
void UISCR_StartInactivityTimer(void) { STANDIN_Call("UISCR_StartInactivityTimer", nullptr); }

uint8_t UIMMI_IsInactivityWanted(void) { return 0; }

uint32_t UIMMI_StepControlHeadLevel(uint32_t up) {
    STANDIN_Call("UIMMI_StepControlHeadLevel", nullptr, up);
    return 0;
}

}  // extern "C"
