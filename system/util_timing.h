// Timing sets: statistics of the intervals between numbered events.
//
// Point 0 opens a cycle; marking point i > 0 records the time since the cycle
// opened, at most once per cycle. Each point keeps the accumulated time,
// sample count, mean, longest and shortest interval. Times are milliseconds
// from OS_GetTimeMs. A set belongs to one task; nothing is locked.
#pragma once

#include <cstdint>

struct UTIL_TimingPoint {
    uint64_t totalMs;    // accumulated interval time
    uint32_t samples;    // number of intervals recorded
    uint32_t meanMs;     // totalMs / samples as of the last read
    uint32_t longestMs;
    uint32_t shortestMs;  // 0xFFFFFFFF until the first sample
    uint32_t currentMs;   // interval of the current cycle, 0 = not yet marked
};

struct UTIL_TimingSet {
    uint64_t startMs;  // start of the open cycle, 0 = no cycle started
    UTIL_TimingPoint* points;
    uint16_t count;
    uint8_t clean;
    uint8_t idle;     // 1 while no cycle is open
    uint8_t enabled;
};

extern "C" {
// When *set is null: allocates a set of count points, resets it and stores it
// in *set. Otherwise does nothing.
void UTIL_TimingCreate(UTIL_TimingSet** set, uint16_t count);
// Frees the points and the set and clears *set.
void UTIL_TimingDestroy(UTIL_TimingSet** set);
// Zeroes every point (shortest 0xFFFFFFFF), no cycle, clean and idle, disabled.
void UTIL_TimingReset(UTIL_TimingSet* set);
// Enables marking, keeping the statistics; no cycle is open.
void UTIL_TimingEnable(UTIL_TimingSet* set);
// Reset, then enabled.
void UTIL_TimingRestart(UTIL_TimingSet* set);
void UTIL_TimingDisable(UTIL_TimingSet* set);
// Marks point i now. Point 0 closes an open cycle (recording point 0) and
// opens a new one; point i > 0 records its interval once per cycle. Ignored
// for a disabled set, a set without points or i >= count.
void UTIL_TimingMarkPoint(UTIL_TimingSet* set, uint32_t i);
// UTIL_TimingMarkPoint with the time given by the caller.
void UTIL_TimingMarkPointAt(UTIL_TimingSet* set, uint32_t i, uint64_t nowMs);
// Updates the mean of point i, clears its current-cycle interval and returns
// it; null when there is no such point.
UTIL_TimingPoint* UTIL_TimingRead(UTIL_TimingSet* set, uint32_t i);
// UTIL_TimingRead for every point; returns the first (null when none).
UTIL_TimingPoint* UTIL_TimingReadAll(UTIL_TimingSet* set);
// The point count (8 bits); 0 for a null set or a set without points.
uint8_t UTIL_TimingPointCount(const UTIL_TimingSet* set);
}
