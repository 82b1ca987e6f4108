// Stand-in until the radio view model and the message composition give the call alerts their engine steps: the current record's indication mask, its entry condition, the alert status and priority conditions, the details permission, the alert party view, the notice display flag, the status line step and the status text composition.
// Each call is recorded in the stand-in call log; answers are 0 (no mask
// bit, no condition) unless a test sets them with STANDIN_AlertViewSet.
// "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;

extern "C" {
uint32_t UIMMI_GetCurrentIndicationMask(void);
uint32_t UIMMI_CurrentRecordEntryCondition(void);
uint32_t UIMMI_AlertStatusConditions(void);
uint32_t UIMMI_AlertPriorityFlag(void);
uint32_t UIMMI_AllowsAlertDetails(void);
void UIMMI_ShowAlertPartyView(Pw_Window* menu, uint32_t title);
void UIMMI_SetNoticeDisplayFlag(uint32_t on);
void UIMMI_StatusLineStep(void);
void UIMMI_ComposeAlertText(uint16_t value, uint32_t status_word, const char* text);
void UIMMI_ComposeAlertMessage(uint32_t a, uint32_t b);

// Tests: the answer of a name.
void STANDIN_AlertViewSet(const char* name, uint32_t value);
void STANDIN_AlertViewReset(void);
}
