// Display modes and the MMI status record (least bodies until built).
#include "mmi/display/uimmi_display_modes.h"

namespace { UIMMI_StatusRecord g_record{}; }

extern "C" {
void UIMMI_EncodeLastCallSummary(const UIMMI_LastCallSummary*, uint8_t*) {}
void UIMMI_DecodeLastCallSummary(const uint8_t*, UIMMI_LastCallSummary*) {}
void UIMMI_DecodeAddressBlock(const uint8_t*, UIMMI_AddressBlock*) {}
void UIMMI_EncodeAddressBlock(const UIMMI_AddressBlock*, uint8_t*) {}
void UIMMI_InstallDisplayModeOps(void) {}
void UIMMI_SetDisplayModeOps(const UIMMI_DisplayModeOps*) {}
const UIMMI_DisplayModeOps* UIMMI_GetDisplayModeOps(void) { return nullptr; }
void UIMMI_RunDisplayModeDispatch(UISCR_MainRecord*, Pw_Window*) {}
uint32_t UIMMI_ShowAlertTimerMode(UISCR_MainRecord*, Pw_Window*) { return 0; }
void UIMMI_ShowStatusInfoMode(UISCR_MainRecord*) {}
void UIMMI_ShowLastCallParty(UISCR_MainRecord*) {}
void UIMMI_ShowLastCallSummary(UISCR_MainRecord*, uint32_t) {}
void UIMMI_OnStatusInfo(const OS_Message*, UISCR_MainRecord*, Pw_Window*) {}
uint32_t UIMMI_EndDisplayMode(const OS_Message*, UISCR_MainRecord*, Pw_Window*) { return 0; }
void UIMMI_SetMode19Flag(void) {}
void UIMMI_ClearMode19Flag(void) {}
void UIMMI_ClearLastCallFlag(void) {}
uint32_t UIMMI_IsLastCallPending(void) { return 0; }
void UIMMI_SetHoldDisplay(uint32_t, UISCR_MainRecord*, Pw_Window*) {}
void UIMMI_ReleaseHoldDisplay(UISCR_MainRecord*, Pw_Window*) {}
void UIMMI_ClearCallDisplay(uint32_t) {}
void UIMMI_RefreshIdleData(uint32_t) {}
void UIMMI_OnMode20Event(void) {}
void UIMMI_StoreCallForParty(const OS_Message*) {}
uint32_t UIMMI_StoreLastCallSummary(const OS_Message*) { return 0; }
void UIMMI_ReapplyLastCallSummary(void) {}
void UIMMI_SetSummaryStoredFlag(uint32_t) {}
void UIMMI_DialText(const char*, uint32_t) {}
void UIMMI_ClearDialText(void) {}
const char* UIMMI_GetLastDialText(void) { return nullptr; }
void UIMMI_PostCallBack(void) {}
void UIMMI_CallBackLastCall(void) {}
void UIMMI_OnIdleSendKey(uint32_t) {}
void UIMMI_DialStoredNumber(void) {}
void UIMMI_DialEmptyEntry(void) {}
OS_Message* UIMMI_AllocPersRequest(uint32_t) { return nullptr; }
uint32_t UIMMI_SelectStatusPrompt(void) { return 0; }
void UIMMI_ShowConventionalPrompt(Pw_Window*) {}
void UIMMI_ShowCallPrompt(UISCR_MainRecord*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void UIMMI_ShowCallStateIndication(uint32_t, uint32_t) {}
void UIMMI_OnCallStateEventA(const OS_Message*, UISCR_MainRecord*, Pw_Window*) {}
void UIMMI_OnCallStateEventB(const OS_Message*, UISCR_MainRecord*, Pw_Window*) {}
void UIMMI_OnCallStateKind2(UISCR_MainRecord*, Pw_Window*) {}
void UIMMI_OnCallEnded(const OS_Message*, UISCR_MainRecord*, Pw_Window*) {}
void UIMMI_SetIdleSoftKeys(UISCR_MainRecord*) {}
void UIMMI_SetIdleArrows(UISCR_MainRecord*) {}
void UIMMI_BeginCallStatePicture(UISCR_MainRecord*) {}
void UIMMI_ShowCallStateDetails(uint8_t, UISCR_MainRecord*, Pw_Window*) {}
void UIMMI_ShowStatusPromptPicture(UISCR_MainRecord*) {}
void UIMMI_ShowCallPrompt18(UISCR_MainRecord*) {}
void UIMMI_ShowCallPromptText(UISCR_MainRecord*, uint32_t) {}
void UIMMI_ShowIdleCallPrompt(UISCR_MainRecord*, Pw_Window*) {}
void UIMMI_ShowElapsedTime(UISCR_MainRecord*, uint32_t) {}
void UIMMI_ShowDetail16(uint32_t) {}
void UIMMI_DisplayModesResetForTest(void) {}
UIMMI_StatusRecord* UIMMI_GetStatusRecord(void) { return &g_record; }
uint32_t UIMMI_SetStatusOverride(uint32_t, uint32_t, uint32_t) { return 0; }
uint32_t UIMMI_IsOverrideActive(void) { return 0; }
uint32_t UIMMI_GetOverrideValue(void) { return 0; }
void UIMMI_StoreStatusInfo(const uint8_t*) {}
uint32_t UIMMI_StatusInfoWord(void) { return 0; }
uint32_t UIMMI_StatusInfoBit0(void) { return 0; }
uint32_t UIMMI_StatusInfoBits1to3(void) { return 0; }
uint32_t UIMMI_GetDisplayModeCode(void) { return 0; }
void UIMMI_SetDisplayModeCode(uint32_t) {}
void UIMMI_SetMode12Flag(uint32_t) {}
uint32_t UIMMI_IsMode12FlagSet(void) { return 0; }
uint32_t UIMMI_IsHoldDisplaySet(void) { return 0; }
uint32_t UIMMI_IsIdleNoticeShown(void) { return 0; }
void UIMMI_StatusRecordResetForTest(void) {}
}
