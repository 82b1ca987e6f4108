// The test console's names of radio hardware control (see the header).
#include "radio_hw/rh_test_services.h"

#include "drivers/audio_route.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rf_paths.h"
#include "radio_hw/rf_power.h"

namespace {
// A divider above SYNTH_MAX_DIVIDER answers 0 and never reaches the synthesiser; the maximum
// itself is accepted. The transmit form below keeps the same bound.
uint32_t SetRxDivider(uint32_t v) { return v <= SYNTH_MAX_DIVIDER ? IOTXRX_SetRxSynth(v) : 0; }
uint32_t SetTxDivider(uint32_t v) { return v <= SYNTH_MAX_DIVIDER ? IOTXRX_SetTxSynth(v) : 0; }
// One modulus serves both sides, so row 4 of the table names this function as both its receive and
// its transmit setter.
uint32_t SetModulus(uint32_t v) { return IOTXRX_SetModulus(v); }
}  // namespace

extern "C" {

// Each row's position equals its parameter number, so keep the rows in order whether a caller
// indexes the table or searches it. A row left out would still compile and leave null function
// pointers at the end.
const IOTXRX_SynthParamOp IOTXRX_SynthParamOps[IOTXRX_SYNTH_PARAM_OPS] = {
    {0, &IOTXRX_GetRxDivider, &IOTXRX_GetTxDivider, &SetRxDivider, &SetTxDivider},
    {1, &IOTXRX_GetRxWord13Upper, &IOTXRX_GetTxWord13Upper, &IOTXRX_SetRxWord13Upper, &IOTXRX_SetTxWord13Upper},
    {2, &IOTXRX_GetRxWord13Lower, &IOTXRX_GetTxWord13Lower, &IOTXRX_SetRxWord13Lower, &IOTXRX_SetTxWord13Lower},
    {3, &IOTXRX_GetRxWord7Field, &IOTXRX_GetTxWord7Field, &IOTXRX_SetRxWord7Field, &IOTXRX_SetTxWord7Field},
    {4, &IOTXRX_GetModulus, &IOTXRX_GetModulus, &SetModulus, &SetModulus},
};

IOTXRX_SequenceObject* IOTXRX_GetRxSequence(void) { return IOTXRX_CurrentRxObjectPtr(); }

// The object is validated before either lookup. A transmitter is tried first, then a receive
// profile, and an object with neither gives 0 just as an invalid one does. A 0 can therefore also
// be a real offset of zero.
int32_t IOTXRX_GetSequenceRefOffset(IOTXRX_SequenceObject* sequence) {
    if (sequence == nullptr || !IOTXRX_ObjectValid(sequence)) return 0;
    if (const IOTXRX_Transmitter* t = IOTXRX_ObjectTransmitter(sequence)) return t->record.synth.ref_offset;
    if (const FPGA_RxProfileRecord* p = IOTXRX_ObjectRxProfile(sequence)) return p->synth.ref_offset;
    return 0;
}

uint32_t IOTXRX_SetRefOffsetOverride(int32_t hz) { return SYNTH_OverrideRefOffset(hz); }
void IOTXRX_ReleaseRefOffsetOverride(void) { SYNTH_ReleaseRefOffset(); }

// Each letter has its own listener calls, so a reporter must be removed under the letter it was
// registered with.
void IOTXRX_RegisterLockDetectA(SYNTH_LockListener* reporter) { IOTXRX_AddRxLockListener(reporter); }
void IOTXRX_RegisterLockDetectB(SYNTH_LockListener* reporter) { IOTXRX_AddTxLockListener(reporter); }
void IOTXRX_UnregisterLockDetectA(SYNTH_LockListener* reporter) { IOTXRX_RemoveRxLockListener(reporter); }
void IOTXRX_UnregisterLockDetectB(SYNTH_LockListener* reporter) { IOTXRX_RemoveTxLockListener(reporter); }

void IOTXRX_PulseControl0Bit30(void) { IOTXRX_Pulse30(); }
void IOTXRX_PulseControl0Bit31(void) { IOTXRX_Pulse31(); }
void IOTXRX_SetControl4Mode1(void) { IOTXRX_RxSelect1(); }
void IOTXRX_SetControl4Mode2(void) { IOTXRX_RxSelect2(); }

int16_t IOTXRX_GetTrimA(void) { return FPGA_GetFineOffsetHz(); }
int16_t IOTXRX_GetTrimB(void) { return static_cast<int16_t>(FPGA_TuningQueryZero()); }
int16_t IOTXRX_GetTrimC(void) { return FPGA_GetDeviationWord(); }
uint32_t IOTXRX_SetTrimA(int32_t hz) { return FPGA_SetFineOffsetHz(hz); }
// The argument is ignored. The answer only tells whether the tuning words are free, which keeps
// the 1 or 0 convention of the other trim setters.
uint32_t IOTXRX_SetTrimB(int32_t /*value*/) { return FPGA_TuningWordsFree(); }
uint32_t IOTXRX_SetTrimC(uint16_t word) { return FPGA_SetDeviationWord(word); }
uint32_t IOTXRX_GetTrimWord(void) { return FPGA_GetTuningWord32(); }
uint16_t IOTXRX_GetTrimRaw(void) { return FPGA_GetFineWord(); }
uint32_t IOTXRX_SetTrimWord(uint32_t word) { return FPGA_SetTuningWord32(word); }
uint32_t IOTXRX_SetTrimRaw(uint16_t word) { return FPGA_SetFineWord(word); }

uint32_t IO_AudioTestTone(uint32_t path, uint32_t mode, uint16_t frequency, uint16_t level) {
    return DSP_SetTapSlotA(path, mode, frequency, level);
}
void IO_AudioTestToneOff(void) { DSP_ClearTapSlotA(); }

// The bit is changed before the mode is applied, so the applied settings already include it. The
// Off form keeps the same order.
void IO_CodecReg97Bit7On(void) {
    IO_CodecOn97();
    IO_CodecApplyCurrentMode();
}
void IO_CodecReg97Bit7Off(void) {
    IO_CodecOff97();
    IO_CodecApplyCurrentMode();
}

}  // extern "C"
