// What an in-process boot of the whole system needs that a radio-sim boot
// (a new process on the factory-provisioned flash) has from the start: the
// board drivers' RAM as after a reset, the factory's DSP program in region
// 8, and the choice whether the "CP task" init runs the RF start (it needs
// the factory identity block and the RF tuning database, which most test
// flashes do not hold). Shared by the test and benchmark harnesses.
#pragma once

#include <cstdint>
#include <vector>

#include "callproc/core/cp_task.h"
#include "drivers/accel.h"
#include "drivers/accessory.h"
#include "drivers/adc.h"
#include "drivers/audio_output.h"
#include "drivers/audio_route.h"
#include "drivers/battery.h"
#include "drivers/board_ctrl.h"
#include "drivers/io_lines.h"
#include "drivers/latch.h"
#include "drivers/lcd_fb.h"
#include "drivers/lcdctl.h"
#include "drivers/mono_lcd.h"
#include "drivers/panel_caps.h"
#include "drivers/panel_display.h"
#include "drivers/panel_head.h"
#include "drivers/panel_ind.h"
#include "drivers/rtc.h"
#include "drivers/spibus.h"
#include "location/gps/gps_driver.h"
#include "maintenance/dsp_boot.h"
#include "pers/pers_route_listener.h"
#include "mmi/uimmi_handlers.h"
#include "mmi/uimmi_display.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_keytiming.h"
#include "pers/accessory/acc_alerts.h"
#include "pers/accessory/acc_inputs.h"
#include "pers/accessory/acc_outputs.h"
#include "pers/accessory/acc_selector.h"
#include "platform/board/nor_flash.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/tx_limiter.h"
#include "signalling/stun/sig_stun.h"
#include "sim/factory_image.h"
#include "storage/flash.h"

namespace boot_reset {

inline void ResetDriverRam() {
    SPIBUS_ResetForTest();
    LATCH_ResetForTest();
    BOARD_ResetForTest();
    IO_LinesResetForTest();
    IO_AdcResetForTest();
    IO_AccessoryResetForTest();
    AUDOUT_ResetForTest();
    IO_AudioResetForTest();
    RTC_ResetForTest();
    IO_PanelResetForTest();
    ACC_ResetForTest();
    BATT_ResetForTest();
    IND_ResetForTest();
    HEAD_ResetForTest();
    DSP_LinkResetForTest();
    DSP_MessagesResetForTest();
    IOTXRX_LimiterResetForTest();
    LCDCTL_ResetForTest();
    HAL_DisplayResetForTest();
    HAL_MonoLcdResetForTest();
    DISP_ResetForTest();
    UIMMI_DisplayResetForTest();
    UIMMI_KeyTimingResetForTest();
    RXSTAT_ResetForTest();  // the "CP task" init creates the signal statistics on the heap
}

// Whether a boot puts the factory's DSP program into region 8 of the mapped
// flash first (the "IO_HI task" init boots the DSP from it); a test of a
// missing program clears it.
inline bool& WithDspProgram() {
    static bool with = true;
    return with;
}

// Whether the "CP task" init runs the RF start.
inline bool& WithRfStart() {
    static bool with = false;
    return with;
}

inline void PutDspProgram() {
    static const std::vector<uint8_t> dsp = sim::DspRegionImage();
    plat::NorFlash* nor = plat::MappedNorFlash();
    if (nor == nullptr) return;
    const uint32_t base = FLASH_GetRegion(DSP_IMAGE_REGION)->device_offset;
    for (uint32_t i = 0; i < dsp.size(); ++i) {
        if (nor->PeekByte(base + i) != dsp[i]) {
            nor->PokeBytes(base, dsp.data(), static_cast<uint32_t>(dsp.size()));
            return;
        }
    }
}

// All three, and no stun listeners, as each boot of a harness starts.
inline void PrepareBoot() {
    ResetDriverRam();
    SIG_StunResetForTest();  // the stun listener list lives on the heap of the boot that made it
    PERS_RouteResetForTest();  // so do the route listener's array and timer; its start runs once a boot
    GPS_ResetForTest();        // and the GPS driver's line buffer, timers and position-client table
    // The accessory modules create their timers and players once per start
    // (a second creation is a fatal stop); those of an earlier boot are gone.
    PERS_AccResetForTest();
    PERS_AlertResetForTest();
    PERS_OutResetForTest();
    PERS_AccSelectorResetForTest();
    UIMMI_IndicationsResetForTest();  // the LED refresh timer and request nodes of an earlier boot
    // The engine's signals reach the screens only once this boot's mode is
    // applied (an earlier boot's display and windows are gone).
    UIMMI_HandlersResetForTest();
    if (WithDspProgram()) PutDspProgram();
    CP_SetRfStartForTest(WithRfStart());
}

}  // namespace boot_reset
