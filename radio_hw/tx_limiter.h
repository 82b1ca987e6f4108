// Transmitter power limiter: watches the board temperature, the supply and
// the RF power detector through the ADC scans and turns them into limit
// flags, the highest transmit power level allowed (0..5, handed to the power
// cap) and warning bits for call processing. Also the detector's running
// average while transmitting and the per-level power byte.
//
// A small machine of plain states, paced by its own periodic timer (50 ms,
// 25 ms while the transmitter is keyed) and by the completion of the ADC
// scans; every step runs in the "IO_HI task".
#pragma once

#include <cstdint>

// Limit flags.
inline constexpr uint32_t IOTXRX_LIMIT_TEMP1 = 0x01;
inline constexpr uint32_t IOTXRX_LIMIT_TEMP2 = 0x02;
inline constexpr uint32_t IOTXRX_LIMIT_TEMP3 = 0x04;
inline constexpr uint32_t IOTXRX_LIMIT_SUPPLY3 = 0x10;
inline constexpr uint32_t IOTXRX_LIMIT_DETECTOR_LOW = 0x20;

// Warning bits.
inline constexpr uint32_t IOTXRX_WARN_TEMPERATURE = 0x1;
inline constexpr uint32_t IOTXRX_WARN_SUPPLY = 0x2;

// The detector reading (source millivolts) at or below which the power is low.
inline constexpr uint16_t IOTXRX_DETECTOR_LOW_MV = 249;
inline constexpr uint16_t IOTXRX_SUPPLY_MIN_MV = 3000;

// Error report codes.
inline constexpr uint32_t IOTXRX_ERR_TEMPERATURE_THRESHOLD = 83;
inline constexpr uint32_t IOTXRX_ERR_LIMITER_OVERRUN = 784;
inline constexpr uint32_t IOTXRX_ERR_DETECTOR_LOW = 1186;

extern "C" {
uint32_t IOTXRX_LimiterStart(void);  // 1 started, 0 already running
void IOTXRX_LimiterAdcDone(void);    // a notifying scan finished (posts)
void IOTXRX_LimiterTxRamped(void);   // the transmitter reports keyed
void IOTXRX_LimiterSetOverride(uint32_t on);
void IOTXRX_LimiterLowVoltageOverride(uint32_t on);  // posts
void IOTXRX_LimiterClearStage(void);
void IOTXRX_LimiterEnableSupplyCheck(void);
uint32_t IOTXRX_LevelFromFlags(uint32_t flags);
uint32_t IOTXRX_GetWarnings(void);
bool IOTXRX_AnyWarning(void);
uint8_t IOTXRX_GetLevelPowerByte(void);
// The transmitting flag: 1 from a keyed evaluation until three scans after
// the transmission.
uint8_t IOTXRX_IsTransmitting(void);
uint16_t IOTXRX_GetSupplyReading(void);
// The averaged detector reading (source millivolts); true when valid.
bool IOTXRX_GetDetectorAverage(uint16_t* out);

// ---- tests
struct IOTXRX_LimiterState {
    uint32_t state;
    uint32_t period_ms;
    uint32_t overruns;
    uint32_t flags;
    uint32_t warnings;
    uint32_t stage;
    uint32_t countdown;
    uint32_t temperature_band;
    uint32_t band_count;
    uint16_t thresholds[4];
    uint32_t supply_band;
    uint32_t supply_countdown;
    uint8_t keyed_sample;
    uint8_t check_a, check_b;
    uint8_t override_flag, low_voltage_override, supply_enabled;
    uint16_t power_words[6];
    uint8_t last_valid;
    uint16_t last_value;
};
void IOTXRX_GetLimiterStateForTest(IOTXRX_LimiterState* out);
// Calls of IOTXRX_LimiterTxRamped and IOTXRX_LimiterClearStage since the reset.
uint32_t IOTXRX_LimiterRampedForTest(void);
uint32_t IOTXRX_LimiterClearedForTest(void);
void IOTXRX_LimiterResetForTest(void);
}
