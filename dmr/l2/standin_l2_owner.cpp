// Stand-in until layer 2 reports changes of the channel owner (see the
// header).
#include "dmr/l2/standin_l2_owner.h"

namespace {
DMR_L2OwnerListener* g_listener = nullptr;
}  // namespace

extern "C" {
void DMR_L2SetOwnerListener(DMR_L2OwnerListener* listener) { g_listener = listener; }
void DMR_L2ClearOwnerListener(void) { g_listener = nullptr; }
void DMR_L2NotifyOwner(uint32_t event, uint8_t ownerSlot, uint32_t ownerAddress, uint32_t value) {
    if (g_listener != nullptr) g_listener(event, ownerSlot, ownerAddress, value);
}
bool DMR_L2OwnerListenerSetForTest(void) { return g_listener != nullptr; }
void DMR_L2OwnerForgetForTest(void) { g_listener = nullptr; }
}
