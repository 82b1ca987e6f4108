// Timing sets on the checked heap.
#include "system/util_timing.h"

#include "system/os_heap.h"
#include "system/os_time.h"

namespace {

void ResetPoint(UTIL_TimingPoint& p) {
    p.totalMs = 0;
    p.samples = 0;
    p.meanMs = 0;
    p.longestMs = 0;
    // Starting at the maximum lets the first smaller interval become the shortest.
    p.shortestMs = 0xFFFFFFFFu;
    p.currentMs = 0;
}

void RecordPoint(UTIL_TimingSet* set, uint32_t i, uint64_t nowMs) {
    UTIL_TimingPoint& p = set->points[i];
    // A non-zero currentMs doubles as the mark that this point already has its sample.
    if (p.currentMs != 0 || set->startMs == 0) {
        return;  // already recorded in this cycle, or no cycle start
    }
    const auto interval = static_cast<uint32_t>(nowMs - set->startMs);
    // Before the sum or the counter could overflow, the mean starts afresh from this sample;
    // longest and shortest are kept.
    if (p.samples == 0xFFFFFFFFu || p.totalMs > UINT64_MAX - interval) {
        p.totalMs = 0;
        p.samples = 0;
    }
    p.totalMs += interval;
    ++p.samples;
    p.currentMs = interval;
    if (interval > p.longestMs) {
        p.longestMs = interval;
    }
    if (interval < p.shortestMs) {
        p.shortestMs = interval;
    }
}

bool HasPoints(const UTIL_TimingSet* set) { return set != nullptr && set->points != nullptr && set->count != 0; }

}  // namespace

extern "C" void UTIL_TimingCreate(UTIL_TimingSet** set, uint16_t count) {
    // The caller's pointer must be null beforehand; an existing set is kept, whatever its count.
    if (*set != nullptr) {
        return;
    }
    auto* s = static_cast<UTIL_TimingSet*>(OS_Malloc(sizeof(UTIL_TimingSet)));
    s->count = count;
    s->points = count == 0 ? nullptr
                           : static_cast<UTIL_TimingPoint*>(OS_Malloc(count * uint32_t{sizeof(UTIL_TimingPoint)}));
    // The reset gives the new memory its first values and leaves the set disabled, so marks are
    // ignored until it is enabled.
    UTIL_TimingReset(s);
    *set = s;
}

extern "C" void UTIL_TimingDestroy(UTIL_TimingSet** set) {
    if (*set == nullptr) {
        return;
    }
    // The points go first, since their address is stored in the set.
    OS_Free((*set)->points);
    OS_Free(*set);
    *set = nullptr;
}

extern "C" void UTIL_TimingReset(UTIL_TimingSet* set) {
    if (set == nullptr) {
        return;
    }
    for (uint32_t i = 0; set->points != nullptr && i < set->count; ++i) {
        ResetPoint(set->points[i]);
    }
    set->startMs = 0;
    set->clean = 1;
    set->idle = 1;
    set->enabled = 0;
}

extern "C" void UTIL_TimingEnable(UTIL_TimingSet* set) {
    if (set == nullptr) {
        return;
    }
    // Being idle makes the next mark of point 0 open a cycle without recording the time before it.
    set->idle = 1;
    set->enabled = 1;
}

extern "C" void UTIL_TimingRestart(UTIL_TimingSet* set) {
    // The reset clears enabled, so enabling must come second.
    UTIL_TimingReset(set);
    UTIL_TimingEnable(set);
}

extern "C" void UTIL_TimingDisable(UTIL_TimingSet* set) {
    if (set != nullptr) {
        set->enabled = 0;
    }
}

// Point 0 bounds the cycle and other points measure from its start. Marks of point 0 at 1000,
// point 1 at 1030 and point 0 at 1100 record 30 for point 1 and 100 for point 0.
extern "C" void UTIL_TimingMarkPointAt(UTIL_TimingSet* set, uint32_t i, uint64_t nowMs) {
    if (!HasPoints(set) || i >= set->count || set->enabled == 0) {
        return;
    }
    if (i > 0) {
        RecordPoint(set, i, nowMs);
        return;
    }
    if (set->idle == 0) {
        // This must precede the clearing and the new startMs below, as it needs the old values of
        // both.
        RecordPoint(set, 0, nowMs);  // closes the open cycle
    }
    for (uint32_t k = 0; k < set->count; ++k) {
        set->points[k].currentMs = 0;
    }
    set->startMs = nowMs;
    set->idle = 0;
}

extern "C" void UTIL_TimingMarkPoint(UTIL_TimingSet* set, uint32_t i) {
    if (!HasPoints(set) || i >= set->count || set->enabled == 0) {
        return;  // no clock read for ignored marks
    }
    UTIL_TimingMarkPointAt(set, i, OS_GetTimeMs());
}

extern "C" UTIL_TimingPoint* UTIL_TimingRead(UTIL_TimingSet* set, uint32_t i) {
    if (!HasPoints(set) || i >= set->count) {
        return nullptr;
    }
    UTIL_TimingPoint& p = set->points[i];
    // The mean is worked out only on reading and rounds down: 100 ms over 3 samples gives 33.
    if (p.samples != 0) {
        p.meanMs = static_cast<uint32_t>(p.totalMs / p.samples);
    }
    // Reading changes the set: clearing currentMs lets the point be recorded again within the same
    // cycle.
    p.currentMs = 0;
    return &p;
}

extern "C" UTIL_TimingPoint* UTIL_TimingReadAll(UTIL_TimingSet* set) {
    if (!HasPoints(set)) {
        return nullptr;
    }
    // Each read refreshes that point's mean and clears its currentMs before the array is handed
    // out.
    for (uint32_t i = 0; i < set->count; ++i) {
        UTIL_TimingRead(set, i);
    }
    return &set->points[0];
}

extern "C" uint8_t UTIL_TimingPointCount(const UTIL_TimingSet* set) {
    return HasPoints(set) ? static_cast<uint8_t>(set->count) : 0;
}
