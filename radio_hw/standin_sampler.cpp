// Stand-in until radio hardware control offers these operations.
#include "radio_hw/standin_sampler.h"

#include "radio_hw/rf_power.h"
#include "radio_hw/rx_status.h"

#include <cyg/kernel/kapi.h>

namespace {
IOTXRX_LevelReportSettings g_settings{};
volatile uint8_t g_has_result = 0;
volatile uint8_t g_result = 0;

// Runs as a sample listener. The value is stored before the flag, so a reader that sees the flag
// set finds a value behind it.
void Keep(const uint8_t* detected) {
    g_result = *detected != 0 ? 1 : 0;
    g_has_result = 1;
}
}  // namespace

extern "C" {
void IOTXRX_ConfigureLevelReports(const IOTXRX_LevelReportSettings* settings) { g_settings = *settings; }
void IOTXRX_StartLevelSampling(void) { IOTXRX_SamplingOn(); }
void IOTXRX_StopLevelSampling(void) { IOTXRX_SamplingOff(); }

void IOTXRX_DetectorStart(void) {
    // Cleared before the listener is added, so a result from an earlier run cannot pass for one of
    // this run.
    g_has_result = 0;
    IOTXRX_AddSampleListener(Keep);
    IOTXRX_StartSquelchMonitor();
}

void IOTXRX_DetectorStop(void) {
    IOTXRX_StopSquelchMonitor();
    IOTXRX_RemoveSampleListener(Keep);
    g_has_result = 0;
}

uint32_t IOTXRX_ReadDetectorResult(uint8_t* detected) {
    // Other threads cannot run between the two reads, so flag and value belong together.
    cyg_scheduler_lock();
    const bool has = g_has_result != 0;
    const uint8_t value = g_result;
    cyg_scheduler_unlock();
    // With no result yet, *detected keeps what the caller put there.
    if (!has) return 1;
    *detected = value;
    return 0;
}

const IOTXRX_LevelReportSettings* IOTXRX_LevelReportSettingsForTest(void) { return &g_settings; }
}
