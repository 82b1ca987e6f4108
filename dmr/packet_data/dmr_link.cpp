// The link registry (see the header).
#include "dmr/packet_data/dmr_link.h"

#include "dmr/packet_data/dmr_bearer.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

struct Slot {
    uint8_t inUse;
    uint32_t type;
    const LINK_Ops* ops;
};

// Slots are taken and freed with the scheduler locked: any task may call.
Slot g_slots[LINK_SLOTS];

// The slot must be 0 or 1 and in use; its operations otherwise stop.
const LINK_Ops& Checked(uint8_t slot) {
    if (slot >= LINK_SLOTS || g_slots[slot].inUse == 0 || g_slots[slot].ops == nullptr) {
        SYSERR_Fatal(0, slot, SYSERR_HERE());
    }
    return *g_slots[slot].ops;
}

}  // namespace

extern "C" {

uint8_t LINK_Open(uint32_t type, const LINK_ClientCallbacks* callbacks, uint32_t argument) {
    uint8_t slot;
    {
        OS_SchedLock lock;
        if (g_slots[0].inUse == 0) {
            slot = 0;
        } else if (g_slots[1].inUse == 0) {
            slot = 1;
        } else {
            SYSERR_Fatal(0, type, SYSERR_HERE());
        }
        g_slots[slot] = Slot{1, type, nullptr};
    }
    if (type != LINK_TYPE_DMR_BEARER) SYSERR_Fatal(0, type, SYSERR_HERE());
    g_slots[slot].ops = &DMR_BearerOps;
    if (DMR_BearerOps.open(slot, callbacks, argument) == 0) SYSERR_Fatal(0, slot, SYSERR_HERE());
    return slot;
}

uint8_t LINK_Close(uint8_t slot) {
    Checked(slot).close();
    OS_SchedLock lock;
    g_slots[slot] = Slot{0, 0, nullptr};
    return slot;
}

uint8_t LINK_Up(uint8_t slot) {
    Checked(slot).up();
    return slot;
}

uint8_t LINK_Down(uint8_t slot) {
    Checked(slot).down();
    return slot;
}

bool LINK_InUseForTest(uint8_t slot) { return slot < LINK_SLOTS && g_slots[slot].inUse != 0; }

void LINK_ResetForTest(void) {
    for (auto& s : g_slots) s = Slot{0, 0, nullptr};
}
}
