// Stand-in until the radio view model keeps the idle screen's view conditions: the MMI's 3000 ms timer and its alert block, the entry-class and record notice refreshes, the dial-key acceptance, the call block of the send key, the displayed record's call permission word, the end-of-call query and the 0x1C2A operation.
// Each call is recorded in the stand-in call log; the answers are neutral
// (calls allowed on all three qualifiers, nothing blocked) unless a test
// sets them. "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "mmi/uimmi_record_texts.h"
#include "mmi/uimmi_view_steps.h"
#include "mmi_screens/uiscr_call_allowed.h"

struct OS_Message;

extern "C" {
void UIMMI_StartMmiTimer3000(void);
uint8_t UIMMI_IsAlertTimerBlocked(void);
void UIMMI_RefreshEntryClassIndication(void);
void UIMMI_RefreshRecordNoticeState(void);
uint8_t UIMMI_ViewAcceptsDialKey(void);
uint8_t UIMMI_IsCallBlockedByView(void);
uint32_t UIMMI_GetCallPermissionWord(void);
uint32_t UIMMI_ViewEndOfCall(void);
// Tests: the answers (permission word, end of call, call block).
void UIMMI_IdleViewLinksSetForTest(uint32_t permission, uint32_t end_of_call, uint8_t blocked);
}
