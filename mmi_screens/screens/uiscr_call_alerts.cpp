// Call alerts on the main display (first form: the mirror is empty, nothing
// is shown and the menu does nothing).
#include "mmi_screens/screens/uiscr_call_alerts.h"

namespace {
struct State {
    UISCR_DateTimeInfo info{};
};
State g;
}  // namespace

extern "C" {
void UISCR_UpdateCallAlert(const OS_Message*) {}
uint32_t UISCR_ShowCallAlert(UISCR_MainRecord*, Pw_Window*, UISCR_TextArea*, UISCR_TextArea*) { return 0; }
void UISCR_FormatAlertLine(UISCR_AlertLines* lines, uint32_t, uint32_t, uint32_t, uint32_t) {
    if (lines != nullptr) *lines = UISCR_AlertLines{};
}
void UISCR_IndicateAlertKind(uint32_t, uint32_t, uint32_t) {}
void UISCR_OpenCallAlertMenu(uint32_t) {}
uint32_t UISCR_CallAlertMenuAction(Pw_Window*, uint32_t) { return 2; }
void UISCR_CallBackOrReply(void) {}
void UISCR_RunAlertAction(uint32_t) {}
uint32_t UISCR_GetCallAlertAction(void) { return 0; }
uint32_t UISCR_CanCallBack(void) { return 0; }
void UISCR_SendStatusNumber(uint32_t) {}
void UISCR_SendStatusText(void) {}
void UISCR_ShowDateTimeInfo(void) {}
const UISCR_DateTimeInfo* UISCR_GetDateTimeInfo(void) { return &g.info; }
void UISCR_StepCallAlertPrevious(void) {}
void UISCR_StepCallAlertNext(void) {}
void UISCR_StartCallAlertTimer(uint32_t) {}
void UISCR_CallAlertTick(void) {}
void UISCR_StopCallAlertStep(void) {}
Pw_Window* UISCR_OpenAlertFromNode(Pw_Window*, uint32_t, uint32_t, uint32_t) { return nullptr; }
void UISCR_StopAlertDisplay(void) {}
void UISCR_CheckCallAlertKey(uint32_t) {}
void UISCR_RefreshCallAlertState(void) {}
bool UISCR_IsCallAlertShown(void) { return false; }
uint8_t UISCR_IsAlertViewOn(void) { return 0; }
uint32_t UISCR_GetAlertCount(void) { return 0; }
uint32_t UISCR_HasAlerts(void) { return 0; }
uint32_t UISCR_GetAlertDisplayState(void) { return 0; }
void UISCR_SetAlertCleared(uint32_t) {}
uint32_t UISCR_GetAlertCleared(void) { return 0; }
uint32_t UISCR_IsAlertKeyEnabled(void) { return 0; }
void UISCR_ClearAlertRefresh(void) {}
void UISCR_SetAlertPendingRedisplay(uint32_t) {}
uint32_t UISCR_GetAlertPosition(void) { return 0; }
uint32_t UISCR_GetAlertKind(void) { return 0; }
void UISCR_CallAlertsResetForTest(void) { g = State{}; }
}  // extern "C"
extern "C" void UISCR_CallAlertSetForTest(uint32_t, uint32_t, uint32_t) {}
