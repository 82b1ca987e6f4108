// First forms: every call answers neutral.
#include "mmi_screens/screens/uiscr_main_lines.h"

extern "C" {

void UISCR_RefreshMainDisplayLines(UISCR_MainRecord*, uint32_t) {}
void UISCR_RefreshMainDisplay(Pw_Window*, uint32_t) {}
uint32_t UISCR_GetMainDisplayLayout(void) { return 0; }
void UISCR_SetMainDisplayLayout(uint32_t) {}
void UISCR_SetIdleArrowsByLayout(UISCR_MainRecord*) {}
void UISCR_ShowStandardPicture(UISCR_MainRecord*) {}
void UISCR_ShowSecondCallPicture(UISCR_MainRecord*, UISCR_TextArea*, UISCR_TextArea*) {}
void UISCR_InitNotices(void) {}
void UISCR_FillNamedEntries(void) {}
void UISCR_SetNoticeFlags(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint32_t, uint8_t) {}
void UISCR_ClearNotice(uint32_t) {}
uint8_t UISCR_IsAnyNoticeSet(void) { return 0; }
uint8_t UISCR_IsNoticeSet(uint32_t) { return 0; }
const char* UISCR_GetNoticeText(uint32_t) { return ""; }
void UISCR_SetNotice0(void) {}
void UISCR_SetNotice2(void) {}
void UISCR_ClearNotice0(void) {}
void UISCR_ClearNotice2(void) {}
void UISCR_ClearNotices5And6(void) {}
uint8_t UISCR_GetIdentityByte(void) { return 0; }
void UISCR_SetStatusNames(uint8_t, uint8_t, const char*, const char*) {}
void UISCR_ClearStatusFlag(void) {}
void UISCR_AddFlagText(uint32_t) {}
void UISCR_AddAreaText(uint32_t, uint32_t) {}
void UISCR_OnNoticeSource(UISCR_MainRecord*, const OS_Message*) {}
void UISCR_RefreshLinesUnlessStarting(UISCR_MainRecord*) {}
void UISCR_OnStatusNameA(UISCR_MainRecord*, const OS_Message*) {}
void UISCR_OnStatusNameB(UISCR_MainRecord*, const OS_Message*) {}
void UISCR_OnStatusNameClear(UISCR_MainRecord*, const OS_Message*) {}
void UISCR_SetVariant1AndRefresh(UISCR_MainRecord*) {}
void UISCR_OnAlertKind(UISCR_MainRecord*, uint32_t) {}
void UISCR_OnSelectionResult(UISCR_MainRecord*, const OS_Message*) {}
void UISCR_OnIdentityRecord(UISCR_MainRecord*, const OS_Message*) {}
void UISCR_SetSecondLayout(UISCR_MainRecord*, uint32_t) {}
uint32_t UISCR_GetSecondLayout(void) { return 0; }
void UISCR_OnCallTextRecord(UISCR_MainRecord*, const OS_Message*) {}
void UISCR_OnChannelEvent(const OS_Message*) {}
void UISCR_ShowChannelNotice869(uint32_t) {}
void UISCR_EndSecondCall(uint32_t) {}
void UISCR_MaybeEndSecondCall(void) {}
void UISCR_AnswerSecondCall(void) {}
void UISCR_AnswerSecondCallIfShown(void) {}
void UISCR_SetSecondCallIndication(uint32_t) {}
void UISCR_OnMode7Call(void) {}
void UISCR_ClearMode7Flag(void) {}
uint8_t UISCR_IsKeptCallOffered(void) { return 0; }
uint8_t UISCR_IsCallTextShown(void) { return 0; }
void UISCR_SetCounterState(uint32_t) {}
uint32_t UISCR_GetCounterState(void) { return 0; }
void UISCR_MainLinesResetForTest(void) {}

}  // extern "C"
