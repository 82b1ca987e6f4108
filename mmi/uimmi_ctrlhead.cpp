// The control head's mode, ownership, level, option byte and panel query
// (see the header).
#include "mmi/uimmi_ctrlhead.h"

extern "C" {

void UIMMI_SetOperatingMode(uint32_t) {}
void UIMMI_ControlHeadModeOn(void) {}
uint8_t UIMMI_IsControlHeadModeOn(void) { return 0; }
void UIMMI_OnRequestSetChange(bool, bool) {}
void UIMMI_ReleaseOwnership(void) {}
void UIMMI_OwnershipResult(uint32_t) {}
void UIMMI_SetLocalOwner(uint8_t) {}
uint8_t UIMMI_IsLocalOwner(void) { return 0; }
void UIMMI_OnOwnerAnnounce(const OS_Message*) {}
void UIMMI_OnOwnerReport(const OS_Message*) {}
void UIMMI_OnModeByte(uint8_t) {}
uint8_t UIMMI_ModeByteReceived(void) { return 0; }
uint8_t UIMMI_GetModeByte(void) { return 0; }
void UIMMI_SetRequestByte(uint8_t) {}
uint8_t UIMMI_GetRequestByte(void) { return 0; }
void UIMMI_RequestPers1CC1(uint32_t, uint32_t) {}
void UIMMI_OnModeRequest(const OS_Message*) {}
void UIMMI_SetOption82(uint8_t, uint8_t, uint32_t) {}
void UIMMI_LoadOption82(void) {}
void UIMMI_SendControlHeadLevel(uint8_t, uint8_t) {}
void UIMMI_ControlHeadLevelDone(uint8_t, uint32_t) {}
void UIMMI_OnControlHeadLevelRequest(const OS_Message*) {}
void UIMMI_OnControlHeadLevel(const OS_Message*) {}
void UIMMI_ReportControlHeadLevel(void) {}
uint8_t UIMMI_GetControlHeadLevel(void) { return 0; }
uint8_t UIMMI_GetControlHeadMinimum(void) { return 0; }
uint8_t UIMMI_GetControlHeadStepValue(void) { return 0; }
void UIMMI_OnPanelQuery(const OS_Message*) {}
void UIMMI_PostPanelValue(uint8_t, uint8_t, uint32_t, uint8_t) {}
void UIMMI_CtrlHeadResetForTest(void) {}

}  // extern "C"
