// Least forms, kept on purpose: the trunked list layer's steps and the
// PERS-side steps of the trunked application that the event handler calls
// at its start, on service events, mode requests and list messages.
// Nothing gives them an effect beyond their names (the MMI's dial request
// among the list requests goes on to the dialling code, which has one).
// The event handler calls these at its start, on service events, mode
// requests and list messages. Each records its call (STANDIN_Call with its
// name and up to two values); the queries answer what a test set by name
// with TRKAPP_SetStandinAnswerForTest (0 otherwise). "PERS task".
#pragma once

#include <cstdint>

#include "api/nvs_control.h"
#include "trunked_app/trkapp_events.h"

struct OS_Message;

extern "C" {
// ---- the trunked list layer
void TRKAPP_ListOnServiceEvent(uint32_t code);
void TRKAPP_ListOnModeRequest(uint32_t request);
void TRKAPP_ListSetModeRequest8(uint32_t value);
// The address pair of an acknowledgement with value 0.
void TRKAPP_ListTakeAckAddress(const uint8_t* pair);
// Message 0x1436: 0 when the common dispatcher should see it too.
uint32_t TRKAPP_ListHandle1436(OS_Message* msg);
void TRKAPP_ListHandle1437(OS_Message* msg);
// The MMI's list requests 0x280B..0x280E, 0x2825, 0x2826, 0x282A (whole
// message; 0x2826 goes on to the dialling code) and 0x282B (its flag).
void TRKAPP_ListHandleMmiRequest(OS_Message* msg);
void TRKAPP_ListSetListFlag(uint8_t on);
void TRKAPP_SetListActivation(uint8_t on);
uint8_t TRKAPP_IsListActive(void);
uint8_t TRKAPP_IsListHoldSet(void);
void TRKAPP_ListFinalStartStep(void);
void TRKAPP_ListReadyStep(void);
// The step the binding posts to the "PERS task" after an install.
void TRKAPP_ListDeferredStep(void);
uint8_t TRKAPP_ListHasRequestedSlot(void);
void TRKAPP_ListCallSetupOutcome(uint32_t argument);
// End steps by the call flags: mask 1 (with phase 4) or mask 4.
void TRKAPP_ListEndStep(uint32_t mask, uint8_t phase4);
void TRKAPP_ListTalkBackStep(void);
void TRKAPP_ListStop(void);
// The status-report service: its start, and the revive notice.
void TRKAPP_StartStatusReports(void);
void TRKAPP_TellStatusReportsRevived(void);
// The current call request's extension byte.
uint8_t TRKAPP_GetCurrentRequestExtension(void);

// ---- the PERS side
void PERS_TrunkedStep(uint32_t value);
void PERS_SetTrunkedOps(const TRKAPP_PersOp* ops, uint32_t count);
void PERS_SetTrunkedEndHook(TRKAPP_EndHook* hook);
void PERS_AnnounceAddress(uint16_t address);
uint32_t PERS_QueryRadioAction(uint8_t a, uint8_t b, uint32_t value);
void PERS_StartCpModeStep(uint32_t value);
void PERS_IndicatorStep(uint32_t value);
void PERS_RadioEventStep(uint8_t value);
void PERS_AlertJournalStep(const OS_Message* msg);
// The list selector's query.
uint8_t UILIST_IsSelectorQuerySet(void);

// ---- tests
// The answer of a query of these least forms (by its name); 0 unless set.
void TRKAPP_SetStandinAnswerForTest(const char* name, uint32_t value);
void TRKAPP_StandinAnswersResetForTest(void);
}
