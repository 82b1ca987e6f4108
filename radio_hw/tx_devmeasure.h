// Transmit deviation-table measurement: steps the transmit synthesiser
// (prepared, not keyed) through nine configured frequencies, averages 20
// readings of ADC channel 3 at each after 20 ms of settling, and computes
// the slope between neighbouring points (Hz per ADC step). The eight slopes
// at the eight midpoints form the synthesiser's deviation table; each is also
// checked against an expected slope within a percentage tolerance. Runs in
// the "IO_HI task" as a chain of posted steps; the result goes to the
// requester's callback with the whole record.
//
// Settings item 29 holds the eight values (big-endian u16) and item 28 the
// eight frequencies (big-endian u32) of the table.
#pragma once

#include <cstdint>

inline constexpr uint32_t IOTXRX_DEV_POINTS = 9;
inline constexpr uint32_t IOTXRX_DEV_SLOPES = 8;
inline constexpr uint32_t IOTXRX_DEV_VALUES_ITEM = 29;
inline constexpr uint32_t IOTXRX_DEV_FREQUENCIES_ITEM = 28;
inline constexpr uint8_t IOTXRX_DEV_DEFAULT_TOLERANCE = 35;

// Measurement status given to the callback.
enum IOTXRX_DevStatus : uint32_t {
    IOTXRX_DEV_FINISHED = 0,
    IOTXRX_DEV_NO_DATABASE = 1,
    IOTXRX_DEV_NOT_READY = 2,
    IOTXRX_DEV_NO_RECORD = 3,
};

// Error report codes.
inline constexpr uint32_t IOTXRX_ERR_DEV_CALLBACK_REPLACED = 242;
inline constexpr uint32_t IOTXRX_ERR_DEV_RECORD_REUSED = 246;
inline constexpr uint32_t IOTXRX_ERR_DEV_LOAD_WHILE_RUNNING = 367;

// The measurement record (heap), fields in order.
struct IOTXRX_DeviationMeasurement {
    uint32_t frequencies[IOTXRX_DEV_POINTS];  // Hz
    uint16_t samples[IOTXRX_DEV_POINTS];      // averaged channel 3 readings
    uint32_t midpoints[IOTXRX_DEV_SLOPES];    // Hz
    uint16_t expected[IOTXRX_DEV_SLOPES];
    uint16_t measured[IOTXRX_DEV_SLOPES];     // 65535 for equal samples
    uint8_t tolerance;                        // percent
    uint8_t settings_valid;
    uint8_t point;                            // next point, 0..9
};

typedef void IOTXRX_DeviationResult(uint32_t status, uint32_t pass, IOTXRX_DeviationMeasurement* record);

extern "C" {
// Posts the start to the "IO_HI task".
void IOTXRX_StartDeviationMeasurement(IOTXRX_DeviationResult* callback, uint8_t tolerance);
// Rebuilds the synthesiser's deviation table from settings items 28 and 29.
void IOTXRX_LoadDeviationTable(void);

// The slopes of a record whose samples are all taken; 1 when every slope
// lies within the record's tolerance of its expected value.
uint32_t IOTXRX_ComputeDeviationSlopes(IOTXRX_DeviationMeasurement* record);

// The items' images.
void IOTXRX_EncodeDeviationTable(const IOTXRX_DeviationMeasurement* record, uint8_t values[16],
                                 uint8_t frequencies[32]);
void IOTXRX_DecodeDeviationTable(const uint8_t values[16], const uint8_t frequencies[32],
                                 uint16_t value_out[IOTXRX_DEV_SLOPES], uint32_t frequency_out[IOTXRX_DEV_SLOPES]);

// ---- tests
bool IOTXRX_DeviationMeasurementRunning(void);
void IOTXRX_DevMeasureResetForTest(void);
}
