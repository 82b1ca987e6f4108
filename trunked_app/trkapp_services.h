// The trunked-mode application's services to the dialling code and the
// number display: the ident ranges of the network's numbering, the
// emergency address, the starters that hand a parsed request to the request
// clients, and the small answers the dial grammar asks of the
// configuration and the trunked lists. Each answers from the module that
// keeps the state (configuration access, network cache, requests, lists).
// Runs in the caller's task (the "PERS task").
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"
#include "trunked_app/dial/trkapp_call_request.h"

extern "C" {
// ---- numbering

// The ident ranges of a prefix: every prefix of the network is numbered
// alike, so these are the network's individual, group and broadcast ranges
// (range 1, 2 and 3 of the own range entry of table 0x019D; the individual
// and group ranges fall back to the network's fleet fields outside the
// ident plan). False, with 0 and 0, when the range is not configured.
bool TRKAPP_GetIndividualRange(uint16_t prefix, uint16_t* first, uint16_t* last);
bool TRKAPP_GetGroupRange(uint16_t prefix, uint16_t* first, uint16_t* last);
bool TRKAPP_GetBroadcastRange(uint16_t prefix, uint16_t* first, uint16_t* last);
// The own individual and group ranges.
uint16_t TRKAPP_GetOwnIndividualFirst(void);
uint16_t TRKAPP_GetOwnIndividualLast(void);
uint16_t TRKAPP_GetOwnGroupFirst(void);
uint16_t TRKAPP_GetOwnGroupLast(void);
// The network's configured emergency target packed in format 2.
TRK_PackedAddress TRKAPP_GetEmergencyAddress(void);

// ---- starters of parsed requests (outcome: 11 accepted, or the request
// client's refusal)
// An individual or group call: the dialled-call client.
uint32_t TRKAPP_StartCall(TRKAPP_CallRequest* request, uint32_t flag);
// A call for the data terminal (flag 0x8000): the dialled-call client,
// whose result goes back to the terminal.
uint32_t TRKAPP_StartTerminalCall(TRKAPP_CallRequest* request);
// A text message to the address, answered to the dial's requester (word 1
// the node, word 2 the sub-address); the dialled text goes with it.
uint32_t TRKAPP_SendTextMessage(const char* text, uint16_t length, const TRK_PackedAddress* address, uint16_t flags,
                                uint16_t value_a, uint16_t value_b, uint16_t value_c, const char* dialled,
                                uint32_t word1, uint32_t word2);
// A call request of type 0 to the address, started at once; answers 1 when
// it went to the protocol provider.
uint32_t TRKAPP_StartPlainCall(TRK_PackedAddress address);
// An emergency call (request flag 0x2000): the priority voice-call client
// (request id 32); the argument (1 on the data-terminal path) is carried.
uint32_t TRKAPP_StartEmergencyCall(TRKAPP_CallRequest* request, uint32_t arg);
// A status message: the status client; a non-zero argument asks for
// pre-emption (request id 33).
uint32_t TRKAPP_SendStatusMessage(TRKAPP_CallRequest* request, uint32_t arg);
// A call with the include byte for the data terminal: the dialled-call
// client, like every other call of the terminal.
uint32_t TRKAPP_StartTerminalInclude(TRKAPP_CallRequest* request);
// A list-selection request (type 6). No request client or provider
// operation carries it: answered 2 (not possible now), nothing is sent.
uint32_t TRKAPP_StartListSelection(TRKAPP_CallRequest* request);

// ---- answers of the dial grammar
// Request flags as the dialled-address check gives them: field 0x0E the
// call-option value x 2 (8 for an emergency), 0x10 broadcast, 0x20 group.
uint16_t TRKAPP_ConvertFlags(uint16_t flags);
// The dial list entry (table 0x017F, current list group) whose text equals
// text (at most 31 characters): its row.
bool TRKAPP_FindDialEntry(const char* text, uint16_t* index);
// The "*13*" condition form is allowed (network field 0x01A807).
uint8_t TRKAPP_IsConditionFormAllowed(void);
// The trunked list's call state mask.
uint8_t TRKAPP_GetListStateMask(void);
// The stored dial string of trunked dial list entry n (the entry whose
// number is n in the current selection's dial list): its length, 0 when
// there is none; the handle reads it.
uint8_t TRKAPP_GetDialListEntryLength(uint32_t n, uint32_t* handle);
bool TRKAPP_ReadDialListEntry(uint32_t handle, char* buf, uint32_t size);
// The longest text of a "*2*" message in characters: the bound provider's
// text size under the system's text coding.
uint16_t TRKAPP_GetMaxTextLength(void);
// Status checks of the status forms: listed = the current selection's status
// list (table 0x017E) has the number; barred = that entry is switched off;
// reserved = the bound provider reserves the number.
bool TRKAPP_IsStatusListed(uint8_t status);
bool TRKAPP_IsStatusBarred(uint8_t status);
bool TRKAPP_IsStatusReserved(const uint8_t* status);
// The "*50*" selector lies in one of the current selection's service ranges
// (table 0x0164).
bool TRKAPP_IsSelectorKnown(uint16_t value);
// The DMR service setting may be changed: the bound provider's restriction
// bit 1 is clear.
bool TRKAPP_IsServiceSettingAvailable(void);
// The condition of the "46" codes. Nothing in the configuration or the
// provider's record states one beyond the service-setting check that their
// local functions make themselves: the least form answers true.
bool TRKAPP_IsLocalFunctionAllowed(void);
// Non-zero when the configuration blocks function 29 (the system switch by
// number). No configuration field is named for it: the least form answers 0.
uint8_t TRKAPP_IsFunction29Blocked(void);

// ---- display functions of the dial forms and the trunked lists (least
// forms: the trunked display redraws from the call and list state, so
// nothing more is drawn here; the last one asked for is kept for tests)
inline constexpr uint32_t TRKAPP_SHOWN_DIAL_FAILURE = 1;
inline constexpr uint32_t TRKAPP_SHOWN_PLAN_STATE = 2;
inline constexpr uint32_t TRKAPP_SHOWN_IDLE = 3;
// The dial-failure indication.
void TRKAPP_ShowDialFailure(void);
// The plan-state function of the "*#" code; the plan-state display of the
// trunked list states 1..4 is the same function.
void TRKAPP_ShowPlanStateFunction(uint32_t arg);
void TRKAPP_ShowPlanStateDisplay(uint32_t value);
// The idle display function.
void TRKAPP_ShowIdleDisplay(void);
// How many display functions ran since the reset; the last one
// (TRKAPP_SHOWN_*).
uint32_t TRKAPP_DisplaysShownForTest(uint32_t* last);
void TRKAPP_ServicesResetForTest(void);
}
