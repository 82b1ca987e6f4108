// Radio hardware control under the names call processing calls it by.
// Most are thin aliases of the operations above (each comment names the
// one it maps onto); the rest are least forms of operations that radio
// hardware control does not have yet.
#pragma once

#include <cstdint>

#include "radio_hw/rf_paths.h"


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
// Least form: the receiver status module's signal flag (0 unless set).
uint8_t RXSTAT_GetSignalFlag(void);
void RXSTAT_SetSignalFlagForTest(uint8_t flag);

// ---- RF front end and mode sequencer
// Least form: the mode sequencer's flag (0 unless set).
uint8_t RF_GetModeFlag(void);
void RF_SetModeFlagForTest(uint8_t flag);
// = FPGA_RxState () == 2: the receive sequencer field (bits 0..2 of the
// live control register 5).
bool RF_RxStatusIsTwo(void);
// = IOTXRX_TxFrequencySet: a transmit record (frequency) is set.
bool IOTXRX_HasTxFrequency(void);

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
