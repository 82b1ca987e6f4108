// Least forms, kept on purpose: the operations of the application and of
// the active protocol that the trunked call events call by request type
// (the service wait's notices and follow-up, the protocol's operations and
// the starters by type, the current call's caller display, the ident and
// range checks of type-6 requests). Nothing gives them an effect beyond
// their names; each is recorded in the stand-ins' call log and answers what
// a test has set.
#pragma once

#include <cstdint>

struct TRKAPP_CallRequest;
struct TRKAPP_CallerDisplay;

extern "C" {
// The service wait's notice to the application (a, b, c).
void TRKAPP_NotifyServiceWait(uint32_t a, uint32_t b, uint32_t c);
// The protocol's follow-up operation of the service wait.
void TRKAPP_RunWaitFollowUp(void);
// Whether the active protocol has the operation of a request type (4, 5, 6).
bool TRKAPP_HasProtocolOperation(uint32_t type);
// Runs the protocol's operation of type 4 or 5 with the working request.
void TRKAPP_RunProtocolOperation(uint32_t type, TRKAPP_CallRequest* request);
// Starts a request through the starter of its type (recorded: type).
uint32_t TRKAPP_StartRequestOfType(uint32_t type, TRKAPP_CallRequest* request);
// The data-terminal side hears of a call restart.
void TRKAPP_NotifyTerminalRestart(void);
// The current call's caller display: filled into a record, and its own one.
void TRKAPP_FillCallerDisplayFromCall(TRKAPP_CallerDisplay* out);
const TRKAPP_CallerDisplay* TRKAPP_GetCallCallerDisplay(void);
// Whether the application accepts a 12-bit ident of a type-6 request.
bool TRKAPP_IsIdentAccepted(uint16_t ident);
// The list value the application keeps for list kinds 0 and 1.
uint16_t TRKAPP_GetListValue(void);
// Whether an address lies in the network's configured ident range.
bool TRKAPP_IsInIdentRange(uint32_t format, uint32_t value);

// Tests: the answers (all false / 0 at the reset) and the reset.
void TRKAPP_SetProtocolOperationForTest(uint32_t type, bool present);
void TRKAPP_SetIdentAcceptedForTest(bool accepted);
void TRKAPP_SetInIdentRangeForTest(bool inside);
void TRKAPP_CallOpsResetForTest(void);
}
