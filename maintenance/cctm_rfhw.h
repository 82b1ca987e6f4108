// RF hardware, measurement and statistics test commands of the "CP task"
// table: the keyed test transmission through call processing, the trims of
// the current transmit sequence, the transmitter ramp, hardware timers and
// power level, board control fields, the pulse of RF controls 9 and 10, ADC
// measurements, the audio peak meters and the DSP link's round-trip
// statistics.
// "CP task" (the pulse's completion runs in the "IO_HI task" and posts).
#pragma once

#include <cstdint>

#include "system/sidata.h"

inline constexpr uint32_t CCTM_RFHW_ERR_NO_REQUEST = 3541;
inline constexpr uint32_t CCTM_RFHW_ERR_FOREIGN_ID = 3542;
inline constexpr uint32_t CCTM_RFHW_ERR_NO_REPLY = 3543;
// Fatal: the first write of the RF control pulse refused; 902 given a
// request it cannot take.
inline constexpr uint32_t CCTM_RFHW_FATAL_PULSE = 3544;
inline constexpr uint32_t CCTM_RFHW_FATAL_902 = 3545;

inline constexpr uint32_t CCTM_TEST_TX_ID = 18;
inline constexpr uint32_t CCTM_PULSE_ID = 68;
inline constexpr uint16_t CCTM_MSG_TEST_TX = 0x1804;
inline constexpr uint32_t CCTM_HW_TIMER_MAX_US = 5333;
inline constexpr uint32_t CCTM_HW_TIMER_204_MAX_US = 4000;
// The stored audio peaks: settings item with id 71 (index 26, 8 bytes).
inline constexpr uint32_t CCTM_AUDIO_PEAKS_ITEM = 26;

extern "C" {
void CCTM_TestTransmit(const SICCTM_Request* request, SICCTM_ReplyBody* reply);       // 33 (18)
void CCTM_SequenceTrim(const SICCTM_Request* request, SICCTM_ReplyBody* reply);       // 114 (46), 304 (76), 331 (95), 332 (96)
void CCTM_RampCoefficients(const SICCTM_Request* request, SICCTM_ReplyBody* reply);   // 373 (134)
void CCTM_HardwareTimers(const SICCTM_Request* request, SICCTM_ReplyBody* reply);     // 330 (94)
void CCTM_TxPowerLevel(const SICCTM_Request* request, SICCTM_ReplyBody* reply);       // 326 (90)
void CCTM_ControlField(const SICCTM_Request* request, SICCTM_ReplyBody* reply);       // 30 (15), 31 (16), 383 (144), 384 (145)
void CCTM_PulseRfControls(const SICCTM_Request* request, SICCTM_ReplyBody* reply);    // 296 (68)
void CCTM_AdcAverage(const SICCTM_Request* request, SICCTM_ReplyBody* reply);         // 47 (24)
void CCTM_AdcChannel1(const SICCTM_Request* request, SICCTM_ReplyBody* reply);        // 329 (93)
void CCTM_CurrentSense(const SICCTM_Request* request, SICCTM_ReplyBody* reply);       // 328 (92)
void CCTM_NoFacility(const SICCTM_Request* request, SICCTM_ReplyBody* reply);         // 318 (83), 319 (84)
void CCTM_AudioPeaks(const SICCTM_Request* request, SICCTM_ReplyBody* reply);         // 49 (25)
void CCTM_RoundTripStats(const SICCTM_Request* request, SICCTM_ReplyBody* reply);     // 150 (59)
void CCTM_HexText902(const SICCTM_Request* request, SICCTM_ReplyBody* reply);         // 902 (247)

}
