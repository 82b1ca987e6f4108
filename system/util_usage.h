// Usage sets: up to 32 users of a shared resource, with a callback when the
// first user arrives and one when the last leaves.
//
// Take and release mask processor interrupts around the update and the
// callbacks, so sets may be used from tasks and interrupt-deferred code
// alike; the callbacks run with interrupts masked and must be short.
#pragma once

#include <cstdint>

inline constexpr uint32_t UTIL_USAGE_MAX_SLOTS = 32;
inline constexpr uint32_t UTIL_ERR_USAGE_SET_COUNT = 1220;

typedef void UTIL_UsageCallback(void);

struct UTIL_UsageSet {
    uint32_t mask;   // bit s set = slot s taken
    uint32_t count;  // usable slots, at most 32
    UTIL_UsageCallback* busy;
    UTIL_UsageCallback* idle;
};

extern "C" {
// Sets up an empty set of count slots (above 32 is reported and taken as 32)
// and calls idle at once when it is not null. Returns the slot count used.
uint32_t UTIL_UsageSetInit(UTIL_UsageSet* set, uint32_t count, UTIL_UsageCallback* busy, UTIL_UsageCallback* idle);
// Takes the lowest free slot and returns it, calling busy when the set was
// empty; -1 when no slot is free.
int32_t UTIL_UsageSetTake(UTIL_UsageSet* set);
// Releases a taken slot, calling idle when it was the last one. Releasing a
// free or out-of-range slot changes nothing.
void UTIL_UsageSetRelease(UTIL_UsageSet* set, int32_t slot);
// No slot can be taken any more.
void UTIL_UsageSetClose(UTIL_UsageSet* set);
}
