// Shared by the benchmarks that run the radio side on the board models: a
// power-on with the DSP program in flash and the RF modules at their start
// state, and the start of the task queues, the DSP and the databases on the
// benchmark's kernel thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "bench/bench_run.h"
#include "callproc/core/cp_patterns.h"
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
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_task.h"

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

}  // namespace benchradio
