// Stand-in until the radio view model keeps the display modes' flags: the indication-194 flag, the record's per-position flag, the mode-23 and mode-8 requests, the active alert, the record's dial texts, the call-pending flag, status-bar item 12, the applying of a record's call record and summary (radio view).
// Weak recording forms: each call goes to the stand-in call log; the
// answers are 0 (the call permission: allowed) unless a test sets them with
// STANDIN_DisplayModeViewSet. "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "mmi_screens/uiscr_call_allowed.h"

extern "C" {
// ---- radio view (record index 0 or 1)
uint32_t UIMMI_IsIndication194FlagSet(void);
uint32_t UIMMI_IsRecordPositionFlagSet(uint8_t record);
uint32_t UIMMI_IsMode23Requested(void);
uint32_t UIMMI_IsMode8Requested(void);
// Text id of the highest active alert and its value; 0 when none.
uint32_t UIMMI_GetActiveAlert(uint32_t* value);
void UIMMI_ClearActiveAlert(void);
// 1 and the text (up to 114 characters) when the record holds one.
uint32_t UIMMI_GetRecordDialText(uint8_t record, char* buffer);
uint32_t UIMMI_GetRecordAltDialText(uint8_t record, char* buffer);
uint32_t UIMMI_IsCallPending(void);
void UIMMI_SetCallPending(uint32_t flag);
void UIMMI_SetStatusBarItem12(uint32_t on);
void UIMMI_ApplyRecordCall(uint8_t record);
void UIMMI_ApplyRecordLastCall(uint8_t record);
// Deletes the start-up hold timer of the engine.
void UIMMI_DeleteStartupHoldTimer(void);

// Tests: the answer of a name (dial texts: the text "12" when non-zero).
void STANDIN_DisplayModeViewSet(const char* name, uint32_t value);
void STANDIN_DisplayModeViewReset(void);
}
