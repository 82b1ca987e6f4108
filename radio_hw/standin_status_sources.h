// Stand-in until the receiver status byte, the receiver's level and mode
// queries, the DSP measurement switches and the front-end values exist as
// the radio status service and the signal-strength report read them: fixed
// answers that tests can set, switches recorded in the stand-ins' call log.
#pragma once

#include <cstdint>

extern "C" {
uint8_t RXSTAT_GetStatusByte(void);  // 0: no receiver status
// The receiver's level in tenths of dBm; false when it reports none.
bool IOTXRX_GetReceiverLevel(int16_t* level);
uint32_t IOTXRX_GetReceiverMode(void);
void DSP_SetMeasurementReports(uint8_t on);
void DSP_SetMeasurement(uint8_t on);
uint32_t RF_GetFrontEndCalibration(void);
uint32_t RF_GetFrontEndValue2(void);

// ---- tests
void RXSTAT_SetStatusByteForTest(uint8_t value);
// has_level false: the receiver reports no level.
void IOTXRX_SetReceiverForTest(bool has_level, int16_t level, uint32_t mode);
void RF_SetFrontEndValuesForTest(uint32_t calibration, uint32_t value2);
void STANDIN_StatusSourcesResetForTest(void);
}
