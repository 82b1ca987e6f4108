// Shut-down preparation and the board monitor loop.
#pragma once

#include <cstdint>

extern "C" {
// Brings the system down to a minimum before a reboot: interrupts disabled,
// the other tasks and the timers stopped, the data cache disabled.
void HAL_PrepareShutdown(void);
// The halt loop in mode 1 or 2; never returns.
[[noreturn]] void HAL_RunBoardMonitorMode1(void);
[[noreturn]] void HAL_RunBoardMonitorMode2(void);
}
