// Transmitter power levels, ramp tables, receive filter selection, the DSP's
// received-level reports, the audio-mode hold and the posted transceiver
// requests.
//
// Power levels 0..5: per-frequency power-control values from calibration
// curves (database 0), per-level bytes A and B and the ramp shape each level
// uses, combined into transmit profile registers 12..14 and applied live
// when the allowed level changes. Ramp shapes live in up to six FPGA banks
// (handles 1..6; handle 0 means none). The start-up loads run once in the
// "CP task" init; the RF work and the level reports run in the "IO_HI task".
#pragma once

#include <cstdint>

#include "radio_hw/fpga.h"
#include "radio_hw/rf_paths.h"

inline constexpr uint32_t IOTXRX_LEVELS = 6;
inline constexpr uint32_t IOTXRX_RAMP_SLOTS = 6;
inline constexpr uint32_t IOTXRX_RAMP_BYTES = 64;
inline constexpr uint32_t IOTXRX_CURVE_POINTS = 20;
inline constexpr int16_t IOTXRX_LEVEL_RESET = -1300;

// The power-control values of one frequency.
struct IOTXRX_LevelRecord {
    uint8_t byte0;
    uint8_t byte1;
    uint16_t level[IOTXRX_LEVELS];
};

// What a transmit sequence object carries: the level row in use, the
// transmit profile record and the profile image.
struct IOTXRX_Transmitter {
    uint32_t row;
    FPGA_TxProfileRecord record;
    FPGA_RegisterImage image;
};

// A posted transceiver request: op 0 idle, 1 and 2 the modes; the
// completion gets a pointer to {0, answer}.
typedef void IOTXRX_RequestDone(const uint32_t* result);
struct IOTXRX_Request {
    uint32_t op;
    IOTXRX_SequenceObject* first;
    IOTXRX_SequenceObject* second;
    IOTXRX_RequestDone* done;
};

extern "C" {
// ---- power data and profiles
void IOTXRX_LoadPowerData(void);
void IOTXRX_LevelRecordForFrequency(uint32_t frequency, IOTXRX_LevelRecord* record);
void IOTXRX_BuildLevelProfile(uint32_t row, const IOTXRX_LevelRecord* levels, FPGA_TxProfileRecord* record);
void IOTXRX_PrepareTx(const IOTXRX_TxRecord* request, uint32_t row, FPGA_TxProfileRecord* record,
                      IOTXRX_LevelRecord* levels);
uint32_t IOTXRX_BuildTxObject(const IOTXRX_TxRecord* request, IOTXRX_Transmitter* tx, IOTXRX_LevelRecord* levels);
uint32_t IOTXRX_SetPowerCap(uint32_t cap, const IOTXRX_TxRecord* request, const IOTXRX_LevelRecord* levels,
                            IOTXRX_Transmitter* tx);
uint32_t IOTXRX_ApplyLevel(uint32_t row, const IOTXRX_LevelRecord* levels, IOTXRX_Transmitter* tx);
uint32_t IOTXRX_CommitTx(const IOTXRX_TxRecord* request, const IOTXRX_LevelRecord* levels, IOTXRX_Transmitter* tx);
uint32_t IOTXRX_GetPowerCap(void);
uint32_t IOTXRX_SetTxDivider(uint32_t frequency, IOTXRX_Transmitter* tx, uint32_t r);
uint32_t IOTXRX_SetLevelByteA(uint8_t value, uint32_t row, IOTXRX_Transmitter* tx);
uint32_t IOTXRX_SetLevelByteB(uint8_t value, uint32_t row, IOTXRX_Transmitter* tx);
uint8_t IOTXRX_GetLevelByteA(uint32_t row);
uint8_t IOTXRX_GetLevelByteB(uint32_t row);
uint32_t IOTXRX_SetTxSwitch(uint32_t value, IOTXRX_Transmitter* tx);
uint8_t IOTXRX_GetLevelByte0(const IOTXRX_LevelRecord* r);
void IOTXRX_SetLevelByte0(IOTXRX_LevelRecord* r, uint8_t v);
uint8_t IOTXRX_GetLevelByte1(const IOTXRX_LevelRecord* r);
void IOTXRX_SetLevelByte1(IOTXRX_LevelRecord* r, uint8_t v);
uint16_t IOTXRX_GetLevelValue(const IOTXRX_LevelRecord* r, uint32_t row);
void IOTXRX_SetLevelValue(IOTXRX_LevelRecord* r, uint32_t row, uint16_t v);

// ---- ramp tables
uint32_t IOTXRX_RampLoad(const uint8_t bytes[IOTXRX_RAMP_BYTES], uint32_t tag);
uint32_t IOTXRX_RampRewrite(uint32_t handle, const uint8_t bytes[IOTXRX_RAMP_BYTES], uint32_t tag);
void IOTXRX_RampRelease(uint32_t handle);
uint32_t IOTXRX_RampBank(uint32_t handle);
void IOTXRX_RampInit(void);
void IOTXRX_RampReleaseAll(void);
uint32_t IOTXRX_RewriteLevelRamp(uint32_t row, const uint8_t bytes[IOTXRX_RAMP_BYTES], uint32_t tag);
void IOTXRX_ReleaseTxData(void);
// The built-in ramp shapes (fast: handle 1 of the defaults, slow: 2).
const uint8_t* IOTXRX_DefaultRamp(uint32_t slow);

// ---- receive filter and transmit scale
void IOTXRX_LoadRxModeScales(void);
void IOTXRX_SelectRxMode(uint32_t filter, uint32_t index);
void IOTXRX_SetRxSub(uint32_t index);
void IOTXRX_SendTxScale(uint32_t kind);

// ---- level reports ("IO_HI task" handlers of DSP messages 1..4: {s16 bits,
// s16 level}, big-endian)
void IOTXRX_LevelReport1(void* bytes);
void IOTXRX_LevelReport2(void* bytes);
void IOTXRX_LevelReport3(void* bytes);
void IOTXRX_LevelReport4(void* bytes);
// A level measured elsewhere (a DMR burst's level): kept as the last received
// level like a DSP report's, unless call processing blocks level updates.
void IOTXRX_LevelInput(int16_t level);
void IOTXRX_StartSampling(const uint8_t p[20], const uint8_t q[10], uint16_t n);
void IOTXRX_StopSampling(void);
void IOTXRX_SamplingOn(void);
void IOTXRX_SamplingOff(void);
uint8_t IOTXRX_SamplingActive(void);
void IOTXRX_ResetSampling(void);
void IOTXRX_SetReportContext(uint32_t context);
int16_t IOTXRX_GetLevel(void);
uint16_t IOTXRX_QueryLevel35(uint16_t* value);
uint32_t IOTXRX_QueryLevelPair(void);

// ---- audio-mode hold
void IOTXRX_AudioHoldOn(uint32_t reasons);
void IOTXRX_AudioHoldOff(uint32_t reasons);
uint32_t IOTXRX_AudioHoldFree(void);
uint32_t IOTXRX_AudioHoldNested(void);
void IOTXRX_SetAudioRestoreMode(uint32_t mode);

// ---- transceiver requests
uint32_t IOTXRX_EnterIdle(IOTXRX_SequenceObject* first, IOTXRX_SequenceObject* second);
uint32_t IOTXRX_EnterMode(uint32_t mode, IOTXRX_SequenceObject* tx, IOTXRX_SequenceObject* rx);
uint32_t IOTXRX_RunRequest(const IOTXRX_Request* request);

// ---- test-console wrappers
void IOTXRX_SetRxRefOffset(int32_t hz);
void IOTXRX_SetTxRefOffset(int32_t hz);  // also the offset correction of control register 11
int32_t IOTXRX_GetRxRefOffset(void);
int32_t IOTXRX_GetTxRefOffset(void);
void IOTXRX_HoldTuningWords(void);
void IOTXRX_ReleaseTuningWords(void);
uint32_t IOTXRX_SetFineOffsetHz(int32_t hz);
int16_t IOTXRX_GetFineOffsetHz(void);
uint32_t IOTXRX_SetFineWord(uint16_t word);
uint32_t IOTXRX_SetDeviationWord(uint16_t word);
uint32_t IOTXRX_SetTuningWord32(uint32_t word);
uint16_t IOTXRX_GetFineWord(void);
int16_t IOTXRX_GetDeviationWord(void);
uint32_t IOTXRX_GetTuningWord32(void);
uint32_t IOTXRX_OverrideSpurOffset(int32_t hz);
void IOTXRX_ReleaseSpurOffset(void);

// ---- codec switches
void IOTXRX_CodecSwitch89(uint32_t on);
void IOTXRX_CodecSelect91or96(uint32_t select91);
void IOTXRX_CodecSwitch98(uint32_t on);
void IOTXRX_CodecSwitch99(uint32_t on);
void IOTXRX_CodecSwitch65(uint32_t on);
void IOTXRX_CodecSwitch56(uint32_t on);

// ---- measurement sequences
void IOTXRX_RxSequencePost(uint32_t frequency, IOTXRX_SequenceCompletion* done);
void IOTXRX_RxSequenceRepost(IOTXRX_SequenceCompletion* done);
void IOTXRX_TxSequencePost(uint32_t frequency, IOTXRX_SequenceCompletion* done);
void IOTXRX_TxSequenceRepost(IOTXRX_SequenceCompletion* done);

// ---- tests
struct IOTXRX_PowerState {
    uint8_t a[IOTXRX_LEVELS], b[IOTXRX_LEVELS];
    uint32_t r[IOTXRX_LEVELS];
    uint32_t handle[IOTXRX_RAMP_SLOTS];  // kept per ramp entry
    uint32_t points;                     // m
    uint8_t c4_built;
    uint8_t defaults;                    // 1 when the last load fell back
    uint32_t scale_a[4], scale_b[4];
    uint32_t rx_kind, rx_index;
    uint32_t hold;
    uint32_t restore_mode;  // what the audio-mode hold restores
};
void IOTXRX_GetPowerStateForTest(IOTXRX_PowerState* out);
void IOTXRX_PowerResetForTest(void);
}
