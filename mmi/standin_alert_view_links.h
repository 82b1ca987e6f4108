// Stand-in until the radio view model and the message composition give the call alerts and the trunked main display their engine steps: the current record's indication mask, its entry condition, the alert status and priority conditions, the details permission, the notice display flag, the status line step, the status text composition, the new-alert step and alert call view, the display-hold mode, UI options 13 and 14, the display option, the direct-dial mode, the dial and record conditions, the entry lock, the cancel request, the engine's view value,, the engine's party name and number, its level and the theme's gauge measures.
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
void UIMMI_SetNoticeDisplayFlag(uint32_t on);
void UIMMI_StatusLineStep(void);
void UIMMI_ComposeAlertText(uint16_t value, uint32_t status_word, const char* text);
void UIMMI_ComposeAlertMessage(uint32_t a, uint32_t b);
// The engine's step for a new alert and its alert call view (kind, the
// 88-byte party block, record id, channel).
void UIMMI_AlertStep(void);
void UIMMI_ShowAlertCallView(uint32_t kind, const uint8_t* party, uint32_t record_id, uint16_t channel);
// ---- the trunked main display
uint32_t UIMMI_GetDisplayHoldMode(void);
void UIMMI_SetDisplayHoldMode(uint32_t mode);
uint32_t UIMMI_IsUiOptionSet(uint32_t option);
uint32_t UIMMI_GetEngineDisplayOption(void);
uint32_t UIMMI_IsDirectDialMode(void);
uint32_t UIMMI_DialConditionHolds(void);
uint32_t UIMMI_IsEntryLocked(void);
uint32_t UIMMI_RecordConditionHolds(void);
uint32_t UIMMI_GetEngineViewValue(void);
void UIMMI_SendCancelRequest(void);
// The engine's party name (empty: none) and number.
void UIMMI_GetEnginePartyName(char* buffer, uint32_t size);
uint32_t UIMMI_GetEnginePartyNumber(void);
// The engine's level in per mille (-1: not valid) and the theme's gauge
// width and margin (6 and 2 unless a test sets them).
int32_t UIMMI_GetEngineLevel(void);
int32_t UIMMI_GetThemeGaugeWidth(void);
int32_t UIMMI_GetThemeGaugeMargin(void);

// Tests: the answer of a name.
void STANDIN_AlertViewSet(const char* name, uint32_t value);
void STANDIN_AlertViewReset(void);
}
