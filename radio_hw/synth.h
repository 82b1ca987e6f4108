// Frequency synthesiser: turns a wanted frequency into the seven 24-bit
// words of the fractional-N synthesiser, the 32-bit word of the FPGA's
// fractional reference generator and the two 16-bit modulation words of a
// transmit profile; owns the synthesiser parameters of database 0, the first
// IF and injection side, the integer-boundary spur avoidance and the two
// lock monitors (receiver and transmitter).
//
// The parameters are loaded once at FPGA start in the "CP task" init; the
// retune computations and the lock monitors run in the "IO_HI task"; the
// calibration procedures and the test console call the setters directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "radio_hw/synth_bands.h"

// One profile's synthesiser record, in this order.
struct SYNTH_Record {
    uint32_t integer;        // N
    uint32_t fraction;       // F (22 bits)
    uint32_t word0;          // integer and fraction
    uint32_t word3;          // modulus low part, reference divider
    uint32_t word5;          // fixed
    uint32_t word7;          // 0x700C87 with a 4-bit setting in bits 16-19
    uint32_t word9;          // fixed
    uint32_t word11;         // modulus high part, fraction high part
    uint32_t word13;         // 0xD, 14-bit setting in bits 4-17, 4-bit setting in bits 18-21
    uint16_t deviation;      // transmit: VCO-path modulation scale; receive 0
    uint32_t reference;      // reference generator tuning word
    uint32_t fine;           // transmit: reference-path modulation scale; receive 0
    int32_t ref_offset;      // spur-avoidance offset used, Hz
    uint32_t lo_hz;          // the frequency the words produce
    uint8_t high_side;       // receive: LO above the received frequency
    uint8_t transmit;        // 1 for a transmit record
};

// Defaults before database 0 is read.
inline constexpr uint32_t SYNTH_DEFAULT_PRESCALER = 8;
inline constexpr uint32_t SYNTH_DEFAULT_DIVIDER = 5;
inline constexpr uint32_t SYNTH_DEFAULT_MODULUS = 4194301;  // 0x3FFFFD
inline constexpr uint32_t SYNTH_MAX_MODULUS = 0x3FFFFF;
inline constexpr uint32_t SYNTH_MAX_DIVIDER = 63;
inline constexpr uint32_t SYNTH_DEFAULT_REFERENCE = 107000000;
inline constexpr uint32_t SYNTH_DEFAULT_CLOCK = 26000000;
inline constexpr uint32_t SYNTH_DEFAULT_STEP = 50000;
inline constexpr uint32_t SYNTH_IF_LOW_HZ = 21400000;
inline constexpr uint32_t SYNTH_IF_HIGH_HZ = 45100000;

// Lock monitor directions.
inline constexpr uint32_t SYNTH_RX = 0;
inline constexpr uint32_t SYNTH_TX = 1;

// Values given to lock listeners.
enum SYNTH_LockEvent : uint32_t {
    SYNTH_LOCK_LOCKED = 0,
    SYNTH_LOCK_UNLOCKED = 1,
    SYNTH_LOCK_TABLE_FULL = 2,
    SYNTH_LOCK_ALREADY_REGISTERED = 3,
    SYNTH_LOCK_NOT_REGISTERED = 4,
};
inline constexpr uint32_t SYNTH_LOCK_LISTENERS = 5;
inline constexpr uint32_t SYNTH_LOCK_PERIOD_MS = 50;
inline constexpr uint32_t SYNTH_UNLOCK_PERIOD_MS = 20;
typedef void SYNTH_LockListener(uint32_t* event);

// Deviation calibration table size.
inline constexpr uint32_t SYNTH_DEVIATION_POINTS = 8;

// Error report codes.
inline constexpr uint32_t SYNTH_ERR_BAD_IF = 105;
inline constexpr uint32_t SYNTH_ERR_ZERO_CLOCK = 132;
inline constexpr uint32_t SYNTH_ERR_ZERO_DIVISOR = 196;

extern "C" {
// ---- parameters
void SYNTH_LoadParameters(void);
void SYNTH_LoadReference(void);
void SYNTH_LoadWordParameters(uint32_t synth_reference);
uint32_t SYNTH_GetBand(void);
uint32_t SYNTH_IfClass(void);
uint32_t SYNTH_GetIf(void);
uint32_t SYNTH_GetInjection(void);

// ---- words
void SYNTH_ComputeWords(uint32_t lo_hz, int32_t* offset, SYNTH_Record* record, uint32_t transmit);
uint32_t SYNTH_SetRxFrequency(uint32_t rx_hz, SYNTH_Record* record);
void SYNTH_SetTxFrequency(uint32_t tx_hz, SYNTH_Record* record);
uint32_t SYNTH_IsHighSide(const SYNTH_Record* record);
void SYNTH_SetTxFlag(uint32_t value, SYNTH_Record* record);

// ---- settings (test commands, calibration)
void SYNTH_SetRxRefOffset(int32_t hz);
void SYNTH_SetTxRefOffset(int32_t hz);
int32_t SYNTH_GetRxRefOffset(void);
int32_t SYNTH_GetTxRefOffset(void);
uint32_t SYNTH_SetRxDivider(uint32_t r);
uint32_t SYNTH_SetTxDivider(uint32_t r);
uint32_t SYNTH_GetRxDivider(void);
uint32_t SYNTH_GetTxDivider(void);
uint32_t SYNTH_SetModulus(uint32_t mod);
uint32_t SYNTH_GetModulus(void);
uint32_t SYNTH_GetPrescaler(void);
uint32_t SYNTH_GetReference(void);
uint32_t SYNTH_GetClock(void);
uint32_t SYNTH_GetStep(void);
uint32_t SYNTH_SetRxWord13Upper(SYNTH_Record* record, uint32_t value);
uint32_t SYNTH_SetTxWord13Upper(SYNTH_Record* record, uint32_t value);
uint32_t SYNTH_SetRxWord13Lower(SYNTH_Record* record, uint32_t value);
uint32_t SYNTH_SetTxWord13Lower(SYNTH_Record* record, uint32_t value);
uint32_t SYNTH_SetRxWord7Field(SYNTH_Record* record, uint32_t value);
uint32_t SYNTH_SetTxWord7Field(SYNTH_Record* record, uint32_t value);
uint32_t SYNTH_GetRxWord13Upper(void);
uint32_t SYNTH_GetTxWord13Upper(void);
uint32_t SYNTH_GetRxWord13Lower(void);
uint32_t SYNTH_GetTxWord13Lower(void);
uint32_t SYNTH_GetRxWord7Field(void);
uint32_t SYNTH_GetTxWord7Field(void);
uint32_t SYNTH_OverrideRefOffset(int32_t hz);
void SYNTH_ReleaseRefOffset(void);
uint32_t SYNTH_GetLastInteger(void);
uint32_t SYNTH_GetLastFraction(void);
void SYNTH_SetDeviationConstant(uint32_t k);
uint32_t SYNTH_GetDeviationConstant(void);

// ---- reference and modulation
uint32_t SYNTH_ReferenceWord(int32_t offset, uint32_t transmit);
uint64_t SYNTH_ModulationNumerator(int32_t offset);
uint16_t SYNTH_ModulationScale(uint32_t hz, const SYNTH_Record* record);
void SYNTH_SetModulationWords(SYNTH_Record* record, uint32_t hz, uint16_t deviation);
uint16_t SYNTH_FineWordFromHz(int32_t hz);
// The fine word is a signed 16-bit value.
int32_t SYNTH_HzFromFineWord(uint16_t word);
int64_t SYNTH_LoFrequency(uint32_t reference_hz, uint32_t transmit, const SYNTH_Record* record);
int32_t SYNTH_RxIfResidual(const SYNTH_Record* receive_record);
// Control register 11 bits 16-23 from a reference offset.
void SYNTH_WriteOffsetCorrection(int32_t offset);
int32_t SYNTH_OffsetCorrection(int32_t offset);

// ---- deviation calibration table (8 points, frequency ascending)
bool SYNTH_SetDeviationTable(const uint32_t freq_hz[SYNTH_DEVIATION_POINTS],
                             const uint16_t value[SYNTH_DEVIATION_POINTS]);
void SYNTH_ClearDeviationTable(void);
uint16_t SYNTH_DeviationValue(uint32_t hz);

// ---- lock monitors (direction SYNTH_RX or SYNTH_TX)
void SYNTH_LockMonitorStart(uint32_t direction);
void SYNTH_LockMonitorTick(uint32_t direction);
void SYNTH_AddLockListener(uint32_t direction, SYNTH_LockListener* listener);
void SYNTH_RemoveLockListener(uint32_t direction, SYNTH_LockListener* listener);
// Caller-side wrappers: post the registration to the "IO_HI task".
void SYNTH_PostAddLockListener(uint32_t direction, SYNTH_LockListener* listener);
void SYNTH_PostRemoveLockListener(uint32_t direction, SYNTH_LockListener* listener);
void SYNTH_ForceLockReport(uint32_t direction);
void SYNTH_SuppressLockReports(void);
void SYNTH_AllowLockReports(void);
uint32_t SYNTH_RxLockState(void);
uint32_t SYNTH_TxLockState(void);
// The current poll period of a monitor in ms (tests, console).
uint32_t SYNTH_LockPeriod(uint32_t direction);

void SYNTH_ResetForTest(void);
}
