// The list kinds served by the provider classes over the programmed
// records: the provider a kind opens, the filters it pushes, the action of
// selecting (0x1C56) or operating on (0x1C57) its current item, and the
// requests those actions post to the "PERS task". Kinds without a class
// here go on to the least forms of the later services. "PERS task".
#pragma once

#include <cstdint>

#include "mmi_screens/lists/uilist_context.h"

struct OS_Message;

extern "C" {
// The kind's provider, or null when the open is refused (a refused
// inquiry); kinds of later services open their least provider.
ListProvider* UILIST_OpenKindProvider(uint32_t kind, uint16_t value, uint32_t argument, uint8_t wrap);
// Pushes the kind's filters; false when the kind has none of its own here.
bool UILIST_PushClassFilters(const UILIST_ListHandle* handle, ListProvider* provider);
// Select (operation 0) or item operation (1) on the item the context stands
// on; answers the result value of 0x1C58.
uint32_t UILIST_RunKindAction(uint32_t kind, uint32_t operation, const OS_Message* msg);

// A zeroed heap request of the length: bytes 8, 9 the node pair given, 10,
// 11 the local node and sub-address.
uint8_t* UILIST_NewRequest(uint16_t number, uint32_t length, uint8_t node, uint8_t sub);
// Posts the request to the "PERS task".
void UILIST_PostRequest(uint8_t* request);
}
