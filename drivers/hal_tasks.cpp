// The board-driver tasks in their first form: the init functions return at
// once, the handlers take no message numbers yet, and the plain tasks run
// their 50 ms cycles without work.
#include "drivers/hal_tasks.h"

#include <cyg/kernel/kapi.h>
#include <plat/hooks.h>

#include "system/os_task.h"
#include "system/syserr.h"

namespace {
constexpr cyg_tick_count_t kCycleTicks = 5;  // 50 ms
constexpr cyg_tick_count_t kErrorModePollTicks = 1;  // 10 ms
}  // namespace

extern "C" {

void HAL_IoHiTaskMain(void) {}

void HAL_IoHiHandleMessage(OS_Message* /*msg*/) {}

void HAL_IoLoHpTaskInit(void) {}

void HAL_IoLoHpTaskMain(void) {
    for (;;) {
        cyg_thread_delay(kCycleTicks);
    }
}

void HAL_HalTaskMain(void) {}

void HAL_HalHandleMessage(OS_Message* /*msg*/) {}

void HAL_PeriodicIndicatorTaskMain(void) {}

void HAL_PeriodicIndicatorTaskBody(void) {
    for (;;) {
        cyg_thread_delay(kCycleTicks);
    }
}

void HAL_EnterErrorMode(bool flag) {
    PLAT_BootLog(flag ? "error mode" : "error mode (fatal-error screen)");
    for (;;) {
        OS_KickWatchdog();
        cyg_thread_delay(kErrorModePollTicks);
    }
}

uint32_t HAL_GetPlatformId(void) { return 1; }

}  // extern "C"
