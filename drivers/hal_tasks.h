// The board-driver tasks: init functions, handlers and bodies of the
// "IO_HI task", the "IO_LO_HP task", the "HAL task" and the
// "PERIODIC_INDICATOR task", and the board's error mode.
#pragma once

#include <cstdint>

#include "drivers/panel_ind.h"
#include "system/os_msg.h"
#include "system/os_task.h"

inline constexpr uint16_t HAL_EV_TICK = 0x7807;
inline constexpr uint16_t HAL_MSG_BACKLIGHT = 0x8805;

// Message 0x8805: base level, an option byte (kept, not used) and the level
// callback.
struct HAL_BacklightRequest {
    OS_Message header;
    uint8_t base;
    uint8_t option;
    uint16_t unused;
    OS_Fn32<BL_LevelCallback> callback;
};
static_assert(sizeof(HAL_BacklightRequest) == 16);

extern "C" {
void HAL_IoHiTaskMain(void);
void HAL_IoHiHandleMessage(OS_Message* msg);
void HAL_IoLoHpTaskInit(void);
void HAL_IoLoHpTaskMain(void);
void HAL_HalTaskMain(void);
void HAL_HalHandleMessage(OS_Message* msg);
void HAL_PeriodicIndicatorTaskMain(void);
void HAL_PeriodicIndicatorTaskBody(void);
void HAL_PostBacklightRequest(uint8_t level, uint8_t option, BL_LevelCallback* callback);
// The error mode entered at start when a crash record is pending; it ends
// only in a reboot.
[[noreturn]] void HAL_EnterErrorMode(bool flag);
// The board's platform id (1 on this board).
uint32_t HAL_GetPlatformId(void);
// Test aid: without the tick (set before the boot) the "HAL task" posts
// nothing of its own, for tests that count every delivered message.
void HAL_SetTickEnabledForTest(bool enabled);
}
