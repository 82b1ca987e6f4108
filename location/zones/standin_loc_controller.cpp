// Stand-in until the zone controller (loc_controller.cpp) lands: selection,
// entered/left bookkeeping, request times and the start, recorded.
#include "location/zones/standin_loc_controller.h"

#include <cstring>

#include "system/util_standin_log.h"

namespace {
struct State {
    LOC_Selection applied;
    bool delivered = true;
    uint32_t retryMs = 0;
    uint32_t lifetimeMs = 0;
};
State g;
}  // namespace

extern "C" {

bool LOC_ApplySelection(const LOC_Selection* selection, bool force) {
    STANDIN_Call("LOC_ApplySelection", nullptr, selection->kind << 8 | selection->count,
                 uint32_t{selection->values[0]} << 16 | (force ? 1 : 0));
    g.applied = *selection;
    return g.delivered;
}

LOC_Selection LOC_GetAppliedSelection(void) { return g.applied; }

void LOC_RecordZoneEntered(uint16_t zone, const LOC_CoordinateRecord*, const LOC_CoordinateRecord*) {
    STANDIN_Call("LOC_RecordZoneEntered", nullptr, zone);
}

void LOC_RecordZoneLeft(uint16_t zone, const LOC_CoordinateRecord*, const LOC_CoordinateRecord*) {
    STANDIN_Call("LOC_RecordZoneLeft", nullptr, zone);
}

void LOC_SetRequestTimes(uint32_t retry_window_s, uint32_t lifetime_s) {
    g.retryMs = retry_window_s * 1000;
    g.lifetimeMs = lifetime_s * 1000;
}
uint32_t LOC_GetRetryWindowMs(void) { return g.retryMs; }
uint32_t LOC_GetRequestLifetimeMs(void) { return g.lifetimeMs; }

void LOC_ControllerStart(uint8_t restore) { STANDIN_Call("LOC_ControllerStart", nullptr, restore); }

void LOC_ControllerStandinSetDeliveredForTest(bool delivered) { g.delivered = delivered; }
void LOC_ControllerStandinResetForTest(void) { g = State{}; }
}
