// The board-driver tasks: init functions, handlers and bodies of the
// "IO_HI task", the "IO_LO_HP task", the "HAL task" and the
// "PERIODIC_INDICATOR task", and the board's error mode.
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
void HAL_IoHiTaskMain(void);
void HAL_IoHiHandleMessage(OS_Message* msg);
void HAL_IoLoHpTaskInit(void);
void HAL_IoLoHpTaskMain(void);
void HAL_HalTaskMain(void);
void HAL_HalHandleMessage(OS_Message* msg);
void HAL_PeriodicIndicatorTaskMain(void);
void HAL_PeriodicIndicatorTaskBody(void);
// The error mode entered at start when a crash record is pending; it ends
// only in a reboot.
[[noreturn]] void HAL_EnterErrorMode(bool flag);
// The board's platform id (1 on this board).
uint32_t HAL_GetPlatformId(void);
}
