// The main display's text areas (first form: every operation answers neutrally).
#include "mmi_screens/screens/uiscr_text_area.h"

extern "C" {

UISCR_TextArea* UISCR_GetPromptArea(void) { return nullptr; }
UISCR_TextArea* UISCR_GetDetailArea(void) { return nullptr; }
uint32_t UISCR_SetAreaText(const char*, UISCR_TextArea*, uint32_t) { return 0; }
void UISCR_ShowPromptString(const char*) {}
void UISCR_ShowPromptStringLarge(const char*) {}
void UISCR_ShowDetailString(const char*) {}
void UISCR_ClearArea(UISCR_TextArea*) {}
void UISCR_ClearPromptArea(void) {}
void UISCR_ClearDetailArea(void) {}
void UISCR_ShowPromptText(uint32_t) {}
void UISCR_ShowDetailText(uint32_t) {}
uint32_t UISCR_ShowAlertPrompt(void) { return 0; }
void UISCR_MergeIntoPromptArea(void) {}
void UISCR_MergeIntoDetailArea(void) {}
void UISCR_SetLineIndication(UISCR_TextArea*, uint32_t, uint32_t) {}
void UISCR_SetResumeText(const char*) {}
void UISCR_PrefixRecordName(uint32_t, char*, uint32_t) {}
void UISCR_ShowRecordIdentity(uint32_t, UISCR_TextArea*, uint32_t*) {}
void UISCR_ShowRecordStatusText(Pw_Window*) {}
void UISCR_SetTextAreaState(uint32_t) {}
void UISCR_ResetTextAreaState(void) {}
bool UISCR_IsTextAreaStateIdle(void) { return false; }
bool UISCR_IsTextAreaState3(void) { return false; }
void UISCR_SetTextAreaFlag(uint32_t) {}
uint32_t UISCR_GetTextAreaState(void) { return 0; }
uint32_t UISCR_GetTextAreaFlag(void) { return 0; }
uint32_t UISCR_AdvanceArea(UISCR_TextArea*, uint32_t) { return 0; }
void UISCR_RestartRotation(void) {}
void UISCR_StartRotationTimer(void) {}
void UISCR_RotationTick(void) {}
bool UISCR_IsRotationTimerRunning(void) { return false; }
void UISCR_BuildTextAreaPicture(UISCR_TextAreaPicture*, Pw_Window*, UISCR_TextArea*, UISCR_TextArea*, uint32_t, uint32_t, const char*) {}
void UISCR_SetLineIndicationActive(uint32_t) {}
void UISCR_SuppressLineIndication(uint32_t) {}
void UISCR_RestartLineIndicationDelay(void) {}
void UISCR_StopLineIndication(void) {}
void UISCR_LineIndicationPoll(void) {}
void UISCR_LineIndicationOff(void) {}
void UISCR_SetLeftLabelPlain(Pw_Window*, uint32_t) {}
void UISCR_SetRightLabelPlain(Pw_Window*, uint32_t) {}
void UISCR_TextAreaResetForTest(void) {}

}  // extern "C"
