// First forms: every call answers neutral.
#include "mmi/display/uimmi_main_lines.h"

extern "C" {

void UIMMI_BuildIdleLines(UISCR_MainRecord*, Pw_Window*) {}
void UIMMI_ShowCallPartyLines(UISCR_MainRecord*, Pw_Window*, const OS_Message*) {}
void UIMMI_ShowNoticePopup(Pw_Window*) {}
void UIMMI_ShowMainNotice(UISCR_MainRecord*, Pw_Window*, const OS_Message*) {}
void UIMMI_UpdateFlashingNotice(UISCR_MainRecord*, Pw_Window*) {}
void UIMMI_DeleteNoticeHoldOff(void) {}
void UIMMI_CancelNotice(uint32_t) {}
void UIMMI_OnMainDisplayOpen(uint32_t) {}
uint8_t UIMMI_IsNoticeHoldOffRunning(void) { return 0; }
void UIMMI_StopNoticeHoldOff(void) {}
uint8_t UIMMI_AreNoticeLinesShown(void) { return 0; }
void UIMMI_SetNoticeLinesShown(uint8_t) {}
void UIMMI_LayoutNotice(UISCR_MainRecord*, UISCR_TextArea*, UISCR_TextArea*) {}
void UIMMI_LayoutText115(UISCR_MainRecord*, char*, uint32_t) {}
void UIMMI_LayoutNoticeLines(UISCR_MainRecord*, UISCR_TextArea*, UISCR_TextArea*) {}
void UIMMI_LayoutIdleLines(UISCR_MainRecord*, UISCR_TextArea*, UISCR_TextArea*) {}
void UIMMI_LayoutIdleLinesRight(UISCR_MainRecord*, UISCR_TextArea*, UISCR_TextArea*) {}
void UIMMI_LayoutText269(UISCR_MainRecord*, char*, uint32_t) {}
void UIMMI_OnModeStep(const OS_Message*) {}
void UIMMI_ShowPopup35(void) {}
void UIMMI_OnNodeRequest(Pw_Window*, const OS_Message*) {}
void UIMMI_OnCallRequestResult(const OS_Message*) {}
void UIMMI_ShowCallStateLayout(uint32_t) {}
uint32_t UIMMI_GetMode12Flag(void) { return 0; }
const char* UIMMI_GetIdleLine(uint32_t) { return ""; }
const char* UIMMI_GetNoticeLine(uint32_t) { return ""; }
uint8_t UIMMI_IsNoticeActive(void) { return 0; }
uint8_t UIMMI_IsNoticeFlashing(void) { return 0; }
void UIMMI_MainLinesResetForTest(void) {}

}  // extern "C"
