// The RF control module around the two path sequencers: start and stop,
// the transmitter keying operations used around a transmission, the
// transmit-path user set that holds the transmitter while other hardware
// work runs, the transmit power cap with its 30-second reduced-power hold and
// re-key, the analog-output pulse, the posted power-mode requests and the
// entry points that forward to single hardware operations.
// Called from the "CP task" (controller, transmitter, calibration) and the
// "IO_HI task" (limiter, sequencers); path requests, mode changes and the
// timers' expiries are posted to the "IO_HI task". Not locked.
#pragma once

#include <cstdint>

#include "radio_hw/rf_paths.h"
#include "radio_hw/rf_power.h"
#include "radio_hw/synth.h"

inline constexpr uint8_t IOTXRX_NO_USER = 255;
inline constexpr uint32_t IOTXRX_TX_USERS = 32;
inline constexpr uint32_t IOTXRX_HOLD_MS = 30000;
inline constexpr uint32_t IOTXRX_PULSE_MS = 60;
inline constexpr uint32_t IOTXRX_ERR_USER_SET = 514;

// A power-mode change: both objects are updated from their records, then
// RF mode 1 or 2 is entered with them (mode 0: the idle request).
struct IOTXRX_ModeChange {
    IOTXRX_SequenceObject* rx_object;
    IOTXRX_RxRecord rx;
    IOTXRX_SequenceObject* tx_object;
    IOTXRX_TxRecord tx;
    uint32_t rf_mode;  // 0..2
    IOTXRX_RequestDone* done;
};

typedef void IOTXRX_PulseDone(uint32_t ok);

extern "C" {
// ---- start and stop ("CP task")
void IOTXRX_Start(void);
void IOTXRX_Stop(void);

// ---- keying (caller's task)
uint32_t IOTXRX_KeyTransmitter(void);
uint32_t IOTXRX_KeyTransmitterNoAudio(void);
uint32_t IOTXRX_DekeyTransmitter(void);
void IOTXRX_AudioTransmitStep(void);

// ---- transmit-path users
// An empty set of 32 users (IOTXRX_Start does it first; harnesses that
// start the FPGA alone call it).
void IOTXRX_TxUsersInit(void);
void IOTXRX_TakeTxUser(uint8_t* slot);
void IOTXRX_ReleaseTxUser(uint8_t* slot, uint32_t prepare);
bool IOTXRX_WaitTxOff(void);

// ---- power cap, reduced-power hold and re-key ("IO_HI task")
uint8_t IOTXRX_HoldTxFrequency(uint32_t cap, uint32_t start_hold);
bool IOTXRX_CheckFrequencyHold(uint32_t frequency);
void IOTXRX_RekeyTransmitter(uint32_t resume);
// Clears the re-key flag (the path sequencer at an off post, a key run and
// a keyed completion of another kind).
void IOTXRX_ClearRekey(void);
// The resume check of the reduced-power hold after a transmit off.
void IOTXRX_HoldResumeCheck(void);

// ---- analog-output pulse
bool IOTXRX_PulseOutputs(uint32_t value, IOTXRX_PulseDone* callback);
bool IOTXRX_HasRfClass2(void);
void IOTXRX_ResetOutputs(void);

// ---- power-mode requests (posted to the "IO_HI task")
void IOTXRX_PostRequest(const IOTXRX_Request* request);
void IOTXRX_PostRequestArgs(uint32_t op, IOTXRX_SequenceObject* tx, IOTXRX_SequenceObject* rx,
                            IOTXRX_RequestDone* done);
void IOTXRX_PostPowerDown(IOTXRX_RequestDone* done);
void IOTXRX_PostModeChange(const IOTXRX_ModeChange* request);

// ---- entry points forwarding to single hardware operations
uint32_t IOTXRX_GetBand(void);
void IOTXRX_Pin2High(void);
void IOTXRX_Pin2Low(void);
uint32_t IOTXRX_Pin2Latch(void);
void IOTXRX_SupplyResume(void);
void IOTXRX_SupplySuspend(void);
bool IOTXRX_SupplyActive(void);
void IOTXRX_Pulse30(void);
void IOTXRX_Pulse31(void);
uint32_t IOTXRX_Test0A(void);
uint32_t IOTXRX_Test0B(void);
uint32_t IOTXRX_GetModulus(void);
uint32_t IOTXRX_SetModulus(uint32_t modulus);
bool IOTXRX_RxStateIsZero(void);
int32_t IOTXRX_RxIfResidual(IOTXRX_SequenceObject* object);
void IOTXRX_AddRxLockListener(SYNTH_LockListener* listener);
void IOTXRX_RemoveRxLockListener(SYNTH_LockListener* listener);
uint32_t IOTXRX_RxLockState(void);
void IOTXRX_AddTxLockListener(SYNTH_LockListener* listener);
void IOTXRX_RemoveTxLockListener(SYNTH_LockListener* listener);
uint32_t IOTXRX_TxLockState(void);
uint32_t IOTXRX_RxFlag4(void);
uint32_t IOTXRX_RxFlag5(void);
uint32_t IOTXRX_RxFlag6(void);
uint32_t IOTXRX_RxFlag7(void);
void IOTXRX_RxSelect1(void);
void IOTXRX_RxSelect2(void);
uint32_t IOTXRX_RxSelectSet(void);
void IOTXRX_RxBit24On(void);
void IOTXRX_RxBit24Off(void);
uint32_t IOTXRX_RxBit24Clear(void);
void IOTXRX_RxBit11On(void);
void IOTXRX_RxBit11Off(void);
uint32_t IOTXRX_RxBit11(void);
void IOTXRX_RxBit12On(void);
void IOTXRX_RxBit12Off(void);
uint32_t IOTXRX_RxBit12(void);
void IOTXRX_RxBit13Off(void);
void IOTXRX_RxSetAnalog6(uint32_t scaled);
uint32_t IOTXRX_RxGetAnalog6(void);
bool IOTXRX_SetRxSwitchByte(uint32_t value);
uint32_t IOTXRX_GetRxSwitchByte(void);
bool IOTXRX_SpurFlagOn(void);
bool IOTXRX_SpurFlagOff(void);
bool IOTXRX_SecondFlagOn(void);
bool IOTXRX_SecondFlagOff(void);
void IOTXRX_SetFilter(uint32_t setting);
void IOTXRX_SetFilterIndexed(uint32_t setting, uint32_t index);
void IOTXRX_SetFilterIndex(uint32_t index);
void IOTXRX_SetTxBandwidth(uint32_t code);
void IOTXRX_SetChannelBandwidth(uint32_t code);
void IOTXRX_Ctl11Write(uint32_t value);
uint32_t IOTXRX_Ctl11Read(void);
uint32_t IOTXRX_SetRxDivider(uint32_t frequency, IOTXRX_SequenceObject* object, uint32_t divider);
uint32_t IOTXRX_SetRxSynth(uint32_t divider);
uint32_t IOTXRX_GetRxDivider(void);
uint32_t IOTXRX_SetRxWord13Upper(uint32_t value);
uint32_t IOTXRX_SetRxWord13Lower(uint32_t value);
uint32_t IOTXRX_SetRxWord7Field(uint32_t value);
uint32_t IOTXRX_GetRxWord13Upper(void);
uint32_t IOTXRX_GetRxWord13Lower(void);
uint32_t IOTXRX_GetRxWord7Field(void);
uint32_t IOTXRX_SetTxSynth(uint32_t divider);
uint32_t IOTXRX_GetTxDivider(void);
uint32_t IOTXRX_SetTxWord13Upper(uint32_t value);
uint32_t IOTXRX_SetTxWord13Lower(uint32_t value);
uint32_t IOTXRX_SetTxWord7Field(uint32_t value);
uint32_t IOTXRX_GetTxWord13Upper(void);
uint32_t IOTXRX_GetTxWord13Lower(void);
uint32_t IOTXRX_GetTxWord7Field(void);
uint32_t IOTXRX_GetLastInteger(void);
uint32_t IOTXRX_GetLastFraction(void);
uint32_t IOTXRX_GetModulusWord(void);
int16_t IOTXRX_GetLevelOffset(void);
void IOTXRX_SetLevelReference(uint16_t value);
void IOTXRX_RebuildLevelTable(void);
void IOTXRX_ClearLevelCorrection(void);
uint16_t IOTXRX_DspQuery130(void);
uint16_t IOTXRX_DspQuery72(void);
bool IOTXRX_TxStateKeyed(void);
uint32_t IOTXRX_TxFlag5(void);
uint32_t IOTXRX_TxFlag6(void);
// Power rows: refused (0, nothing written; getters 0) for a level above 5.
uint32_t IOTXRX_SetTxPowerEntry1(uint8_t value, IOTXRX_SequenceObject* object);
uint32_t IOTXRX_SetTxPowerEntry2(uint8_t value, IOTXRX_SequenceObject* object);
uint8_t IOTXRX_GetTxPowerEntry1(IOTXRX_SequenceObject* object);
uint8_t IOTXRX_GetTxPowerEntry2(IOTXRX_SequenceObject* object);
uint32_t IOTXRX_SetTxPowerTrim1(uint8_t value, IOTXRX_SequenceObject* object);
uint32_t IOTXRX_SetTxPowerTrim2(uint8_t value, IOTXRX_SequenceObject* object);
uint8_t IOTXRX_GetTxPowerTrim1(IOTXRX_SequenceObject* object);
uint8_t IOTXRX_GetTxPowerTrim2(IOTXRX_SequenceObject* object);
uint32_t IOTXRX_SetTxPowerTrim3(uint16_t value, IOTXRX_SequenceObject* object);
uint16_t IOTXRX_GetTxPowerTrim3(IOTXRX_SequenceObject* object);
uint32_t IOTXRX_SetTxPowerRow(const uint8_t bytes[IOTXRX_RAMP_BYTES], uint32_t tag, IOTXRX_SequenceObject* object);
uint32_t IOTXRX_SetTxRegister15Bit21(uint32_t value, IOTXRX_SequenceObject* object);
void IOTXRX_TxSelectA1(void);
void IOTXRX_TxSelectA2(void);
uint32_t IOTXRX_TxSelectASet(void);
void IOTXRX_TxSelectB1(void);
void IOTXRX_TxSelectB2(void);
uint32_t IOTXRX_TxSelectBSet(void);

// ---- tests
struct IOTXRX_ControlState {
    uint32_t users_mask, users_count;
    uint8_t rekey_pending, held, resume_wanted, hold_timer;
    uint32_t hold_frequency;
};
void IOTXRX_GetControlStateForTest(IOTXRX_ControlState* out);
void IOTXRX_ControlResetForTest(void);
}
