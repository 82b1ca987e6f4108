// RF calibration data: the factory calibration of database 0 kept as
// interpolation tables, with built-in defaults for anything missing or
// inconsistent.
//
// - receiver curves (front-end setting and level correction over frequency)
//   for the receive profiles, and the receiver level offsets sent to the DSP;
// - level tables: three two-point pair tables and three three-point position
//   tables by kind (channel bandwidth index 0..2), the three calibrated
//   positions and their level matrix, and five automatic-gain points;
// - two transmit parameter sets and one value for the DSP;
// - the DSP's last squelch report.
//
// Loading runs once in the "CP task" init; look-ups and sends afterwards in
// the "IO_HI task" (receive records, offsets) and the "CP task" (squelch).
#pragma once

#include <cstdint>

#include "radio_hw/fpga.h"
#include "radio_hw/rf_paths.h"

// The squelch record of DSP message 69 (sent as five big-endian words).
struct RFCAL_SquelchRecord {
    uint16_t kind;
    uint16_t base;
    uint16_t total;
    uint16_t a;  // 30867 for the calibrated kinds
    uint16_t b;  // 38 for the calibrated kinds
};

struct RFCAL_Selection {
    int16_t total;
    int16_t base;
};

extern "C" {
// ---- receiver curves and level offsets
void RFCAL_LoadReceiverCurves(void);
uint32_t RFCAL_BuildRxRecord(const IOTXRX_RxRecord* record, FPGA_RxProfileRecord* profile);
void RFCAL_SetLevelCorrection(int16_t correction);
void RFCAL_SetLevelOffsetB(uint16_t value);
void RFCAL_ClearLevelOffsetA(void);
void RFCAL_FlattenLevelCorrection(void);
int16_t RFCAL_GetLevelCorrection(void);
void RFCAL_SendLevelOffsets(void);

// ---- level tables and squelch selections
void RFCAL_LoadLevelTables(void);
int16_t RFCAL_PairLevel(uint32_t selector, uint32_t kind);
uint32_t RFCAL_SelectPosition(uint32_t kind, uint32_t position);
uint32_t RFCAL_SelectValue(uint32_t selector, uint32_t kind);
// The pair RFCAL_SelectValue would select, without selecting it; 0 for a
// kind above 2.
uint32_t RFCAL_ValuePair(uint32_t selector, uint32_t kind, RFCAL_Selection* out);
void RFCAL_GetSelection(RFCAL_Selection* out);
uint8_t RFCAL_GetSelector(void);
uint8_t RFCAL_LevelDefaultsInUse(void);
uint32_t RFCAL_SetGainPoints(const uint16_t settings[5], const uint16_t levels[5]);
void RFCAL_SendGainPoints(void);

// ---- transmit DSP sets
void RFCAL_LoadTxDspSets(void);
void RFCAL_SendTxDspSetA(void);
void RFCAL_SendTxDspSetB(void);

// ---- squelch requests and reports
void RFCAL_SendLevelRequest(const RFCAL_SquelchRecord* record);
void RFCAL_SendLevelRestart(void);
void RFCAL_ClearSquelchReport(void);
void RFCAL_ClearSquelchReportCodec79On(void);
void RFCAL_ClearSquelchReportCodec79Off(void);
// The "CP task" handler of the DSP's squelch indication (2 bytes, the first
// big-endian word 1 = open).
void RFCAL_SquelchReport(void* bytes);
// 1 when nothing was reported since the last clear; else 0 with *value the
// reported state (1 open, 0 closed).
uint8_t RFCAL_GetSquelchReport(uint8_t* value);

// ---- tests: what is held
struct RFCAL_State {
    uint16_t offset_a, offset_b;
    int16_t correction;
    uint16_t gain_setting[5], gain_level[5];
    uint8_t positions[3];
    RFCAL_Selection matrix[3][3];  // [position][kind]
    uint8_t pair_built[3], position_built[3], front_end_built;
    uint16_t set_a[3], set_b[6], value_c;
};
void RFCAL_GetStateForTest(RFCAL_State* out);
uint8_t RFCAL_FrontEndSetting(uint32_t frequency);
int16_t RFCAL_LevelCorrectionAt(uint32_t frequency);
// The five default curve frequencies of the band edges.
void RFCAL_DefaultPoints(uint32_t out[5]);
void RFCAL_ResetForTest(void);
}
