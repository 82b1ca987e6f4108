// The board-driver tasks. The "HAL task" keeps the hardware watchdog kicked
// on a 100 ms tick and takes the MMI's panel requests; the
// "PERIODIC_INDICATOR task" runs the 50 ms indicator, light and battery
// cycle. The "IO_HI task" and "IO_LO_HP task" are still in their first form:
// the init functions return at once and the handlers take no numbers yet.
#include "drivers/hal_tasks.h"

#include <cstring>

#include <cyg/kernel/kapi.h>
#include <plat/hooks.h>

#include "drivers/battery.h"
#include "drivers/io_lines.h"
#include "drivers/panel_ind.h"
#include "radio_hw/rf_paths.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {
constexpr cyg_tick_count_t kCycleTicks = 5;  // 50 ms
constexpr cyg_tick_count_t kErrorModePollTicks = 1;  // 10 ms
constexpr uint32_t kHalTickMs = 100;
constexpr uint32_t kPanelPin = 255;  // the optional panel output pin is not fitted on this board
constexpr uint32_t kErrUnknownHalMessage = 178;

OS_Timer* g_hal_timer;
bool g_hal_tick_enabled = true;
uint8_t g_hal_flag_8807;

// The battery monitor's transmitter hooks over the RF layer's queries.
void BatteryTransmitHook(uint32_t /*arg*/) { IOTXRX_SequenceValue(nullptr); }
uint32_t BatteryTransmitCheck(uint32_t /*arg*/) { return IOTXRX_IsTransmitting(); }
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

void HAL_HalTaskMain(void) {
    g_hal_timer = OS_TimerCreateEventForTask(HAL_EV_TICK, OS_TASK_HAL);
    if (g_hal_tick_enabled) OS_TimerStart(g_hal_timer, kHalTickMs);
}

void HAL_HalHandleMessage(OS_Message* msg) {
    const uint8_t* body = reinterpret_cast<const uint8_t*>(msg);
    switch (msg->number) {
        case HAL_EV_TICK:
            OS_KickWatchdog();
            OS_TimerStart(g_hal_timer, kHalTickMs);
            break;
        case HAL_MSG_BACKLIGHT: {
            HAL_BacklightRequest r;
            std::memcpy(&r, msg, sizeof r);
            BL_SetLevelCallback(r.callback.get());
            BL_SetBase(r.base, r.option);
            break;
        }
        case 0x8807: g_hal_flag_8807 = body[8] & 1; break;
        case 0x8808:
        case 0x8809: break;
        case 0x880A: IO_SetPinHigh(kPanelPin); break;
        case 0x880B: IO_SetPinLow(kPanelPin); break;
        case 0x880C:
            IO_SetPinLow(kPanelPin);
            IO_SetPinLow(kPanelPin);
            break;
        case 0x880D:
            IO_SetPinHigh(kPanelPin);
            IO_SetPinLow(kPanelPin);
            break;
        case 0x880E:
            IO_SetPinHigh(kPanelPin);
            IO_SetPinHigh(kPanelPin);
            break;
        default: SYSERR_Report(kErrUnknownHalMessage, SYSERR_HERE(), msg->number, 0); break;
    }
}

void HAL_PostBacklightRequest(uint8_t level, uint8_t option, BL_LevelCallback* callback) {
    HAL_BacklightRequest r{};
    r.header = OS_Message{sizeof r, HAL_MSG_BACKLIGHT, OS_MSG_KIND_QUEUED};
    r.base = level;
    r.option = option;
    r.callback = callback;
    OS_PostMessage(OS_TASK_HAL, &r.header);
}

void HAL_PeriodicIndicatorTaskMain(void) {
    IND_Init();
    IND_LightCheck();
    BATT_Init(&BatteryTransmitHook, &BatteryTransmitCheck);
}

void HAL_PeriodicIndicatorTaskBody(void) {
    for (;;) {
        IND_CyclePass();
        OS_SleepMs(IND_TICK_MS);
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

void HAL_SetTickEnabledForTest(bool enabled) { g_hal_tick_enabled = enabled; }

}  // extern "C"
