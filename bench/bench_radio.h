// Shared by the benchmarks that run the radio side on the board models: a
// power-on with the DSP program in flash and the RF modules at their start
// state, the start of the task queues, the DSP and the databases on the
// benchmark's kernel thread, the loop that runs the task queues, and the
// per-item figures.
#pragma once

#include <benchmark/benchmark.h>
#include <cyg/kernel/kapi.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "callproc/core/cp_channel_activation.h"
#include "callproc/core/cp_patterns.h"
#include "callproc/core/cp_task.h"
#include "callproc/transmit/tx_machine.h"
#include "callproc/transmit/tx_session.h"
#include "drivers/audio_route.h"
#include "drivers/board_ctrl.h"
#include "maintenance/dsp_boot.h"
#include "plat/board.h"
#include "platform/board/board_devices.h"
#include "platform/board/fpga_model.h"
#include "platform/board/nor_flash.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_cal.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rf_paths.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/synth.h"
#include "radio_hw/txrx_ctrl.h"
#include "sim/factory_image.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "storage/flash.h"
#include "system/os_callafter.h"
#include "system/os_defer.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"

namespace benchradio {

// Power-on: the board models, the DSP program in its flash region, the DSP
// link, audio, FPGA, synthesiser, calibration and transceiver modules at
// their start state, and the board code.
inline void PowerOnRadio() {
    bench::PowerOn();
    plat::Board().PowerOn();
    const std::vector<uint8_t> dsp = sim::DspRegionImage();
    plat::MappedNorFlash()->PokeBytes(FLASH_GetRegion(DSP_IMAGE_REGION)->device_offset, dsp.data(),
                                      static_cast<uint32_t>(dsp.size()));
    DSP_LinkResetForTest();
    IO_AudioResetForTest();
    plat::Fpga().Reset();
    FPGA_ResetForTest();
    SYNTH_ResetForTest();
    RFCAL_ResetForTest();
    IOTXRX_PowerResetForTest();
    RXSTAT_ResetForTest();
    IOTXRX_PathsResetForTest();
    IOTXRX_ControlResetForTest();
    IOTXRX_ControllerResetForTest();
    // The power-on empties the heap: the pattern records kept there go too.
    CP_PatternsResetForTest();
    OS_SetBoardCode("QXDB4-PUC1-K1");
}

// On the benchmark's kernel thread: the queues of the given tasks, the
// call-after service, the power lines, the DSP booted from flash with its
// link and audio, and the database store empty and ready. False when the DSP
// does not boot.
inline bool StartRadio(std::initializer_list<uint32_t> tasks) {
    for (uint32_t id : tasks) {
        const OS_TaskRecord* row = OS_GetTaskRecord(id);
        OS_QueueInit(OS_GetTaskQueue(id), row->pool.get(), row->pool_units, 0, 0, 0);
    }
    OS_CallAfterInit();
    PWR_Init();
    if (!DSP_BootFromFlash()) return false;
    DSP_LinkStart();
    IO_AudioInit();
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);
    return true;
}

// Which plain "CP task" messages go through its operating router (the
// scan's and vote scan's timers and events); null: none.
typedef bool OperatingMessage(uint16_t number);

// Runs a task's queue: call-messages run (deferred work on the busy bee's
// queue runs directly: no other task waits for idle here); the "CP task"'s
// plain messages go to the transmit side and, when `operating` takes them,
// its operating router; others are dropped.
inline unsigned RunQueue(uint32_t task, OperatingMessage* operating = nullptr) {
    OS_Queue* q = OS_GetTaskQueue(task);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        const uint16_t number = msg->number;
        if (number == OS_MSG_CALL && task == OS_TASK_BUSY_BEE) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            const OS_BusyBeePayload p = *static_cast<const OS_BusyBeePayload*>(call->payload.get());
            OS_MsgDone(q, call->function);
            OS_U32ToPtr<OS_DeferFunction>(p.fn)(p.arg);
        } else if (number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
            OS_MsgDone(q, call->function);
        } else {
            if (task == OS_TASK_CP && operating != nullptr && operating(number)) CP_RouteOperatingMessage(msg);
            if (task == OS_TASK_CP && number == CP_TXM_MSG_STEP) CP_HandleTxGate(msg);
            if (task == OS_TASK_CP && number >= CP_TX_MSG_START_DUE && number <= CP_TX_MSG_PATH_B_STOP) {
                CP_TxSessionOnMessage(msg);
            }
            OS_MsgDone(q, number);
        }
        ++n;
    }
    return n;
}

// Runs the tasks' queues until `done` or `limit_ms` of virtual time.
template <typename Done>
bool RunUntil(Done&& done, uint32_t limit_ms, std::initializer_list<uint32_t> tasks,
              OperatingMessage* operating = nullptr) {
    const uint64_t until = OS_GetTimeMs() + limit_ms;
    while (!done()) {
        unsigned n = 0;
        for (uint32_t task : tasks) n += RunQueue(task, operating);
        if (n != 0) continue;
        if (OS_GetTimeMs() > until) return false;
        // The "IO_LO_HP task" frees deleted timers in its cycle; these runs
        // have no such task, so the idle pass does it.
        OS_TimerFreeDeleted();
        OS_KickWatchdog();
        cyg_thread_delay(1);
    }
    return true;
}

// What the runs of a benchmark measured, reported per item as
// us_per_<item>, virtual_ms_per_<item>, virtual_to_wall and (when counted)
// instructions_per_<item>.
struct PerItem {
    double seconds = 0;
    uint64_t virtual_ms = 0;
    int64_t instructions = 0;

    void Add(double run_seconds, uint64_t run_virtual_ms, int64_t run_instructions) {
        seconds += run_seconds;
        virtual_ms += run_virtual_ms;
        instructions = instructions < 0 || run_instructions < 0 ? -1 : instructions + run_instructions;
    }
    void Report(benchmark::State& state, long calls, const std::string& item) const {
        const double n = static_cast<double>(state.iterations()) * static_cast<double>(calls);
        state.SetItemsProcessed(static_cast<int64_t>(n));
        state.counters["us_per_" + item] = seconds * 1e6 / n;
        state.counters["virtual_ms_per_" + item] = static_cast<double>(virtual_ms) / n;
        state.counters["virtual_to_wall"] = seconds > 0 ? static_cast<double>(virtual_ms) / 1e3 / seconds : 0;
        if (instructions >= 0) state.counters["instructions_per_" + item] = static_cast<double>(instructions) / n;
    }
};

}  // namespace benchradio
