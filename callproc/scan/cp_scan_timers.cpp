/*
 * Runs the scan's resume, sample and look-back waits on OS timers. For the first two it also keeps
 * a state, a remaining time and an expiry mark, so that a wait can be paused, continued and
 * queried. The expiry callbacks only set marks and post events; the machine is moved on later, in
 * the "CP task", where CP_ScanOnResumeExpiry tests the mark first. CP_ScanCreateTimers must run
 * before the resume or sample timer is started.
 */
#include "callproc/scan/cp_scan_timers.h"

#include "callproc/core/cp_channel_activation.h"
#include "callproc/scan/cp_scan_machine.h"
#include "dmr/dmr_services.h"
#include "pers/pers_host.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Floor for the resume time; it also covers the 0 that ListTime returns when the entry cannot be
// read.
constexpr uint32_t kLeastResumeMs = 100;

struct Timers {
    OS_Timer* resume;
    uint32_t resumeState;
    uint32_t resumeLeft;
    uint8_t resumeMark;
    uint8_t blocked;
    OS_Timer* sample;
    uint32_t sampleState;
    uint32_t sampleLeft;
    uint32_t sampleMode;
    uint8_t sampleMark;
    OS_Timer* lookBack;
};
Timers g{};

// A 16-bit time of the running scan list (0 when it cannot be read).
uint32_t ListTime(uint32_t id) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(id, CP_ScanGetList(), SYSERR_HERE());
    uint32_t v = 0;
    if (DB_ReadArray(nullptr, id, CP_ScanGetList(), 1, 3, &v, 0) != 1) v = 0;
    return v & 0xFFFFu;
}

bool ActiveNotPaused() { return CP_ScanIsActive() && !CP_ScanIsPaused(); }

// The active channel may resume scanning: a DMR channel when its busy state
// is not one, any other while the PERS service flags are clear.
bool ChannelMayResume() {
    if (CP_GetActiveNetworkKind() == 6) return DMR_IsBusyStateOne() == 0;
    return PERS_IsServiceFlagClear() != 0;
}

bool Exists(const OS_Timer* t) { return t != nullptr && OS_TimerIsValid(t); }

void Post(uint16_t number) { OS_PostEvent(OS_TASK_CP, number, 0); }

}  // namespace

extern "C" {

void CP_ScanCreateTimers(void) {
    // Timers that are still valid are kept, so a repeated call creates no second one and only
    // resets the bookkeeping.
    if (!Exists(g.resume)) g.resume = OS_TimerCreate(CP_ScanOnResumeTimer);
    if (!Exists(g.sample)) g.sample = OS_TimerCreate(CP_ScanOnSampleTimer);
    if (!Exists(g.lookBack)) g.lookBack = OS_TimerCreate(CP_ScanOnLookBackTimer);
    g.resumeLeft = kLeastResumeMs;
    g.resumeState = CP_SCAN_TIMER_STOPPED;
    g.blocked = 0;
    g.resumeMark = 0;
    g.sampleMark = 0;
    g.sampleState = CP_SCAN_TIMER_STOPPED;
}

void CP_ScanStartResumeTimer(void) {
    // Cancels an expiry that was posted but not yet handled: CP_ScanOnResumeExpiry then finds 0
    // and does nothing.
    g.resumeMark = 0;
    uint32_t ms = ListTime(CP_ScanIsUserChanged() ? 0x011004 : 0x011005);
    // A list time of 40 becomes 100; 3000 stays 3000.
    if (ms <= kLeastResumeMs) ms = kLeastResumeMs;
    g.resumeState = CP_SCAN_TIMER_RUNNING;
    OS_TimerStart(g.resume, ms);
}

void CP_ScanStopResumeTimer(void) {
    if (!ActiveNotPaused()) return;
    if (g.resume != nullptr && OS_TimerIsRunning(g.resume)) OS_TimerStop(g.resume);
    g.resumeMark = 0;
    g.resumeState = CP_SCAN_TIMER_STOPPED;
}

void CP_ScanPauseResumeTimer(void) {
    if (!CP_ScanIsActive() || g.resumeState != CP_SCAN_TIMER_RUNNING) return;
    if (g.resume == nullptr || !OS_TimerIsRunning(g.resume)) return;
    // Read before the stop, while the timer still runs; CP_ScanRestartResumeTimer can continue
    // from this remainder.
    g.resumeLeft = OS_TimerRemainingMs(g.resume);
    OS_TimerStop(g.resume);
    g.resumeState = CP_SCAN_TIMER_PAUSED;
}

void CP_ScanBlockResume(void) {
    if (!ActiveNotPaused()) return;
    g.blocked = 1;
    CP_ScanPauseResumeTimer();
}

void CP_ScanUnblockResume(void) {
    if (!ActiveNotPaused()) return;
    // Must be cleared first, because CP_ScanRestartResumeTimer returns early while blocked is set.
    g.blocked = 0;
    CP_ScanRestartResumeTimer();
}

void CP_ScanRestartResumeTimer(void) {
    if (!ActiveNotPaused() || !CP_ScanIsLandedOrOnReturn() || !ChannelMayResume()) return;
    if (CP_ScanIsHeld() || CP_ScanIsUserSelected() || CP_ScanIsSampling() || g.blocked != 0) return;
    // When neither pair holds, the old remainder is not reused: a full list time starts, even if
    // the timer was running or paused.
    const bool same = (CP_ScanIsLanded() && CP_ScanCurIsLanded()) || (CP_ScanIsOnReturn() && CP_ScanTargetIsReturn());
    if (!same) return CP_ScanStartResumeTimer();
    switch (g.resumeState) {
        case CP_SCAN_TIMER_PAUSED:
            g.resumeState = CP_SCAN_TIMER_RUNNING;
            // With 1200 ms left it runs 1200 more; a remainder of 0 becomes 100 ms.
            OS_TimerStart(g.resume, g.resumeLeft != 0 ? g.resumeLeft : kLeastResumeMs);
            return;
        // Left alone, so that repeated calls do not lengthen the wait.
        case CP_SCAN_TIMER_RUNNING: return;
        case CP_SCAN_TIMER_STOPPED: return CP_ScanStartResumeTimer();
        default: return CP_ScanStartResumeTimer();
    }
}

void CP_ScanStartSampleTimer(uint32_t mode) {
    g.sampleMode = mode;
    g.sampleMark = 0;
    const uint32_t ms = ListTime(mode == 1 ? 0x011011 : mode == 2 ? 0x011010 : 0x011012);
    // A paused timer stays paused; the new time only replaces the remainder. With 800 ms left and
    // a list time of 500, CP_ScanResumeSampleTimer later starts it with 500.
    if (g.sampleState == CP_SCAN_TIMER_PAUSED) {
        g.sampleLeft = ms;
        return;
    }
    g.sampleState = CP_SCAN_TIMER_RUNNING;
    OS_TimerStart(g.sample, ms);
}

void CP_ScanStopSampleTimer(void) {
    // Also ends a pause, so the next CP_ScanStartSampleTimer runs at once instead of only storing
    // its time.
    g.sampleState = CP_SCAN_TIMER_STOPPED;
    if (g.sample != nullptr && OS_TimerIsRunning(g.sample)) OS_TimerStop(g.sample);
}

void CP_ScanPauseSampleTimer(void) {
    if (!CP_ScanIsActive() || g.sampleState != CP_SCAN_TIMER_RUNNING) return;
    if (g.sample == nullptr || !OS_TimerIsRunning(g.sample)) return;
    g.sampleLeft = OS_TimerRemainingMs(g.sample);
    OS_TimerStop(g.sample);
    g.sampleState = CP_SCAN_TIMER_PAUSED;
}

void CP_ScanResumeSampleTimer(void) {
    if (!CP_ScanIsActive() || g.sampleState != CP_SCAN_TIMER_PAUSED) return;
    g.sampleState = CP_SCAN_TIMER_RUNNING;
    OS_TimerStart(g.sample, g.sampleLeft);
}

void CP_ScanStartLookBack(uint32_t ms) {
    if (g.lookBack != nullptr) OS_TimerStart(g.lookBack, ms);
}

void CP_ScanStopLookBack(void) {
    if (g.lookBack != nullptr) OS_TimerStop(g.lookBack);
}

void CP_ScanOnResumeTimer(void) {
    g.resumeState = CP_SCAN_TIMER_STOPPED;
    // Set before posting, so the handler finds it, and set even when nothing is posted:
    // CP_ScanResumeExpired can still report an expiry that came during a pause.
    g.resumeMark = 1;
    if (!CP_ScanIsPaused() && !CP_ScanIsStartAtReturn()) Post(CP_SCAN_MSG_RESUME_DUE);
}

void CP_ScanOnSampleTimer(void) {
    g.sampleState = CP_SCAN_TIMER_STOPPED;
    g.sampleMark = 1;
    // A held or user-selected scan gets no event either, but the mark stays for
    // CP_ScanSampleExpired.
    if (!CP_ScanIsPaused() && !CP_ScanIsHeld() && !CP_ScanIsUserSelected()) Post(CP_SCAN_MSG_SAMPLE_DUE);
}

void CP_ScanOnLookBackTimer(void) {
    // Look-back has no mark, so an expiry outside checking leaves no trace.
    if (CP_ScanIsChecking()) Post(CP_SCAN_MSG_LOOK_BACK);
}

void CP_ScanOnResumeExpiry(void) {
    if (g.resumeMark == 0) return;
    // Cleared before the event is raised, so that a mark set while the machine handles the event
    // is not wiped afterwards.
    g.resumeMark = 0;
    CP_ScanRaise(CP_SCAN_EV_RESUME);
}

uint8_t CP_ScanResumeExpired(void) { return g.resumeMark; }
void CP_ScanClearResumeExpired(void) { g.resumeMark = 0; }
uint8_t CP_ScanSampleExpired(void) { return g.sampleMark; }
void CP_ScanClearSampleExpired(void) { g.sampleMark = 0; }
uint32_t CP_ScanSampleTimerState(void) { return g.sampleState; }
uint32_t CP_ScanSampleTimerMode(void) { return g.sampleMode; }

uint32_t CP_ScanResumeTimerState(void) { return g.resumeState; }
uint32_t CP_ScanResumeRemainingMs(void) { return g.resumeLeft; }
uint32_t CP_ScanSampleRemainingMs(void) { return g.sampleLeft; }
// Takes 0 for resume, 1 for sample and any other value for look-back; a missing or stopped timer
// gives 0.
uint32_t CP_ScanTimerRunningMs(uint32_t which) {
    OS_Timer* t = which == 0 ? g.resume : which == 1 ? g.sample : g.lookBack;
    return t != nullptr && OS_TimerIsRunning(t) ? OS_TimerRemainingMs(t) : 0;
}
void CP_ScanSetResumeTimerForTest(uint32_t state, uint32_t leftMs) {
    if (g.resume != nullptr) OS_TimerStop(g.resume);
    g.resumeState = state;
    g.resumeLeft = leftMs;
}
void CP_ScanTimersResetForTest(void) { g = Timers{}; }

}  // extern "C"
