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
// A call request of type 0 to the address, started at once.
void TRKAPP_StartPlainCall(TRK_PackedAddress address);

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
}
