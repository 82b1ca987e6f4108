// Stand-in until the zone controller (loc_controller.cpp) lands: the
// controller functions that the actions, the request queue and the "PERS
// task" host call. The selection is applied as the controller does (kept;
// delivered to the consumer registered through a call-message), the
// entered/left records and the start of 0x1D40 are recorded, the request
// times kept. "PERS task".
#include <algorithm>
#include <cstring>

#include "location/zones/loc_zones.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"

namespace {
struct State {
    LOC_Selection applied;
    LOC_SelectionConsumer* consumer;
    uint32_t retryMs;
    uint32_t lifetimeMs;
};
State g{};

bool Notify() {
    if (g.consumer == nullptr) return false;
    LOC_ConsumerRecord r{};
    r.class_code = g.applied.kind >= 1 && g.applied.kind <= 5 ? g.applied.kind - 1 : 5;
    r.count = static_cast<uint8_t>(std::min<uint32_t>(g.applied.count, LOC_MAX_SELECTION));
    std::copy_n(g.applied.values, r.count, r.values);
    g.consumer(&r);
    return true;
}

void StoreConsumer(void* payload) {
    uint32_t address = 0;
    std::memcpy(&address, payload, sizeof address);
    g.consumer = OS_U32ToPtr<LOC_SelectionConsumer>(address);
}
}  // namespace

extern "C" {

bool LOC_ApplySelection(const LOC_Selection* selection, bool force) {
    STANDIN_Call("LOC_ApplySelection", nullptr, selection->kind << 8 | selection->count, force ? 1 : 0);
    const bool changed = selection->kind == 0 || selection->kind != g.applied.kind ||
                         selection->count != g.applied.count ||
                         !std::equal(selection->values, selection->values + selection->count, g.applied.values);
    if (!changed && !force) return false;
    g.applied = *selection;
    return Notify() && changed;
}

LOC_Selection LOC_GetAppliedSelection(void) { return g.applied; }

void LOC_RegisterSelectionConsumer(LOC_SelectionConsumer* consumer) {
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, StoreConsumer, sizeof(uint32_t));
    const uint32_t address = consumer != nullptr ? OS_FnToU32(consumer) : 0;
    std::memcpy(payload, &address, sizeof address);
    OS_SendCallMsg(OS_TASK_PERS);
}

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

void LOC_ZonesResetForTest(void) { g = State{}; }
}
