// The "WDOG task": hardware-watchdog kicks and supervision of the message
// tasks by round-robin pings.
#include "system/os_wdog.h"

#include <cyg/kernel/kapi.h>

#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// The step after a ping sees the count at 1, which is not above this limit, so the first report
// can come only on the second step, about 1 s after the ping.
constexpr uint8_t kInitialLateLimit = 1;

OS_Timer* g_kick_timer;   // kicks while the init functions run
cyg_mutex_t g_mutex;      // guards the outstanding count
uint32_t g_pinged;
uint8_t g_outstanding;
uint8_t g_late_limit = kInitialLateLimit;

// Tasks with a queue take part, except rows 1 to 3 (whose long file and
// database jobs would look like hangs).
bool IsPingable(uint32_t task_id) {
    return OS_TaskHasQueue(task_id) && task_id != OS_TASK_DATABASE &&
           task_id != OS_TASK_FILESYSTEM && task_id != OS_TASK_FS_CLIENT;
}

uint32_t NextToPing(uint32_t caller) {
    const uint32_t start = g_pinged;
    uint32_t next = start;
    for (;;) {
        // The search begins one row past the last pinged task and wraps round, so the start row is
        // tried last and a lone pingable task is found again.
        next = (next + 1) % OS_TASK_COUNT;
        if (IsPingable(next)) {
            return next;
        }
        if (next == start) {
            SYSERR_Report(OS_ERR_WDOG_NO_TASK, caller, start, 0);
        }
    }
}

}  // namespace

extern "C" {

void OS_WatchdogResetState(void) {
    g_kick_timer = nullptr;
    g_mutex = cyg_mutex_t{};
    g_pinged = 0;
    g_outstanding = 0;
    g_late_limit = kInitialLateLimit;
}

void OS_WatchdogInit(void) {
    if (g_kick_timer != nullptr) {
        SYSERR_Fatal(0, 0, SYSERR_CALLER());
    }
    // Kicked by hand because the periodic timer first expires only after a whole period.
    OS_KickWatchdog();
    g_kick_timer = OS_TimerCreate(&OS_KickWatchdog);
    OS_TimerStartPeriodic(g_kick_timer, OS_WDOG_PERIOD_MS);
}

void OS_WatchdogMain(void) {
    // This task takes over the kicks from here; the deletion also clears the handle.
    OS_TimerDelete(&g_kick_timer);
    while (OS_GetTimeMs() <= OS_WDOG_GRACE_MS) {
        OS_KickWatchdog();
        OS_SleepMs(OS_WDOG_PERIOD_MS);
    }
    // Must come before the first step, since the ping's answer locks this mutex from another task.
    cyg_mutex_init(&g_mutex);
    for (;;) {
        OS_KickWatchdog();
        cyg_mutex_lock(&g_mutex);
        OS_WatchdogStep();
        cyg_mutex_unlock(&g_mutex);
        OS_SleepMs(OS_WDOG_PERIOD_MS);
    }
}

void OS_WatchdogStep(void) {
    const uint32_t caller = SYSERR_CALLER();
    if (g_outstanding == 0) {
        g_pinged = NextToPing(caller);
        g_outstanding = 1;
        OS_PostCall(g_pinged, &OS_WatchdogPingDone);
        return;
    }
    const uint32_t m = OS_GetCurrentMessage(g_pinged);
    // An unanswered ping brings the count to 60 on the 60th step after it. This test also covers
    // the Bluetooth task, which the report below leaves out.
    if (g_outstanding > OS_WDOG_FATAL_PERIODS) {
        SYSERR_Fatal(g_pinged, m, caller);
    }
    if (g_outstanding > g_late_limit && g_pinged != OS_TASK_BLUETOOTH_MAIN) {
        SYSERR_Report(OS_ERR_WDOG_LATE, caller, g_pinged, m);
        // The limit is kept across tasks: after a report at 3, the next one needs a count of 4.
        g_late_limit = g_outstanding;
    }
    ++g_outstanding;
}

void OS_WatchdogPingDone(void* /*payload*/) {
    cyg_mutex_lock(&g_mutex);
    g_outstanding = 0;
    cyg_mutex_unlock(&g_mutex);
}

void OS_WatchdogGetState(OS_WatchdogState* out) {
    *out = OS_WatchdogState{g_pinged, g_outstanding, g_late_limit, g_kick_timer != nullptr};
}

}  // extern "C"
