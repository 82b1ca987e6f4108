// Placeholder: being built.
#include "dmr/packet_data/dmr_bearer.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
uint8_t DMR_BearerOpen(uint8_t slot, const LINK_ClientCallbacks* callbacks, uint32_t argument) { return 0; }
void DMR_BearerClose(void) {}
void DMR_BearerUp(void) {}
void DMR_BearerDown(void) {}
void DMR_BearerSetDefault(void) {}
void DMR_BearerLinkOutput(IPIF_Datagram* datagram) {}
void DMR_BearerPostForgetClient(void) {}
uint32_t DMR_BearerGetState(void) { return 0; }
uint8_t DMR_BearerClientSlot(void) { return 0; }
uint32_t DMR_BearerHeldCount(void) { return 0; }
bool DMR_BearerHasCurrent(void) { return false; }
uint16_t DMR_BearerInterface(void) { return 0; }
void DMR_BearerResetForTest(void) {}
const DMR_BearerConfig* DMR_BearerGetConfig(void) { return nullptr; }
const LINK_Ops DMR_BearerOps{};
}
