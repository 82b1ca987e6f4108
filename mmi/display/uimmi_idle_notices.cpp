// Radio status mirror, idle notices and position events (first form: every
// operation answers neutrally).
#include "mmi/display/uimmi_idle_notices.h"

#include "mmi/uimmi_indications.h"
#include "mmi_screens/screens/standin_menu_links.h"
#include "system/syserr.h"

extern "C" {

void UIMMI_StoreRadioStatus(const OS_Message*, Pw_Window*) {}
uint32_t UIMMI_ShowStatusNameNotice(Pw_Window*, uint32_t, uint32_t) { return 0; }
void UIMMI_SetStatusNameOverride(Pw_Window*, char, uint16_t, const char*, uint16_t, const char*) {}
const char* UIMMI_GetShortStatusName(void) { return ""; }
const char* UIMMI_GetLongStatusName(void) { return ""; }
void UIMMI_ShowLongNamePrompt(void) {}
void UIMMI_ShowShortLongNames(void) {}
void UIMMI_ShowLongShortNames(void) {}
void UIMMI_ShowShortNamePrompt(void) {}
void UIMMI_ShowStatusKindText(void) {}
uint32_t UIMMI_RequestStatusAddress(void) { return 0; }
uint32_t UIMMI_RequestStatusAction(void) { return 0; }
void UIMMI_SendOverrideRequest(void) {}
void UIMMI_SendUserRequest8(void) {}
void UIMMI_RequestUserRequest8(void) {}
uint32_t UIMMI_OnUserRequest8Key(void) { return 0; }
void UIMMI_ShowRecheckNotice(void) {}
void UIMMI_SetFirstPairArrows(UISCR_MainRecord*) {}
void UIMMI_SetSecondPairArrows(UISCR_MainRecord*) {}
void UIMMI_ClearFirstPairEnable(void) {}
void UIMMI_ClearSecondPairEnable(void) {}
uint8_t UIMMI_GetShortNameGate(void) { return 0; }
uint8_t UIMMI_GetStatusByte154(void) { return 0; }
uint32_t UIMMI_GetStatusWord108(void) { return 0; }
uint8_t UIMMI_GetStatusIndicator(void) { return 0; }
bool UIMMI_HasStatusTextB(void) { return false; }
uint8_t UIMMI_GetStatusByte144(void) { return 0; }
uint16_t UIMMI_GetStatusAddressA(void) { return 0; }
uint16_t UIMMI_GetStatusAddressB(void) { return 0; }
uint8_t UIMMI_GetStatusByte150(void) { return 0; }
uint32_t UIMMI_GetStatusKind(void) { return 0; }
void UIMMI_RefreshIdleNotice(UISCR_MainRecord*, Pw_Window*) {}
void UIMMI_OnIdleNoticeMessage(const OS_Message*, UISCR_MainRecord*, Pw_Window*) {}
void UIMMI_OnIdleNoticeTick(void) {}
void UIMMI_OnChannelActivity(const OS_Message*, UISCR_MainRecord*, Pw_Window*) {}
void UIMMI_OnCallProgress(UISCR_MainRecord*, Pw_Window*, const OS_Message*, uint32_t) {}
void UIMMI_EndCallProgressNotice(UISCR_MainRecord*, Pw_Window*) {}
void UIMMI_ClearIdleNotice(void) {}
bool UIMMI_IsDbOption26413Set(void) { return false; }
bool UIMMI_IsDbOption26414Set(void) { return false; }
void UIMMI_ActivateMenuItem(Pw_Window*) {}
void UIMMI_RefuseOption(void) {}

// Option kind 20 asks the radio view for option 5 (on unless the choice is 2);
// any other kind is refused.
void UIMMI_ApplyOptionKind20(uint32_t kind, uint32_t choice) {
    if (kind != 20) {
        UIMMI_IndicationOn(6);
        SYSERR_Report(207, SYSERR_CALLER(), kind, choice);
        return;
    }
    UIMMI_RequestPersOption(5, choice != 2 ? 1 : 0, 0);
}
void UIMMI_OnSettingResult(const OS_Message*) {}
void UIMMI_OnPositionEvent(const OS_Message*) {}
Pw_Window* UIMMI_OpenSlotPopup(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, UIMMI_SlotPopupCallback) { return nullptr; }
void UIMMI_RefreshSlotPopupParent(void) {}
uint32_t UIMMI_OnSlotPopupKey(Pw_Window*, uint32_t, uint8_t*) { return 0; }
uint32_t UIMMI_NoAction(Pw_Window*, uint32_t, uint8_t*) { return 0; }
void UIMMI_SetSlotPopupHook(UIMMI_SlotPopupHook) {}
void UIMMI_ClearSlotPopupHook(void) {}
uint32_t UIMMI_OpenPositionMenu(void) { return 0; }
void UIMMI_OnPositionMenuOpen(Pw_Window*) {}
uint32_t UIMMI_OnPositionMenuItem(uint32_t) { return 0; }
uint32_t UIMMI_FormatPositionText(uint32_t, const char*, uint32_t, uint32_t, char*, uint32_t) { return 0; }
void UIMMI_ShowRecordNotice(uint32_t) {}
uint32_t UIMMI_CheckRowAllowed(uint32_t) { return 0; }
void UIMMI_MarkRecentAction(void) {}
void UIMMI_ClearRecentAction(void) {}
uint32_t UIMMI_IsRecentAction(void) { return 0; }
void UIMMI_IdleNoticesResetForTest(void) {}

}  // extern "C"
