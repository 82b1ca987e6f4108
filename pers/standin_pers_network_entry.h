// Stand-in until the PERS-hosted network module takes the network entry:
// after each network information record the trunked application hands it
// the entry of key 0x01780A; the call is recorded with the entry.
#pragma once

#include <cstdint>

extern "C" {
void PERS_SetNetworkEntry(uint16_t entry);
}
