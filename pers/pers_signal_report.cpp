// Signal-strength report and UILOW wake pacing, both hosted in the
// "PERS task". The report itself runs in the timer context: it only reads
// the module state and posts. The level is written in the "PERS task"
// only; the flags byte changes under the scheduler lock.
#include "pers/pers_signal_report.h"

#include <cstring>

#include "dmr/dmr_services.h"
#include "pers/pers_requests.h"
#include "pers/pers_rxgate.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/rh_services.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"

namespace {

// Both timers run SendReport: fast is started as a one-shot after a change, slow repeats. Null
// timers mean that PERS_SignalReportInit has not run yet.
struct Report {
    int16_t level;
    uint8_t valid;
    uint8_t flags;
    OS_Timer* fast;
    OS_Timer* slow;
};

// A pending value of 0 means that no request is waiting, and an extra_event of 0 means that no
// second task is told of a wake.
struct Wake {
    OS_Timer* timer;
    uint16_t extra_event;
    uint32_t extra_task;
    uint32_t pending;
};

Report r{PERS_SIGNAL_LEVEL_NONE, 0, 0, nullptr, nullptr};
Wake w{};

// Timer context.
void SendReport() {
    // The link layer's level counts only while its valid byte is set and it is not the "none"
    // level; otherwise the receiver's last RSSI is sent. A level of -875 becomes -87 and travels
    // as the 16-bit word 0xFFA9.
    const int16_t level = r.valid != 0 && r.level != PERS_SIGNAL_LEVEL_NONE ? r.level : RXSTAT_GetLastRssi();
    const int16_t dbm = static_cast<int16_t>(level / 10);  // C++ division truncates toward zero
    PERS_SendMsg1C83(0, 1, 1, 0, static_cast<uint16_t>(dbm), "RSSI", 0, 0, RXSTAT_GetStatusByte(), r.flags, 0, 0);
}

// Changes that come while the fast timer runs add nothing, so a burst yields one report 50 ms
// after its first change. Restarting the slow timer moves the next periodic report to 500 ms after
// that change.
void Kick() {
    if (r.fast == nullptr || r.slow == nullptr || OS_TimerIsRunning(r.fast)) return;
    OS_TimerStart(r.fast, PERS_SIGNAL_FAST_MS);
    OS_TimerStartPeriodic(r.slow, PERS_SIGNAL_SLOW_MS);
}

void SetFlag(uint8_t bit, bool on) {
    // Both flag bits share one byte, so a read-modify-write interrupted by another task could lose
    // that task's bit.
    OS_SchedLock lock;
    if (on) {
        r.flags = static_cast<uint8_t>(r.flags | bit);
    } else {
        r.flags = static_cast<uint8_t>(r.flags & ~bit);
    }
}

// In the "PERS task".
void StoreLevel(void* payload) {
    PERS_LinkLevel rec;
    std::memcpy(&rec, payload, sizeof rec);
    // Storing a level does not call Kick: it goes out with the next report that is due anyway.
    r.level = rec.level;
    r.valid = rec.valid;
}

void StoreGate(void* payload) {
    uint32_t state;
    std::memcpy(&state, payload, sizeof state);
    SetFlag(PERS_SIGNAL_FLAG_GATE_OPEN, state == 1);
    Kick();
}

void PostWake(uint32_t value) {
    uint8_t buffer[16] = {};
    const OS_Message head{sizeof buffer, PERS_MSG_UILOW_WAKE, 0};
    std::memcpy(buffer, &head, sizeof head);
    // The node addresses itself: its own address is both destination and sender.
    const PERS_NodeAddress own{OS_GetLocalNodeId(), OS_GetLocalSubAddress(), OS_GetLocalNodeId(),
                               OS_GetLocalSubAddress()};
    std::memcpy(buffer + sizeof head, &own, sizeof own);
    be::Put32(buffer + PERS_REQUEST_HEAD_BYTES, value);
    OS_PostMessage(OS_TASK_UILOW, reinterpret_cast<const OS_Message*>(buffer));
}

}  // namespace

extern "C" {

void PERS_SignalReportInit(void) {
    r.level = PERS_SIGNAL_LEVEL_NONE;
    r.valid = 0;
    // Timers are created once and reused when this runs again. They exist before the gate listener
    // is registered, because Kick does nothing without them.
    if (r.fast == nullptr) r.fast = OS_TimerCreate(SendReport);
    if (r.slow == nullptr) r.slow = OS_TimerCreate(SendReport);
    PERS_PostToCpTask(PERS_SignalGateListener);
    OS_TimerStartPeriodic(r.slow, PERS_SIGNAL_SLOW_MS);
    DMR_SetLevelCallback(PERS_SignalLevelFromLink);
}

void PERS_SignalLevelFromLink(const PERS_LinkLevel* record) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, StoreLevel, sizeof *record);
    std::memcpy(p, record, sizeof *record);
    OS_SendCallMsg(OS_TASK_PERS);
}

// The gate calls this in its own task. The decision is copied into the message, so the pointer
// need not outlive the call.
void PERS_SignalGateListener(const uint32_t* state) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, StoreGate, sizeof *state);
    std::memcpy(p, state, sizeof *state);
    OS_SendCallMsg(OS_TASK_PERS);
}

void PERS_SignalSetRequested(uint8_t on) {
    SetFlag(PERS_SIGNAL_FLAG_REQUESTED, on != 0);
    Kick();
}

// The expiry event is taken only by the call that creates the timer. A later call with extra_event
// 0 leaves an earlier extra event and its task in place.
void PERS_TimedPostInit(uint16_t expiry_event, uint16_t extra_event, uint32_t extra_task) {
    if (w.timer == nullptr) w.timer = OS_TimerCreateEventForTask(expiry_event, OS_TASK_PERS);
    if (extra_event != 0) {
        w.extra_event = extra_event;
        w.extra_task = extra_task;
    }
}

// The first request is posted at once and starts the 750 ms pause. With values 4, 5 and 6 at 0,
// 100 and 200 ms, 4 goes out immediately, 5 is overwritten by 6, and PERS_TimedPostRepeat sends 6
// once the timer has stopped, which starts a new pause.
void PERS_TimedPost(uint32_t value) {
    if (w.timer == nullptr) return;
    if (OS_TimerIsRunning(w.timer)) {
        w.pending = value;
        return;
    }
    PostWake(value);
    if (w.extra_event != 0) OS_PostEvent(w.extra_task, w.extra_event, 0);
    w.pending = 0;
    OS_TimerStart(w.timer, PERS_WAKE_PACING_MS);
}

void PERS_TimedPostNow(void) { PERS_TimedPost(1); }

void PERS_TimedPostRepeat(void) {
    if (w.pending != 0) PERS_TimedPost(w.pending);
}

// ---- tests

int16_t PERS_SignalLevelForTest(uint8_t* valid) {
    if (valid != nullptr) *valid = r.valid;
    return r.level;
}

uint8_t PERS_SignalFlagsForTest(void) { return r.flags; }

// The timers belonged to an earlier boot's heap: forgotten, not deleted.
void PERS_SignalReportResetForTest(void) {
    r = Report{PERS_SIGNAL_LEVEL_NONE, 0, 0, nullptr, nullptr};
    w = Wake{};
}

}  // extern "C"
