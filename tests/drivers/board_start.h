// Shared by the driver tests and the fuzz targets that boot the board
// models: every model and driver as at power-on before a boot, and the
// start-up the drivers need inside it. No test framework here: the fuzz
// targets include it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <hal/hal_io.h>

#include "callproc/context/cp_activity.h"
#include "callproc/context/cp_context.h"
#include "callproc/shutdown/cp_shutdown.h"
#include "data_services/rds_outcall.h"
#include "drivers/accel.h"
#include "drivers/accessory.h"
#include "drivers/adc.h"
#include "drivers/battery.h"
#include "drivers/board_ctrl.h"
#include "drivers/board_irq.h"
#include "drivers/io_lines.h"
#include "drivers/latch.h"
#include "drivers/rtc.h"
#include "drivers/spibus.h"
#include "mmi_screens/lists/uilist_nav.h"
#include "pers/pers_models.h"
#include "pers/pers_radio_status.h"
#include "pers/pers_rxgate.h"
#include "pers/pers_signal_report.h"
#include "platform/board/board_devices.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "signalling/stun/sig_stun.h"
#include "system/os_bootargs.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_wdog.h"
#include "tests/system/os_spine_support.h"

namespace boardstart {

// Before a boot: the RAM mapped and no crash record, every board model
// powered on and every driver's RAM as at start; no stun or radio-event
// listeners (their lists live on the heap of the boot that made them), no
// receive-audio gate listeners and no timers of the signal report and the
// radio status service, no channel contexts or activities.
inline void PowerOnBoard() {
    spine::MapRam();
    spine::ClearCrash();
    plat::Board().PowerOn();
    SPIBUS_ResetForTest();
    LATCH_ResetForTest();
    BOARD_ResetForTest();
    IO_LinesResetForTest();
    IO_AdcResetForTest();
    IO_AccessoryResetForTest();
    BATT_ResetForTest();
    ACC_ResetForTest();
    RTC_ResetForTest();
    HAL_SetBoardInterruptMaskShadow(0);
    SYSERR_ResetForTest();
    SIG_StunResetForTest();
    PERS_RxGateResetForTest();
    PERS_SignalReportResetForTest();
    PERS_RadioStatusResetForTest();
    UILIST_NavResetForTest();
    PERS_ModelsResetForTest();
    SIG_ShutdownResetForTest();  // a power-down of an earlier boot is forgotten with its heap
    RDS_Service1Reset();         // an outgoing data call of an earlier boot is gone with it
    CP_ForgetContextsForTest();  // channel contexts and activities live in that boot's heap
    CP_ForgetActivitiesForTest();
    FMSG_ForgetForTest();  // the message buffer too
}

// A task's queue from its record (the task has no thread: its calls are run
// by the caller).
inline void InitTaskQueue(uint32_t id) {
    const OS_TaskRecord* row = OS_GetTaskRecord(id);
    OS_QueueInit(OS_GetTaskQueue(id), row->pool.get(), row->pool_units, 0, 0, 0);
}

// The tasks a power-down of the radio posts to on its way: the OTAP stop
// ("FS_CLIENT"), the settings and file write-out ("DATABASE", "FILESYSTEM")
// and the idle-time deferral of a system switch's restart ("BUSY_BEE").
// A test boot opens only the drivers' queues, so a power-down started there
// (a system switch 0x1D38 among others) is a fatal stop at its first post.
// A test that lets one run opens these queues and replaces the final action
// (SIG_SetShutdownFinalActionForTest), or the board reboots at its end.
inline constexpr uint32_t kPowerDownTasks[] = {OS_TASK_FILESYSTEM, OS_TASK_DATABASE, OS_TASK_FS_CLIENT,
                                               OS_TASK_BUSY_BEE};
inline void OpenPowerDownQueues() {
    for (uint32_t id : kPowerDownTasks) InitTaskQueue(id);
}

// Inside the boot: the heap, traps, timers, the task records, the queues of
// the tasks that drivers post to ("IO_HI", "PERS", "CP"), of the
// "UIMMI_ENGINE task" (the "PERS task"'s router copies family 0x1C there)
// and of the `n` in `extra`, the supply and the serial bus.
inline void StartDrivers(const uint32_t* extra = nullptr, size_t n = 0) {
    spine::BareStart();
    OS_TimeBaseInit();  // the kernel tick
    OS_InitTaskSystem();
    OS_WatchdogInit();  // the hardware watchdog kicked for long runs
    for (uint32_t id : {OS_TASK_IO_HI, OS_TASK_PERS, OS_TASK_CP, OS_TASK_UIMMI_ENGINE}) InitTaskQueue(id);
    for (size_t i = 0; i < n; ++i) InitTaskQueue(extra[i]);
    PWR_Init();
    SPIBUS_Init();
}

// The boot loader's argument block at the start of RAM as the loader leaves
// it: the count, the array's and the string area's addresses, the array of
// string addresses and the strings; the rest of the first 0x200 bytes zero.
inline void WriteBootArgs(const std::vector<std::string>& args) {
    auto* ram = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(leon2::kRamBase));
    std::memset(ram, 0, 0x200);
    const uint32_t n = static_cast<uint32_t>(args.size());
    const uint32_t array = bootargs::kArrayAddress, strings = bootargs::kStringAreaAddress;
    std::memcpy(ram, &n, 4);
    std::memcpy(ram + 4, &array, 4);
    std::memcpy(ram + 8, &strings, 4);
    uint32_t pos = bootargs::kStringsOffset;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t p = leon2::kRamBase + pos;
        std::memcpy(ram + bootargs::kArrayOffset + 4 * i, &p, 4);
        std::memcpy(ram + pos, args[i].c_str(), args[i].size() + 1);
        pos += static_cast<uint32_t>(args[i].size()) + 1;
    }
}

// The argument block "boot" `code`, parsed as at start: [0] reset letter,
// [2] the second character, [3] the reason letter, [4] the start character
// (the boot flag).
inline void SetBootCode(const char* code) {
    WriteBootArgs({"boot", code});
    OS_ParseBootArgs();
}

}  // namespace boardstart
