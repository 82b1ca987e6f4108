// RF calibration procedures run on the radio itself for the test console:
//
// - the transmitter VCO deviation calibration: keys the transmitter at the
//   centre frequency and a step below and above it, averages 150 readings of
//   ADC channel 3 at each side, derives the deviation scale and word, and
//   confirms it with the DSP (request 131, answered by message 77) ten times
//   before a last check;
// - the reference-frequency calibration: averages the DSP's frequency error
//   over 500 samples on a test frequency, hands the raw result to the
//   console, and after the console has set new receive and transmit
//   reference offsets measures again and accepts or rejects them;
// - storing the transmit deviation table measured by the deviation-table
//   measurement into settings items 28 and 29 and the synthesiser.
//
// Both procedures run their steps as call-messages in the "CP task": the
// sequence completions, timers, sample schedules and DSP replies only post.
// Lock-monitor reports are suppressed while they run.
#pragma once

#include <cstdint>

#include "radio_hw/tx_devmeasure.h"

inline constexpr uint32_t RFCAL_DEV_VALUE = 145640000;
inline constexpr uint32_t RFCAL_DEV_SAMPLES = 150;
inline constexpr uint32_t RFCAL_REF_SAMPLES = 500;
inline constexpr uint32_t RFCAL_GAIN_LIMIT = 2000;  // analog control 6, scaled
inline constexpr uint32_t RFCAL_REF_CLOCK = 26000000;
inline constexpr uint16_t RFCAL_EVT_DEVIATION_STORED = 0x0C36;  // to the "PERS task"

enum RFCAL_DevCalResult : uint32_t {
    RFCAL_DEV_OK = 0,
    RFCAL_DEV_GAIN_TOO_HIGH = 1,
    RFCAL_DEV_LOCK_FAILED = 2,
    RFCAL_DEV_VERIFY_FAILED = 3,  // known to the console; no step produces it
    RFCAL_DEV_REPLY_TIMEOUT = 4,
};

// Deviation calibration states (13 = failed).
enum RFCAL_DevCalState : uint32_t {
    RFCAL_DEV_IDLE = 0,
    RFCAL_DEV_FAILED = 13,
};

// Handed to the console after the first reference measurement.
struct RFCAL_RefCalRecord {
    uint32_t divider;      // receive divider R
    uint32_t integer;      // last N
    uint32_t fraction;     // last F
    uint32_t modulus;      // MOD
    uint32_t frequency;    // test frequency, Hz
    int32_t error;         // 2 x the accumulated frequency error
    uint32_t zero;
    uint32_t clock;        // 26000000
};

typedef void RFCAL_DevCalCallback(uint32_t result, uint32_t value);
typedef void RFCAL_RefCalCallback(const RFCAL_RefCalRecord* record);
typedef void RFCAL_RefCalVerdict(uint32_t passed, int32_t rx_offset, int32_t tx_offset, int32_t value);

extern "C" {
void RFCAL_DevCalStart(RFCAL_DevCalCallback* callback, uint32_t f0);
// The DSP's answer to the deviation check (posts the reply step).
void RFCAL_DevCalDspReply(uint16_t value);
// The reply step itself, as the "CP task" target of DSP message 77 (one
// big-endian word).
void RFCAL_OnDspMessage77(void* payload);
void RFCAL_ApplyDeviationWord(uint16_t w);

void RFCAL_RefCalStart(RFCAL_RefCalCallback* completion, RFCAL_RefCalVerdict* verdict, uint32_t frequency);
void RFCAL_RefCalRestart(RFCAL_RefCalCallback* completion, RFCAL_RefCalVerdict* verdict, int32_t tx_offset,
                         int32_t rx_offset);
void RFCAL_RefCalAbort(void);
// True while a reference (TCXO) procedure runs (a start is then ignored)
// and while the deviation calibration runs (a start is then a fatal stop).
bool RFCAL_RefCalBusy(void);
bool RFCAL_DevCalBusy(void);

void RFCAL_StoreDeviationTable(uint32_t result, uint32_t ok, IOTXRX_DeviationMeasurement* record);
void RFCAL_RequestDeviationTable(uint32_t start, uint32_t have_data, IOTXRX_DeviationMeasurement* record);

// ---- tests
struct RFCAL_DevCalView {
    uint32_t state;
    bool context;
    uint32_t band, wide, f0, f_low, f_high, m_low, m_high, count, last_w, last_reply, result;
    uint16_t scale;
    uint8_t counter, threshold;
};
void RFCAL_GetDevCalForTest(RFCAL_DevCalView* out);
uint32_t RFCAL_RefCalStateForTest(void);
void RFCAL_CalProcResetForTest(void);
}
