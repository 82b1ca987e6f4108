// The "WDOG task" (row 0) in its first form: it keeps the hardware watchdog
// from resetting the board, kicking it every 500 ms. Task supervision comes
// with the software watchdog.
#include <cyg/kernel/kapi.h>

#include "system/os_task.h"

namespace {
constexpr cyg_tick_count_t kKickTicks = 50;  // 500 ms
}

extern "C" {

void OS_WatchdogInit(void) { OS_KickWatchdog(); }

void OS_WatchdogMain(void) {
    for (;;) {
        OS_KickWatchdog();
        cyg_thread_delay(kKickTicks);
    }
}

}  // extern "C"
