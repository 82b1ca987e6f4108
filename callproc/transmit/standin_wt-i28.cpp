// Stand-in until the transmitter access requests, the transmit activity
// records and the transceiver listener land.
#include "callproc/transmit/standin_wt-i28.h"

namespace {
const CP_TxStandinHooks* g_hooks = nullptr;
uint8_t g_next_slot = 0;
}  // namespace

extern "C" {
const CP_TxCompletionOps CP_TxPersOps = {1};

uint8_t CP_TxAllocSlot(uint8_t /*tag*/, const CP_TxCompletionOps* /*ops*/) {
    const uint8_t slot = g_next_slot;
    g_next_slot = static_cast<uint8_t>((g_next_slot + 1) % 10);
    return slot;
}

void CP_TxRequest(const CP_TxRequestRecord* request, void (*callback)(uint8_t), uint8_t argument) {
    if (g_hooks != nullptr && g_hooks->request != nullptr) g_hooks->request(request, callback, argument);
}

void CP_TxRejectRequest(uint8_t slot, uint32_t kind, uint32_t record_type, uint32_t activity_kind, uint8_t key,
                        uint8_t report_tag, uint32_t mask) {
    if (g_hooks != nullptr && g_hooks->reject != nullptr) {
        g_hooks->reject(slot, kind, record_type, activity_kind, key, report_tag, mask);
    }
}

void CP_TxActivityEvent(uint32_t kind, uint32_t now) {
    if (g_hooks != nullptr && g_hooks->activity_event != nullptr) g_hooks->activity_event(kind, now);
}

void CP_NotifySignallingOwner(void) {
    if (g_hooks != nullptr && g_hooks->notify_owner != nullptr) g_hooks->notify_owner();
}

void CP_TxStandinSetHooks(const CP_TxStandinHooks* hooks) {
    g_hooks = hooks;
    g_next_slot = 0;
}
}
