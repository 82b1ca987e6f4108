// Stand-in until the receiver status byte, the receiver's level and mode, the DSP measurement switches and the front-end values exist.
#include "radio_hw/standin_status_sources.h"

#include "system/util_standin_log.h"

namespace {
uint8_t g_status = 0;
bool g_has_level = false;
int16_t g_level = 0;
uint32_t g_mode = 0;
uint32_t g_cal = 0;
uint32_t g_value2 = 0;
}  // namespace

extern "C" {
uint8_t RXSTAT_GetStatusByte(void) { return g_status; }
bool IOTXRX_GetReceiverLevel(int16_t* level) {
    // *level is written only when a level is present; on false the caller's variable keeps its old
    // value.
    if (g_has_level) *level = g_level;
    return g_has_level;
}
uint32_t IOTXRX_GetReceiverMode(void) { return g_mode; }
// The switch state is not kept here; the call log entry, with the value as its argument, is the
// only trace of the call.
void DSP_SetMeasurementReports(uint8_t on) { STANDIN_Call("DSP_SetMeasurementReports", nullptr, on); }
void DSP_SetMeasurement(uint8_t on) { STANDIN_Call("DSP_SetMeasurement", nullptr, on); }
uint32_t RF_GetFrontEndCalibration(void) { return g_cal; }
uint32_t RF_GetFrontEndValue2(void) { return g_value2; }

void RXSTAT_SetStatusByteForTest(uint8_t value) { g_status = value; }
void IOTXRX_SetReceiverForTest(bool has_level, int16_t level, uint32_t mode) {
    // The level is stored even when has_level is false, but the getter then never hands it out.
    g_has_level = has_level;
    g_level = level;
    g_mode = mode;
}
void RF_SetFrontEndValuesForTest(uint32_t calibration, uint32_t value2) {
    g_cal = calibration;
    g_value2 = value2;
}
void STANDIN_StatusSourcesResetForTest(void) {
    // Puts back the values the variables start with; the call log is not touched here.
    g_status = 0;
    g_has_level = false;
    g_level = 0;
    g_mode = 0;
    g_cal = g_value2 = 0;
}
}
