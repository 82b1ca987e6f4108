// The board-driver tasks. The "IO_HI task" starts the board drivers and
// the DSP, then serves the radio hardware's call-messages; the "IO_LO_HP
// task" holds the board at power-up until the control head and the supply
// are ready, then runs the 50 ms housekeeping cycle; the "HAL task" keeps
// the hardware watchdog kicked on a 100 ms tick and takes the MMI's panel
// requests; the "PERIODIC_INDICATOR task" runs the 50 ms indicator, light
// and battery cycle.
#include "drivers/hal_tasks.h"

#include <cstring>

#include <cyg/kernel/kapi.h>
#include <plat/hooks.h>

#include "drivers/accessory.h"
#include "drivers/adc.h"
#include "drivers/audio_output.h"
#include "drivers/audio_route.h"
#include "drivers/battery.h"
#include "drivers/board_ctrl.h"
#include "drivers/hal_board.h"
#include "drivers/io_lines.h"
#include "drivers/latch.h"
#include "drivers/panel_caps.h"
#include "drivers/panel_ind.h"
#include "drivers/pipe_port.h"
#include "drivers/rtc.h"
#include "drivers/spibus.h"
#include "drivers/uart.h"
#include "maintenance/dsp_boot.h"
#include "pers/pers_task.h"
#include "radio_hw/dsp_diag.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/rf_paths.h"
#include "radio_hw/tx_limiter.h"
#include "storage/flash.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/syserr_log.h"
#include "system/util_random.h"

namespace {
constexpr uint32_t kHalTickMs = 100;
constexpr uint32_t kPanelPin = 255;  // the optional panel output pin is not fitted on this board
constexpr uint32_t kErrUnknownHalMessage = 178;
constexpr uint32_t kErrLimiterRefused = 122;
constexpr uint32_t kDspSettleMs = 21;
constexpr uint32_t kCycleMs = 50;
constexpr uint16_t kLoadPeakPasses = 20;  // once a second
constexpr uint32_t kCapHeadNotReady = 27;
constexpr uint32_t kCapPresent = 0;
// A pass of the power-up wait reads no clock; on the board it still takes
// a few microseconds, which these reads of the time base stand for.
constexpr uint32_t kWaitPassTimeReads = 4;

OS_Timer* g_hal_timer;
bool g_hal_tick_enabled = true;
uint8_t g_hal_flag_8807;
uint16_t g_lohp_passes;

// The battery monitor's transmitter hooks over the RF layer's queries.
void BatteryTransmitHook(uint32_t /*arg*/) { IOTXRX_SequenceValue(nullptr); }
uint32_t BatteryTransmitCheck(uint32_t /*arg*/) { return IOTXRX_IsTransmitting(); }

void LoadPeakPollCall(void* /*unused*/) { DSP_LoadPeakPoll(); }

// The power-up wait goes on while the control head reports capability 27
// or the supply is not firmly in band 1.
bool HeadNotReady() { return IO_PanelTestCapability(kCapHeadNotReady) == kCapPresent; }
bool HeadOrSupplyNotReady() { return HeadNotReady() || !HAL_SupplyFirmlyInBand1(); }

void PowerUpWait() {
    if (!HeadOrSupplyNotReady()) return;
    PLAT_BootLog(HeadNotReady() ? "power-up wait: the control head reports capability 27 (line 0 low)"
                                : "power-up wait: the supply is not firmly in band 1 (5750-9000 mV)");
    do {
        BOARD_Pin10On();
        OS_KickWatchdog();
        IO_PanelRefreshCaps();
        for (uint32_t i = 0; i < kWaitPassTimeReads; ++i) (void)OS_GetRawTime();
    } while (HeadOrSupplyNotReady());
    PLAT_BootLog("power-up wait ended");
}
}  // namespace

extern "C" {

void HAL_IoHiTaskMain(void) {
    BOARD_ClearAudioFlag();
    SPIBUS_Init();
    HAL_NoOperation();
    IO_ResetLines();
    BOARD_Ctrl2Off();
    BOARD_CtrlSetBits(0x0100);
    if (!DSP_BootFromFlash()) SYSERR_Fatal(0, 0, SYSERR_HERE());
    OS_SleepMs(kDspSettleMs);
    DSP_LinkStart();
    if (DSP_QueryReady() != 1) SYSERR_Fatal(0, 0, SYSERR_HERE());
    DSP_SendMsg101(0);
    AUDOUT_Init();
    UART_InitAll();
    PORT_PipeSetReader(0, nullptr);
    const uint64_t id = FLASH_GetDeviceUniqueId();
    UTIL_SeedRandom(static_cast<uint32_t>(id >> 32) ^ static_cast<uint32_t>(id));
    IO_AudioInit();
    IO_OptionBoardStart();
    LATCH_AudioPowerUp();
    DSP_SendMsg122Reset();
    IO_RtcInit();
}

void HAL_IoHiHandleMessage(OS_Message* msg) {
    switch (msg->number) {
        case HAL_MSG_LIMITER_SUPPLY_CHECK: IOTXRX_LimiterEnableSupplyCheck(); break;
        case MOT_MSG_CONFIGURE: MOT_Configure(msg); break;
        default: break;
    }
}

void HAL_IoLoHpTaskInit(void) {
    struct tm now {};
    const int64_t clock = IO_GetTime(&now);
    if (clock != -1) {
        const uint64_t us = OS_GetTimeUs();
        SYSERR_SetClockReference(static_cast<uint32_t>(us >> 32), static_cast<uint32_t>(us),
                                 static_cast<uint32_t>(clock));
    }
    IO_AdcInit();
    if (IOTXRX_LimiterStart() == 0) SYSERR_Report(kErrLimiterRefused, SYSERR_HERE(), 0, 0);
    IO_AccessoryInit();
    HAL_PostAccessoryState(IO_AccessoryRegister(0, &HAL_PostAccessoryState));
    IO_PanelCapsInit();
    IO_KnobInit();
    LATCH_BtInit();
}

void HAL_IoLoHpTaskMain(void) {
    PowerUpWait();
    BOARD_Pin10Off();
    g_lohp_passes = 0;
    for (;;) {
        OS_SleepMs(kCycleMs);
        HAL_IoLoHpCyclePass();
    }
}

void HAL_IoLoHpCyclePass(void) {
    OS_TimerFreeDeleted();
    IO_AccessoryPoll();
    if (++g_lohp_passes > kLoadPeakPasses) {
        g_lohp_passes = 1;
        OS_PostCall(OS_TASK_CP, &LoadPeakPollCall);
    }
    IO_PanelRefreshCaps();
    MOT_Sample();
    IO_RtcService();
}

void HAL_PostAccessoryState(uint32_t state) {
    auto* msg = static_cast<HAL_AccessoryStateMsg*>(OS_Malloc(sizeof(HAL_AccessoryStateMsg)));
    std::memset(msg, 0, sizeof *msg);
    msg->header = OS_Message{sizeof(HAL_AccessoryStateMsg), PERS_MSG_ACCESSORY_STATE, OS_MSG_KIND_HEAP_BUILT};
    const uint8_t node = OS_GetLocalNodeId();
    msg->dest_node = node;
    msg->source_node = node;
    msg->value = state ^ 1u;
    msg->one = 1;
    OS_ForwardMessage(OS_TASK_PERS, PERS_MSG_ACCESSORY_STATE, &msg->header);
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

void HAL_RequestControlHeadLevel(uint8_t value, uint8_t step, BL_LevelCallback* completion) {
    HAL_PostBacklightRequest(value, step, completion);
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

uint32_t HAL_GetPlatformId(void) { return 1; }

void HAL_SetTickEnabledForTest(bool enabled) { g_hal_tick_enabled = enabled; }

}  // extern "C"
