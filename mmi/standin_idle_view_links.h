// Stand-in until the radio view model keeps the idle screen's view conditions: the MMI's 3000 ms timer and its alert block, the entry-class and record notice refreshes, the dial-key acceptance, the call block of the send key, the displayed record's call permission word, the call states 5 and 6, the end-of-call query, the 0x1C2A operation, the record's per-position flag, the active alert, status-bar item 12 and the applying of a record's call records.
// Each call is recorded in the stand-in call log; the answers are neutral
// (calls allowed on all three qualifiers, nothing blocked) unless a test
// sets them. "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
void UIMMI_StartMmiTimer3000(void);
uint8_t UIMMI_IsAlertTimerBlocked(void);
void UIMMI_RefreshEntryClassIndication(void);
void UIMMI_RefreshRecordNoticeState(void);
uint8_t UIMMI_ViewAcceptsDialKey(void);
uint8_t UIMMI_IsCallBlockedByView(void);
uint32_t UIMMI_GetCallPermissionWord(void);
uint8_t UIMMI_IsCallState5or6(void);
uint32_t UIMMI_ViewEndOfCall(void);
void UIMMI_OnMessage1C2A(const OS_Message* msg);
// The radio view's flags the display modes read too (weak forms: the
// display modes' stand-in may define the same): the record's per-position
// flag, the active alert's text id (and its indication), status-bar item 12
// and the applying of a record's call record and last-call summary.
uint32_t UIMMI_IsRecordPositionFlagSet(uint8_t record);
uint32_t UIMMI_GetActiveAlert(uint32_t* value);
void UIMMI_SetStatusBarItem12(uint32_t on);
void UIMMI_ApplyRecordCall(uint8_t record);
void UIMMI_ApplyRecordLastCall(uint8_t record);
// Tests: the answers (permission word, call state 5 or 6, end of call,
// call block).
void UIMMI_IdleViewLinksSetForTest(uint32_t permission, uint8_t state5or6, uint32_t end_of_call, uint8_t blocked);
}
