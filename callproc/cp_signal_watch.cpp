// Call processing's signal watch (see the header).
#include "callproc/cp_signal_watch.h"

#include <cstring>

#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"

namespace {

struct Entry {
    bool on;
    uint16_t edges;
    uint8_t level;  // last level seen (0 until one is)
};

struct State {
    Entry table[CP_WATCH_SIGNALS];
    CP_SignalWatchCallback* callback;
    uint16_t sequence;
};
// The table, the callback and the sequence have no lock: the posted handlers and
// CP_SignalWatchNoteLevel rely on running in the same task.
State g;

// Leaves `level` alone, so a watch switched on later compares against the last level noted.
void SetEntry(uint32_t i, const CP_SignalWatchRequest& r) {
    Entry& e = g.table[i];
    e.on = r.on != 0;
    e.edges = r.edges;
}

// In the "CP task".
void WatchInCp(void* payload) {
    CP_SignalWatchRequest r;
    std::memcpy(&r, payload, sizeof r);
    // Tested before `on` is looked at, so a request that switches a watch off also needs edges 1
    // to 3; with edges 0 it is dropped.
    if (r.edges < CP_WATCH_TO_HIGH || r.edges > CP_WATCH_BOTH) return;
    if (r.signal == CP_WATCH_ALL) {
        for (uint32_t i = 0; i < CP_WATCH_SIGNALS; ++i) SetEntry(i, r);
    } else if (r.signal < CP_WATCH_SIGNALS) {
        SetEntry(r.signal, r);
    }
}

void CallbackInCp(void* payload) {
    CP_SignalWatchCallback* cb = nullptr;
    std::memcpy(&cb, payload, sizeof cb);
    g.callback = cb;
}

}  // namespace

extern "C" {

void CP_PostSignalWatch(const CP_SignalWatchRequest* request) {
    if (request == nullptr) return;
    void* p = OS_AllocCallMsg(OS_TASK_CP, WatchInCp, sizeof *request);
    // The request is copied into the message before it is sent, so the caller's struct need not
    // outlive this call.
    std::memcpy(p, request, sizeof *request);
    OS_SendCallMsg(OS_TASK_CP);
}

void CP_PostSignalWatchCallback(CP_SignalWatchCallback* callback) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, CallbackInCp, sizeof callback);
    std::memcpy(p, &callback, sizeof callback);
    OS_SendCallMsg(OS_TASK_CP);
}

bool CP_SignalWatchNoteLevel(uint16_t signal, uint8_t level, uint16_t source, uint32_t value1,
                             uint32_t value2, const uint8_t* bytes, uint32_t count) {
    if (signal >= CP_WATCH_SIGNALS) return false;
    Entry& e = g.table[signal];
    level = level != 0 ? 1 : 0;
    const bool changed = e.level != level;
    // Stored before the watch tests, so unwatched signals are tracked too. From the starting 0, a
    // first report of high counts as a change and a first report of low does not.
    e.level = level;
    if (!e.on || !changed || g.callback == nullptr) return false;
    const uint16_t edge = level != 0 ? CP_WATCH_TO_HIGH : CP_WATCH_TO_LOW;
    // With edges 2 (to low), a change from 0 to 1 gives edge 1, and 2 & 1 is 0: no record.
    if ((e.edges & edge) == 0) return false;

    CP_SignalChangeRecord r{};
    r.time_ms = static_cast<uint32_t>(OS_GetTimeMs());
    // Advances only for records handed over, and wraps from 65535 to 0.
    r.sequence = g.sequence++;
    r.source = source;
    r.signal = signal;
    r.level = level;
    r.value1 = value1;
    r.value2 = value2;
    if (bytes != nullptr && count <= CP_WATCH_MAX_BYTES) {
        r.count = static_cast<uint8_t>(count);
        std::memcpy(r.bytes, bytes, count);
    }
    // The record lives on this stack frame, so the callback must copy whatever it wants to keep.
    g.callback(&r);
    return true;
}

bool CP_SignalWatchIsOn(uint32_t signal, uint16_t* edges) {
    if (signal >= CP_WATCH_SIGNALS) return false;
    if (edges != nullptr) *edges = g.table[signal].edges;
    return g.table[signal].on;
}

void CP_SignalWatchResetForTest(void) { g = State{}; }

}  // extern "C"
