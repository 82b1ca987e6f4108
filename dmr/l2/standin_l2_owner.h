// Stand-in until layer 2 reports changes of the channel owner: the one
// channel-owner listener's registration, and the notice that calls it.
// Nothing in layer 2 raises the notice yet; tests and the simulated air
// call DMR_L2NotifyOwner.
#pragma once

#include <cstdint>

// Owner events.
inline constexpr uint32_t DMR_L2_OWNER_SEIZED = 0;
inline constexpr uint32_t DMR_L2_OWNER_RELEASED = 1;
// The owner slot naming no owner.
inline constexpr uint8_t DMR_L2_OWNER_NONE = 255;

// (event, owner slot, owner address, further value).
typedef void DMR_L2OwnerListener(uint32_t event, uint8_t ownerSlot, uint32_t ownerAddress, uint32_t value);

extern "C" {
// Installs the one listener (replacing any other); Clear removes it.
void DMR_L2SetOwnerListener(DMR_L2OwnerListener* listener);
void DMR_L2ClearOwnerListener(void);
// "CP task": tells the installed listener (nothing without one).
void DMR_L2NotifyOwner(uint32_t event, uint8_t ownerSlot, uint32_t ownerAddress, uint32_t value);
// Tests: whether a listener is installed; forget it.
bool DMR_L2OwnerListenerSetForTest(void);
void DMR_L2OwnerForgetForTest(void);
}
