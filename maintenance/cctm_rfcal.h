// RF calibration test commands of the "CP task" table: the reference
// oscillator (TCXO) calibration and its verification, the transmitter VCO
// deviation calibration, the stored calibration values, the frequency
// offsets, the loop control voltage, the receiver level offset and curve,
// control register 11 and averaged measurements.
// "CP task": the calibration procedures call back there; the measurement
// timers post there.
#pragma once

#include <cstdint>

#include "system/sidata.h"

struct OS_Message;

inline constexpr uint32_t CCTM_RFCAL_ERR_NO_REQUEST = 3561;
inline constexpr uint32_t CCTM_RFCAL_ERR_FOREIGN_ID = 3562;
inline constexpr uint32_t CCTM_RFCAL_ERR_NO_REPLY = 3563;
// Reported: a re-tune after an offset change found the test-transmit
// machine busy.
inline constexpr uint32_t CCTM_RFCAL_ERR_APPLY_BUSY = 3564;
// Fatal: message 0x1022 without a recorded completion step; the mean of an
// empty accumulator.
inline constexpr uint32_t CCTM_RFCAL_FATAL_NO_STEP = 3565;
inline constexpr uint32_t CCTM_RFCAL_FATAL_EMPTY_MEAN = 3566;

inline constexpr uint32_t CCTM_TCXO_CAL_ID = 69;
inline constexpr uint32_t CCTM_DEV_CAL_ID = 70;
inline constexpr uint32_t CCTM_TCXO_VERIFY_ID = 72;
inline constexpr uint32_t CCTM_LOOP_MEASURE_ID = 82;
inline constexpr uint32_t CCTM_DSP_LEVEL_AVERAGE_ID = 147;
inline constexpr uint16_t CCTM_MSG_MEASUREMENT_DONE = 0x1022;
inline constexpr uint32_t CCTM_MEASUREMENT_SAMPLES = 50;
inline constexpr uint32_t CCTM_MEASUREMENT_STEP_MS = 10;
inline constexpr uint32_t CCTM_VCO_CAL_ITEM = 29;
inline constexpr uint32_t CCTM_VCO_VALUES = 8;

extern "C" {
void CCTM_TcxoCal(const SICCTM_Request* request, SICCTM_ReplyBody* reply);          // 297 (69)
void CCTM_TxVcoDevCal(const SICCTM_Request* request, SICCTM_ReplyBody* reply);      // 298 (70)
void CCTM_Unsupported299(const SICCTM_Request* request, SICCTM_ReplyBody* reply);   // 299 (71)
void CCTM_TcxoVerify(const SICCTM_Request* request, SICCTM_ReplyBody* reply);       // 300 (72)
void CCTM_VcxoCal(const SICCTM_Request* request, SICCTM_ReplyBody* reply);          // 301 (73)
void CCTM_VcoCal(const SICCTM_Request* request, SICCTM_ReplyBody* reply);           // 302 (74)
void CCTM_StoredCalValues(const SICCTM_Request* request, SICCTM_ReplyBody* reply);  // 508 (179)
void CCTM_FrequencyOffsets(const SICCTM_Request* request, SICCTM_ReplyBody* reply); // 371 (132)
void CCTM_LoopVoltage(const SICCTM_Request* request, SICCTM_ReplyBody* reply);      // 379 (140)
void CCTM_ReleaseLoopVoltage(const SICCTM_Request* request, SICCTM_ReplyBody* reply);  // 382 (143)
void CCTM_LoopMeasurement(const SICCTM_Request* request, SICCTM_ReplyBody* reply);  // 313 (82)
void CCTM_DetectorAverage(const SICCTM_Request* request, SICCTM_ReplyBody* reply);  // 378 (139)
void CCTM_DspLevelAverage(const SICCTM_Request* request, SICCTM_ReplyBody* reply);  // 387 (147)
void CCTM_RxLevelOffset(const SICCTM_Request* request, SICCTM_ReplyBody* reply);    // 377 (138)
void CCTM_RebuildRxLevelCurve(const SICCTM_Request* request, SICCTM_ReplyBody* reply);  // 340 (101)
void CCTM_ClearRxLevelAdjust(const SICCTM_Request* request, SICCTM_ReplyBody* reply);   // 341 (102)
void CCTM_CalCurve5(const SICCTM_Request* request, SICCTM_ReplyBody* reply);        // 388 (148)
void CCTM_Control11Low(const SICCTM_Request* request, SICCTM_ReplyBody* reply);     // 507 (178)
void CCTM_FrontEndTrims(const SICCTM_Request* request, SICCTM_ReplyBody* reply);   // 372 (133)
void CCTM_TrimWords(const SICCTM_Request* request, SICCTM_ReplyBody* reply);       // 406 (165)

// Message 0x1022: runs the recorded completion step of the loop-voltage
// measurement once.
void CCTM_OnMeasurementDone(const OS_Message* msg);

// ---- tests
void CCTM_RfcalResetForTest(void);
}
