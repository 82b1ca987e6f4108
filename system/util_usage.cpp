// Usage sets: a slot bit mask updated with interrupts masked.
#include "system/util_usage.h"

#include "hal/hal_cpu.h"
#include "system/syserr.h"

extern "C" uint32_t UTIL_UsageSetInit(UTIL_UsageSet* set, uint32_t count, UTIL_UsageCallback* busy,
                                      UTIL_UsageCallback* idle) {
    // Slots are bits of a 32-bit mask, so a larger count would shift past its width; 40 is
    // reported and becomes 32.
    if (count > UTIL_USAGE_MAX_SLOTS) {
        SYSERR_Report(UTIL_ERR_USAGE_SET_COUNT, SYSERR_CALLER(), count, 0);
        count = UTIL_USAGE_MAX_SLOTS;
    }
    set->mask = 0;
    set->count = count;
    set->busy = busy;
    set->idle = idle;
    // Puts the resource in its unused state from the start, before a first take calls busy.
    if (idle != nullptr) {
        idle();
    }
    return count;
}

extern "C" int32_t UTIL_UsageSetTake(UTIL_UsageSet* set) {
    const uint32_t old = HAL_DisableInterrupts();
    int32_t slot = -1;
    if (set->count <= UTIL_USAGE_MAX_SLOTS) {
        for (uint32_t s = 0; s < set->count; ++s) {
            if ((set->mask & (1u << s)) == 0) {
                // Read before the bit is set, since afterwards the mask is never 0. With mask
                // 0b101 and count 4, slot 1 is taken and busy is not called.
                const bool wasEmpty = set->mask == 0;
                set->mask |= 1u << s;
                if (wasEmpty && set->busy != nullptr) {
                    set->busy();
                }
                slot = static_cast<int32_t>(s);
                break;
            }
        }
    }
    HAL_RestoreInterrupts(old);
    return slot;
}

extern "C" void UTIL_UsageSetRelease(UTIL_UsageSet* set, int32_t slot) {
    // A failed take's -1 becomes 0xFFFFFFFF here and fails the range check below.
    const auto s = static_cast<uint32_t>(slot);
    const uint32_t old = HAL_DisableInterrupts();
    // The bit test keeps a second release from calling idle again.
    if (s < UTIL_USAGE_MAX_SLOTS && s < set->count && (set->mask & (1u << s)) != 0) {
        set->mask &= ~(1u << s);
        if (set->mask == 0 && set->idle != nullptr) {
            set->idle();
        }
    }
    HAL_RestoreInterrupts(old);
}

extern "C" void UTIL_UsageSetClose(UTIL_UsageSet* set) {
    const uint32_t old = HAL_DisableInterrupts();
    // Leaves take's loop no slot to try, so it returns -1.
    set->count = 0;
    HAL_RestoreInterrupts(old);
}
