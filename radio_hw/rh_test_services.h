// Radio hardware control under the remaining names the test console calls
// it by: the synthesiser's reference offsets and parameters, the lock
// detectors' reporters, single RF control bits, the DSP's audio test tone and
// the codec image's byte 97. Thin forms of the
// synthesiser, RF path and FPGA services.
// "CP task" (the callers); lock-detector registrations run in the "IO_HI
// task" (posted).
#pragma once

#include <cstdint>

#include "radio_hw/synth.h"

struct IOTXRX_SequenceObject;

// One synthesiser parameter: the receive and transmit getters and setters
// (a setter answers 1 when it stored the value and marked the record
// changed, 0 when it refused it or there is no record).
struct IOTXRX_SynthParamOp {
    uint32_t parameter;
    uint32_t (*get_rx)(void);
    uint32_t (*get_tx)(void);
    uint32_t (*set_rx)(uint32_t value);
    uint32_t (*set_tx)(uint32_t value);
};
inline constexpr uint32_t IOTXRX_SYNTH_PARAM_OPS = 5;

extern "C" {
// The current receive sequence object (null when none).
IOTXRX_SequenceObject* IOTXRX_GetRxSequence(void);
// The reference offset (Hz) the sequence's last frequency computation used;
// 0 for no sequence.
int32_t IOTXRX_GetSequenceRefOffset(IOTXRX_SequenceObject* sequence);
// The forced reference offset for both sides (every value is accepted: 1),
// and its release; either takes effect at the next frequency request.
uint32_t IOTXRX_SetRefOffsetOverride(int32_t hz);
void IOTXRX_ReleaseRefOffsetOverride(void);
// Rows 0 reference divider, 1 word-13 upper field, 2 word-13 lower field,
// 3 word-7 field, 4 fractional modulus (shared).
extern const IOTXRX_SynthParamOp IOTXRX_SynthParamOps[IOTXRX_SYNTH_PARAM_OPS];
// Lock detector A (receive) and B (transmit): reporters posted to the
// "IO_HI task" for registration or removal.
void IOTXRX_RegisterLockDetectA(SYNTH_LockListener* reporter);
void IOTXRX_RegisterLockDetectB(SYNTH_LockListener* reporter);
void IOTXRX_UnregisterLockDetectA(SYNTH_LockListener* reporter);
void IOTXRX_UnregisterLockDetectB(SYNTH_LockListener* reporter);
// RF control register 0 bit 30 / bit 31 := 1.
void IOTXRX_PulseControl0Bit30(void);
void IOTXRX_PulseControl0Bit31(void);
// RF control register 4 bits 28-29 := 1 / 2.
void IOTXRX_SetControl4Mode1(void);
void IOTXRX_SetControl4Mode2(void);
// The front-end trims. A: the fine tuning offset in Hz (control register 13
// bits 0-15, converted); B: none (reads 0, a write stores nothing); C: the
// deviation word (register 13 bits 16-31); the word: control register 12;
// raw: register 13 bits 0-15 unconverted. A setter answers 1, or 0 while
// the tuning words are held for a calibration.
int16_t IOTXRX_GetTrimA(void);   // = FPGA_GetFineOffsetHz
int16_t IOTXRX_GetTrimB(void);   // = FPGA_TuningQueryZero
int16_t IOTXRX_GetTrimC(void);   // = FPGA_GetDeviationWord
uint32_t IOTXRX_SetTrimA(int32_t hz);        // = FPGA_SetFineOffsetHz
uint32_t IOTXRX_SetTrimB(int32_t value);     // = FPGA_TuningWordsFree
uint32_t IOTXRX_SetTrimC(uint16_t word);     // = FPGA_SetDeviationWord
uint32_t IOTXRX_GetTrimWord(void);           // = FPGA_GetTuningWord32
uint16_t IOTXRX_GetTrimRaw(void);            // = FPGA_GetFineWord
uint32_t IOTXRX_SetTrimWord(uint32_t word);  // = FPGA_SetTuningWord32
uint32_t IOTXRX_SetTrimRaw(uint16_t word);   // = FPGA_SetFineWord
// The DSP audio test tone (tap slot A): the slot filled with (path, mode,
// frequency, level) and sent, 1 (a path above 35 is reported, non-fatal);
// off clears the slot (path 38) and sends DSP request 31.
uint32_t IO_AudioTestTone(uint32_t path, uint32_t mode, uint16_t frequency, uint16_t level);  // = DSP_SetTapSlotA
void IO_AudioTestToneOff(void);  // = DSP_ClearTapSlotA
// Bit 7 of codec image byte 97 set / cleared (flag B kept, the byte-91/96
// choice re-applied), then the image applied for the current codec mode.
void IO_CodecReg97Bit7On(void);
void IO_CodecReg97Bit7Off(void);
}
