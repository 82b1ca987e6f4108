// Stand-in until the list-selection screens, the entry screen widget, the number and code entry screens, the status list screens, the call-alert record and the main display's lines and notices are built.
#include "mmi_screens/screens/standin_idle_links.h"

#include "system/util_standin_log.h"

extern "C" {

uint32_t UISCR_DisplayModeSetListMove(uint32_t node, uint32_t value) {
    STANDIN_Call("UISCR_DisplayModeSetListMove", nullptr, node, value);
    return 0;
}
uint8_t UISCR_ListOp14(uint32_t zero) {
    STANDIN_Call("UISCR_ListOp14", nullptr, zero);
    return 0;
}
// Unlike its neighbours it hands the direction back instead of 0, so a caller that goes on with
// the answer keeps the direction it asked for.
uint32_t UISCR_ListDirectionHook(uint32_t direction) {
    STANDIN_Call("UISCR_ListDirectionHook", nullptr, direction);
    return direction;
}
void UISCR_PostListSelect(Pw_Window*, uint32_t selection) {
    STANDIN_Call("UISCR_PostListSelect", nullptr, selection);
}
// Neither text area nor the window is touched. The 0 is the answer UISCR_ShowCallAlert in
// uiscr_call_alerts.cpp also gives when it has nothing to show.
uint32_t UISCR_ShowCallAlert(UISCR_MainRecord*, Pw_Window*, UISCR_TextArea*, UISCR_TextArea*) {
    STANDIN_Call("UISCR_ShowCallAlert", nullptr);
    return 0;
}
void UISCR_CallAlertTick(void) { STANDIN_Call("UISCR_CallAlertTick", nullptr); }
void UISCR_OpenCallAlertMenu(uint32_t value) { STANDIN_Call("UISCR_OpenCallAlertMenu", nullptr, value); }
void UISCR_StepCallAlertNext(void) { STANDIN_Call("UISCR_StepCallAlertNext", nullptr); }
void UISCR_StepCallAlertPrevious(void) { STANDIN_Call("UISCR_StepCallAlertPrevious", nullptr); }
void UISCR_StopAlertDisplay(void) { STANDIN_Call("UISCR_StopAlertDisplay", nullptr); }
void UISCR_StopCallAlertStep(void) { STANDIN_Call("UISCR_StopCallAlertStep", nullptr); }
// The message pointer goes into the log call's second argument, where the calls without a message
// pass null; its bytes are not read here.
void UISCR_UpdateCallAlert(const OS_Message* msg) { STANDIN_Call("UISCR_UpdateCallAlert", msg); }
// The one query here that leaves no log entry. False agrees with the 0 from UISCR_ShowCallAlert,
// so a caller sees the same state whichever of the two it asks.
bool UISCR_IsCallAlertShown(void) { return false; }
void UISCR_RefreshCallAlertState(void) { STANDIN_Call("UISCR_RefreshCallAlertState", nullptr); }
void UISCR_OnChannelEvent(const OS_Message* msg) { STANDIN_Call("UISCR_OnChannelEvent", msg); }
void UISCR_ShowChannelNotice869(uint32_t value) { STANDIN_Call("UISCR_ShowChannelNotice869", nullptr, value); }

}  // extern "C"
