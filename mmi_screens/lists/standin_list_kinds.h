// Stand-in until the trunked list
// actions exist: the list kinds whose classes come later open a least
// provider (an empty list, recorded with kind, value and argument), their
// filters pass every item (attaching is recorded), their select and item
// actions are recorded and answer 1, and the request dispatcher's rows for
// those services record the message. "PERS task".
#pragma once

#include <cstdint>

#include "mmi_screens/lists/uilist_provider.h"

struct OS_Message;

extern "C" {
// The least provider of a kind ("UILIST_OpenLeastProvider", kind, value).
ListProvider* UILIST_OpenLeastProvider(uint32_t kind, uint16_t value, uint32_t argument, uint8_t wrap);
extern const UILIST_ProviderOps UILIST_LeastProviderOps;
// A filter the kind's later class evaluates ("UILIST_AttachLeastFilter", kind, n).
void UILIST_AttachLeastFilter(uint32_t kind, uint32_t n);
bool UILIST_LeastFilterPasses(void* provider);
// A kind's select (operation 0) or item operation (1) on the item reached
// ("UILIST_RunLeastAction", kind, operation); answers the result value 1.
uint32_t UILIST_RunLeastAction(uint32_t kind, uint32_t operation, const OS_Message* msg);
// Dispatcher rows of services still to come (recorded by name).
void UILIST_HandleCallProcRequest(const OS_Message* msg);    // 0x1C8F
void UILIST_HandleKeypadRequest(const OS_Message* msg);      // 0x1CCA, 0x1CC5
}
