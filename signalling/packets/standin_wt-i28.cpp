// Stand-in until the analog data packet module lands.
#include "signalling/packets/standin_wt-i28.h"

#include "callproc/core/cp_receivers.h"

extern "C" {
// The word is ignored and the state handed back as it came, so a caller's receive state never
// advances here; only the call's name is recorded.
uint32_t SIG_DataPacketRxStep(uint32_t state, uint16_t /*word*/) {
    CP_Receive("SIG_DataPacketRxStep", nullptr);
    return state;
}
void SIG_DataPacketLoadParams(const void*) { CP_Receive("SIG_DataPacketLoadParams", nullptr); }
void SIG_DataPacketStop(void) { CP_Receive("SIG_DataPacketStop", nullptr); }
void SIG_DataPacketSend(const SIG_SendRecord*) { CP_Receive("SIG_DataPacketSend", nullptr); }
}
