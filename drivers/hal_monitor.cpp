// Shut-down preparation and the board monitor loop: the least the reboot
// path needs. The DSP link and the board's power-down step join the
// shut-down as their drivers arrive; the monitor loop's input scanning and
// indications come with the board drivers.
#include "drivers/hal_monitor.h"

#include <cyg/kernel/kapi.h>

#include "hal/hal_io.h"
#include "system/os_callafter.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"

namespace {
constexpr uint32_t kDataCacheBits = 0x3u << 2;
}

extern "C" void HAL_PrepareShutdown(void) {
    cyg_interrupt_disable();
    OS_KillOtherTasks();
    OS_CallAfterStop();
    OS_TimerStopAll();
    OS_TimerFreeDeleted();
    HAL_Write32(leon2::kCacheCtrl, HAL_Read32(leon2::kCacheCtrl) & ~kDataCacheBits);
}

// Until the monitor loop watches the board, leaving it is immediate: the
// reboot it would end in, with its start reason 'S'.
extern "C" void HAL_RunBoardMonitorMode1(void) {
    HAL_PrepareShutdown();
    OS_RebootToLoader('S', 0);
}

extern "C" void HAL_RunBoardMonitorMode2(void) {
    HAL_PrepareShutdown();
    OS_RebootToLoader('S', 0);
}
