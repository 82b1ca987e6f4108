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
struct IOTXRX_ModeClient;

// The record a DMR radio set-up step answers with: the step's kind and its
// result (0 = success).
struct IOTXRX_DmrSetupAnswer {
    uint32_t kind;
    uint32_t result;
};
typedef void IOTXRX_DmrSetupDone(const IOTXRX_DmrSetupAnswer* answer);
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
// end's two start operations record their call in the "CP task"'s trace;
// 0x1805 without body (the request slots' channel reset) is answered with
// event 0x0C0D to the "PERS task".
void IOTXRX_StartControlModules(void);
void IOTXRX_OnRequest1805(const struct OS_Message* msg);
void IOTXRX_OnRequest180D(const struct OS_Message* msg);
void IOTXRX_ClearRequestFlag(void);
void IOTXRX_FrontEndStartA(void);
void IOTXRX_FrontEndStartB(void);

// A radio user's channel change: mode 1 is the controller's change request
// (IOTXRX_RequestMode type 0), mode 2 its switch-off (type 1); the answer is
// the controller's (0 accepted, 1 not initialised or busy, 2 held by the
// registered hook, 3 not allowed while idle). Any other mode is not
// allowed: 3, nothing requested.
uint32_t IOTXRX_BeginChannelChange(uint32_t mode, const IOTXRX_ModeClient* client);
// = IOTXRX_ModeActive: the controller runs and is in its active state.
bool IOTXRX_IsReady(void);
// 3 when transmissions key through the DMR hooks (raw kind 3), else 0.
uint32_t IOTXRX_GetMode(void);
// = IOTXRX_GetValueC: the transmit reference word of the key request.
uint32_t IOTXRX_GetTxReference(void);
// = IOTXRX_PathsIdle: neither path sequencer has a request running or waiting.
uint8_t IOTXRX_SequenceIdle(void);
// The scan hook is the notice of the registry's record 6 (the current
// handler): = IOTXRX_NotifyHandler. The scan passes 0 when sampling starts,
// 1 or 2 when it lands (1 the same member as before, 2 another).
void IOTXRX_CallScanHook(uint32_t value);
// The transmit lock-out after a time-out runs (IOTXRX_TxLockoutRunning):
// the radio hardware allows no transmission until it ends.
uint32_t IOTXRX_IsTransmitBlocked(void);
// = IOTXRX_LastKeyTime: the time (ms) the transmitter was keyed since the
// last transmit request, 0 when it was not.
uint32_t IOTXRX_GetTxReadyTimeMs(void);
// The transceiver's ready byte call processing reads on message 0x1000 in
// MPT1327 operation (0: the tune failed) = RXSTAT_GetSignalFlag.
uint8_t IOTXRX_GetReadyByte(void);
// The receiver's busy threshold in tenths of dBm: the squelch level
// programmed for the configuration index in force
// (= IOTXRX_ConfiguredSquelchLevel).
int16_t IOTXRX_GetBusyThreshold(void);
// Posts a level report {timeslot code, level} of the DMR MAC adapter to the
// "IO_HI task", where the RF front end keeps it as the last received level
// (IOTXRX_LevelInput).
void IOTXRX_PostLevelInput(uint16_t slot_code, int16_t level);
// Least forms: the transmit state request, the kind-0 transmit setting and
// the state's transmit permission have no effect on the host's transceiver
// (the first two are recorded in the "CP task"'s trace; the permission is
// always given).
uint8_t IOTXRX_StateAllowsTx(void);
void IOTXRX_EnterTxState4(void);
void IOTXRX_ApplyKindZeroSetting(void);
// Least form: the access mode word of the channel set-up (0 transmits without
// regard to the channel, 1 and 2 only when it is not busy). Nothing sets the
// word on this radio: 0 unless a test sets it.
uint32_t IOTXRX_GetChannelAccessMode(void);
void IOTXRX_SetChannelAccessModeForTest(uint32_t mode);
// Least forms: the DMR radio set-up steps (values[0..4] are the kept tune
// values, the fifth the fixed 10) and the DSP audio route and DMR audio
// path of a DMR session. The calls are recorded in the trace; each set-up
// step answers success at once (step 1 kind 1, step 2 kind 8) unless a test
// answers it.
void IOTXRX_StartDmrSetup(IOTXRX_SequenceObject* sequence, IOTXRX_SequenceObject* synth, const uint32_t values[5],
                          IOTXRX_DmrSetupDone* done);
void IOTXRX_ContinueDmrSetup(IOTXRX_SequenceObject* sequence, IOTXRX_SequenceObject* synth, const uint32_t values[5],
                             IOTXRX_DmrSetupDone* done);
void DSP_SetDmrRoute(uint16_t input, uint16_t output);
void DSP_SetDmrAudioPath(uint32_t receive);
// Tests: off, the set-up steps wait for the test's answer through the
// function handed to the last step (null: none yet).
void IOTXRX_SetDmrSetupAutoAnswerForTest(uint8_t on);
IOTXRX_DmrSetupDone* IOTXRX_DmrSetupDoneForTest(void);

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
// Least form: the receiver status byte of the signal report; its content
// is not defined for this radio, so it answers 0 (not available) unless a
// test sets it.
uint8_t RXSTAT_GetStatusByte(void);
void RXSTAT_SetStatusByteForTest(uint8_t value);
// The receiver's level (tenths of dBm) = RXSTAT_GetLastRssi; false while
// no sample has arrived since the level reporting was reset (-1300).
bool IOTXRX_GetReceiverLevel(int16_t* level);
// Least forms: the receiver's mode (0), the DSP measurement switches
// (recorded in the trace) and the front end's two status values (0) of the
// radio status service, each settable by tests.
uint32_t IOTXRX_GetReceiverMode(void);
void DSP_SetMeasurementReports(uint8_t on);
void DSP_SetMeasurement(uint8_t on);
uint32_t RF_GetFrontEndCalibration(void);
uint32_t RF_GetFrontEndValue2(void);
void IOTXRX_SetReceiverModeForTest(uint32_t mode);
void RF_SetFrontEndValuesForTest(uint32_t calibration, uint32_t value2);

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
// The RF block's inputs 0..7: RF_Prepare (n) raises input n (the path is
// being prepared: the receiver may not open), RF_ReceiveReady (n) lowers it.
// RF_NoPrepareInputs: no input is raised.
void RF_Prepare(uint32_t n);
void RF_ReceiveReady(uint32_t n);
bool RF_NoPrepareInputs(void);
// Tests: the raised inputs (bit n: input n).
uint8_t RF_PrepareInputsForTest(void);
// The shared claim pool is the transmit-path user set (handle 0xFF = none):
// = IOTXRX_TakeTxUser / IOTXRX_ReleaseTxUser.
void RF_ClaimTake(uint8_t* handle);
void RF_ClaimGive(uint8_t* handle, uint32_t flag);
// Least forms: the transmitter's preparation step, the front end's transmit
// setting (configuration 0x13503) and its undo, and the receive settings
// of a radio user's run are recorded in the trace; the host's front end
// never blocks a transmission (RF_IsTxBlocked 0 unless a test sets it).
void RF_PrepareTransmitter(void);
uint32_t RF_IsTxBlocked(void);
void RF_SetTxBlockedForTest(uint32_t bits);
void RF_ApplyTxSetting(uint32_t value);
void RF_UndoTxSetting(void);
void RF_SetFrontEndGain(uint32_t value);
void RF_SetGain(uint32_t value);
void RF_SetAudioOption(uint32_t value);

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

// Least forms: the four DSP requests of the signalling set-up that the
// MPT1327 transmitter sends when a transmission begins (zeros where they
// take arguments); recorded in the trace.
void DSP_SigSetupStepA(uint32_t a);
void DSP_SigSetupStepB(uint32_t a, uint32_t b);
void DSP_SigSetupStepC(void);
void DSP_SigSetupStepD(uint32_t a);

// ---- the "PERS task"'s event timer
// = PERS_LinkWatchInit: reads the watch time and indication flag from the
// configuration and, with a non-zero time, registers the watch's
// radio-event listener.
void IO_InitEventTimer(void);

// Tests: every least form's value and the RF block inputs back to their start.
void RH_ServicesResetForTest(void);
}
