// Placeholder: being built.
#include "dmr/packet_data/dmr_link.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
uint8_t LINK_Open(uint32_t type, const LINK_ClientCallbacks* callbacks, uint32_t argument) { return 0; }
uint8_t LINK_Close(uint8_t slot) { return 0; }
uint8_t LINK_Up(uint8_t slot) { return 0; }
uint8_t LINK_Down(uint8_t slot) { return 0; }
bool LINK_InUseForTest(uint8_t slot) { return false; }
void LINK_ResetForTest(void) {}
}
