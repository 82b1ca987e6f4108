// Stand-in until the transmitter access requests, the transmit activity
// records and the transceiver listener land: nothing is keyed.
#include "callproc/transmit/standin_wt-i28.h"

namespace {
uint8_t g_next_slot = 0;
}

extern "C" {
const CP_TxCompletionOps CP_TxPersOps = {1};

uint8_t CP_TxAllocSlot(uint8_t /*tag*/, const CP_TxCompletionOps* /*ops*/) {
    const uint8_t slot = g_next_slot;
    g_next_slot = static_cast<uint8_t>((g_next_slot + 1) % 10);
    return slot;
}
void CP_TxRequest(const CP_TxRequestRecord*, void (*)(uint8_t), uint8_t) {}
void CP_TxRejectRequest(uint8_t, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, uint32_t) {}
void CP_TxActivityEvent(uint32_t, uint32_t) {}
void CP_NotifySignallingOwner(void) {}
}
