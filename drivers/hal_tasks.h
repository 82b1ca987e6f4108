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
// "IO_HI task": enable the power limiter's supply check (it stays enabled).
inline constexpr uint16_t HAL_MSG_LIMITER_SUPPLY_CHECK = 0x9001;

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

// Message 0x1D5D to the "PERS task": the accessory state (XOR 1).
struct HAL_AccessoryStateMsg {
    OS_Message header;  // length 20, kind 126
    uint8_t dest_node;
    uint8_t dest_sub;
    uint8_t source_node;
    uint8_t source_sub;
    uint32_t value;
    uint32_t one;
};
static_assert(sizeof(HAL_AccessoryStateMsg) == 20);

extern "C" {
void HAL_IoHiTaskMain(void);
void HAL_IoHiHandleMessage(OS_Message* msg);
void HAL_IoLoHpTaskInit(void);
void HAL_IoLoHpTaskMain(void);
// One pass of the task's 50 ms cycle (after its sleep).
void HAL_IoLoHpCyclePass(void);
// The accessory driver's state-0 callback: posts 0x1D5D.
void HAL_PostAccessoryState(uint32_t state);
void HAL_HalTaskMain(void);
void HAL_HalHandleMessage(OS_Message* msg);
void HAL_PeriodicIndicatorTaskMain(void);
void HAL_PeriodicIndicatorTaskBody(void);
void HAL_PostBacklightRequest(uint8_t level, uint8_t option, BL_LevelCallback* callback);
// The control head's level request 0x8805: the level is the backlight base,
// the step value rides in the request's option byte; completion is the
// backlight's level callback.
void HAL_RequestControlHeadLevel(uint8_t value, uint8_t step, BL_LevelCallback* completion);
// The error mode entered at start when a crash record is pending (the
// board monitor loop in mode 4 when flag is set, else mode 3); it ends only
// in a reboot.
[[noreturn]] void HAL_EnterErrorMode(bool flag);
// The board's platform id (1 on this board).
uint32_t HAL_GetPlatformId(void);
// Test aid: without the tick (set before the boot) the "HAL task" posts
// nothing of its own, for tests that count every delivered message.
void HAL_SetTickEnabledForTest(bool enabled);
}
