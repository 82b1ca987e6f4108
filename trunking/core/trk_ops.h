// The protocol-operations table: the trunking core reaches the active
// trunking protocol (MPT1327 or DMR Tier III) only through the table of
// operations each protocol supplies, looked up by protocol id.
#pragma once

#include <cstdint>

extern "C" {
// The active protocol: 1 MPT1327, 2 DMR Tier III; 0 with a report when the
// stored byte is neither.
void TRK_SetServiceKind(uint8_t protocol);
uint8_t TRK_GetActiveProtocol(void);
}
