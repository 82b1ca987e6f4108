// Radio hardware control under the names call processing calls it by.
// Most are thin aliases of the operations above (each comment names the
// one it maps onto); the rest are least forms of operations that radio
// hardware control does not have yet.
// Called from call processing in the "CP task".
#pragma once

#include <cstdint>

#include "radio_hw/rf_paths.h"
#include "radio_hw/rx_status.h"

struct CP_TxKeyRequest;
// The current channel's key operation: 0 keyed, 1..4 failures, a larger
// value pending (the answer comes later). The dekey operation undoes it.
typedef uint32_t IOTXRX_KeyOperation(const CP_TxKeyRequest* request);
typedef void IOTXRX_DekeyOperation(void);

// The receiver's level reporting set-up as call processing gives it.
struct IOTXRX_LevelReportSettings {
    uint8_t enable;           // the squelch threshold is wanted
    uint32_t level_setting;   // configuration index 0..2
    uint8_t report_flag;      // the selected-level threshold is wanted
    uint32_t constant;        // always 5; the level list has no use for it
    uint8_t detector_option1;  // the second threshold is wanted
    uint8_t detector_option2;  // the floor threshold is wanted
    uint8_t single_offset;    // take the levels from the configuration
    int16_t offset_db;        // else this explicit level
};


extern "C" {
// ---- transceiver controller
// The RF start: RFCAL_LoadTxDspSets, IOTXRX_Start, IOTXRX_LoadDeviationTable,
// IOTXRX_InitController, in this order.
void IOTXRX_LoadCalibration(void);
// = IOTXRX_ModeIdle.
bool IOTXRX_IsIdle(void);
// = IOTXRX_HandlerReport (slot, event, value).
void IOTXRX_ReportEvent(uint32_t slot, uint32_t event, uint32_t value);
// The hold timers are the transmit time-out timers: = IOTXRX_StartTxTimeout,
// IOTXRX_StopTxTimeout, IOTXRX_TxTimeoutRunning, IOTXRX_TxTimeoutEnabled.
void IOTXRX_StartHoldTimers(void);
void IOTXRX_StopHoldTimers(void);
bool IOTXRX_IsHoldTimerRunning(void);
uint8_t IOTXRX_IsHoldEnabled(void);
// = IOTXRX_CreateRxObject: the 16-byte parameter block is the receive record.
IOTXRX_SequenceObject* IOTXRX_CreateRxSequence(const IOTXRX_RxRecord* parameters);
// = IOTXRX_SetSquelch / IOTXRX_GetSquelch (mode, bandwidth code, value).
void IOTXRX_SetDetectorConfig(uint32_t mode, uint32_t bandwidth, uint32_t value);
void IOTXRX_GetDetectorConfig(uint32_t* mode, uint32_t* bandwidth, uint32_t* value);
// The key and dekey operations are hooks A and B of the current mode
// descriptor (null: none).
IOTXRX_KeyOperation* IOTXRX_GetKeyOperation(void);
IOTXRX_DekeyOperation* IOTXRX_GetDekeyOperation(void);
// The receive detector (the squelch report): start forgets the last result
// and (re)starts detection with the configuration in force (=
// IOTXRX_StartSquelchMonitor); stop ends it and forgets the result;
// read answers 0 with the last result (1 detected, 0 not) when one has
// arrived since the last start or stop, else 1.
void IOTXRX_DetectorStart(void);
void IOTXRX_DetectorStop(void);
uint32_t IOTXRX_ReadDetectorResult(uint8_t* result);
// = IOTXRX_ConfigureLevels, field for field.
void IOTXRX_ConfigureLevelReports(const IOTXRX_LevelReportSettings* settings);
// = IOTXRX_EnableLevelReports / IOTXRX_DisableLevelReports (the last level
// is reset; while on, reports also reach disabled monitors).
void IOTXRX_StartLevelSampling(void);
void IOTXRX_StopLevelSampling(void);
// Receive sequences in the "IO_HI task": = IOTXRX_UpdateRxObject,
// IOTXRX_PostMeasureOn and IOTXRX_PostMeasureOff (a sequence object
// receives in measurement mode; the completion is the 12-byte sequence event).
void IOTXRX_PostRxSequenceParams(IOTXRX_SequenceObject* handle, IOTXRX_SequenceCompletion* callback,
                                 uint32_t frequency, uint32_t bandwidth, uint32_t word, uint8_t a, uint8_t b);
void IOTXRX_PostRxSequenceStart(IOTXRX_SequenceObject* handle, IOTXRX_SequenceCompletion* callback);
void IOTXRX_PostRxSequenceStop(IOTXRX_SequenceObject* handle, IOTXRX_SequenceCompletion* callback);
// The four control timer events are the paced signalling sender's timers:
// = IOTXRX_SignalOnEvent (0x1054 .. 0x1057).
void IOTXRX_OnControlTimer1054(void);
void IOTXRX_OnControlTimer1055(void);
void IOTXRX_OnControlTimer1056(void);
void IOTXRX_OnControlTimer1057(void);
// Least forms: the controller's small control modules (their start, the
// handlers of 0x1805 and 0x180D, the pending request flag) and the front
// end's two start operations record their call in the "CP task"'s trace.
void IOTXRX_StartControlModules(void);
void IOTXRX_OnRequest1805(const struct OS_Message* msg);
void IOTXRX_OnRequest180D(const struct OS_Message* msg);
void IOTXRX_ClearRequestFlag(void);
void IOTXRX_FrontEndStartA(void);
void IOTXRX_FrontEndStartB(void);

// ---- receiver status
// = RXSTAT_CreateStats (once; the receive path may have created them).
void RXSTAT_Init(void);
// = RXSTAT_DisableStats: the signals stop being timed.
void RXSTAT_Stop(void);
// Resume: = RXSTAT_RestartStats when paused (or never started), else
// RXSTAT_EnableStats. Pause: = RXSTAT_DisableStats.
void RXSTAT_ResumeStats(void);
void RXSTAT_PauseStats(void);
// Least form: the receiver status module's signal flag. Call processing
// reads it as the transceiver's ready byte on each transmitter step in
// MPT1327 operation (0: the tune failed, the transmission ends); the host's
// transceiver always completes its tune, so it answers 1 unless a test
// clears it.
uint8_t RXSTAT_GetSignalFlag(void);
void RXSTAT_SetSignalFlagForTest(uint8_t flag);

// ---- RF front end and mode sequencer
// Least form: the transceiver front end's state flag; 0 makes a raised
// hardware condition go to the application at once and ends an MPT1327
// transmission at each transmitter step. The host's front end always runs:
// it answers 1 unless a test clears it.
uint8_t IOTXRX_GetFrontEndFlag(void);
void IOTXRX_SetFrontEndFlagForTest(uint8_t flag);
// = FPGA_RxState () == 2: the receive sequencer field (bits 0..2 of the
// live control register 5).
bool RF_RxStatusIsTwo(void);
// = IOTXRX_TxFrequencySet: a transmit record (frequency) is set.
bool IOTXRX_HasTxFrequency(void);
// The receiver's mode request = IOTXRX_SelectLevelIndex (taken when none is
// set or when it ranks above the current one; above 3 a fatal stop 995);
// the reset = IOTXRX_ClearLevelIndex.
void RF_RaiseRxMode(uint32_t mode);
void RF_ResetRxMode(void);

// ---- DSP messages and audio taps
// = DSP_SendMsg99: the DSP's 13 identification words into the buffer.
void DSP_ReadIdWords(uint16_t words[13]);
// = DSP_ClearAllTapSlots: every tap slot to none (38), sent to the DSP.
void DSP_ResetAudioTaps(void);
// = DSP_SetTapSlotCMode / DSP_SetTapSlotBMode: nothing for point 0; mode 6
// sets the receive pair (C := (point, 0), B := (point, 3)); other modes set
// the one slot (C for tap A, B for tap B).
void DSP_SetAudioTapA(uint32_t point, uint32_t mode);
void DSP_SetAudioTapB(uint32_t point, uint32_t mode);

// ---- DSP audio features
// = DSP_OverRecordStart (the "CP task"'s init).
void DSP_InitAudioFeatures(void);
// = DSP_AudioCtlStart / DSP_AudioCtlStop.
void DSP_StartAudioController(void);
void DSP_StopAudioController(void);
// = DSP_LoadPeakEnable (settings item 26).
void DSP_LoadStoredSettings(void);
// Least forms: the features' input trigger and timer are not built; the
// calls are recorded in the "CP task"'s trace.
void DSP_ArmAudioFeatureTimers(void);
void DSP_StopAudioFeatureTimers(void);
void DSP_AudioFeaturesShutdownStep(void);
}
