// The RF FPGA: the only code that touches its two register windows.
//
// Bank registers (16 banks of 16 words) are written through a RAM shadow and
// never read back; bank 0 holds the common registers, banks 1..15 are
// allocated for profiles and ramp tables. Receive and transmit profiles are
// double-buffered: a standby bank is loaded while the active one runs and one
// slot-field write switches them. Control and status registers are changed by
// read-modify-write with interrupts masked. Also here: the hardware
// sequencing timers, the serial DAC port with its eleven analog controls, the
// fine tuning words, start and stop, and the status interrupt (vector 14)
// whose deferred routine posts the receiver and transmitter completions to
// the "IO_HI task".
// Called from the radio hardware modules in the "IO_HI task" and the "CP
// task" (start, calibration); the deferred routine only posts.
#pragma once

#include <cstdint>

#include <cyg/kernel/kapi.h>

#include "radio_hw/synth.h"

inline constexpr uint32_t FPGA_BANK_BASE = 0x80000800;
inline constexpr uint32_t FPGA_CTRL_BASE = 0x80000C00;
inline constexpr uint32_t FPGA_BANKS = 16;
inline constexpr uint32_t FPGA_BANK_REGISTERS = 16;
inline constexpr uint32_t FPGA_IMAGE_BANK = 255;  // pseudo-bank of a RAM image
inline constexpr uint32_t FPGA_NO_BANK = 255;
inline constexpr uint32_t FPGA_SLOTS = 8;
inline constexpr uint32_t FPGA_VECTOR = 14;

inline constexpr uint32_t FPGA_BankRegisterAddress(uint32_t bank, uint32_t reg) {
    return FPGA_BANK_BASE + 4 * (bank * FPGA_BANK_REGISTERS + reg);
}
inline constexpr uint32_t FPGA_ControlAddress(uint32_t n) { return FPGA_CTRL_BASE + 4 * n; }

// Profile register 15.
inline constexpr uint32_t FPGA_MARKER_LOADING = 240;
inline constexpr uint32_t FPGA_MARKER_COMPLETE = 42;
inline constexpr uint32_t FPGA_TAG_RX = 1;
inline constexpr uint32_t FPGA_TAG_TX = 2;

// Transmitter hold reasons.
inline constexpr uint32_t FPGA_HOLD_RESET = 0x1;
inline constexpr uint32_t FPGA_HOLD_EXTERNAL = 0x2;
inline constexpr uint32_t FPGA_HOLD_PREPARE = 0x4;
inline constexpr uint32_t FPGA_HOLD_READY = 0x8;

// Hardware sequencing timers: 12.288 MHz ticks.
inline constexpr uint32_t FPGA_TIMER_ROWS = 10;
inline constexpr uint32_t FPGA_TIMER_TICKS_PER_MS = 12288;

// Analog controls.
inline constexpr uint32_t FPGA_ANALOG_CONTROLS = 11;
inline constexpr uint32_t FPGA_ANALOG_FULL_SCALE = 3000;
typedef uint32_t FPGA_AnalogControl;

// Error report codes.
inline constexpr uint32_t FPGA_ERR_NULL_OUT = 144;
inline constexpr uint32_t FPGA_ERR_DAC_MUTEX = 0x89;
inline constexpr uint32_t FPGA_ERR_ANALOG6 = 410;

// The context id of the status interrupt's deferred routine.
inline constexpr uint32_t FPGA_DSR_CONTEXT = 36;

// One profile's 16 words, prepared in RAM before it is loaded.
struct FPGA_RegisterImage {
    uint32_t word[FPGA_BANK_REGISTERS];
};

// Receive profile record, in this order.
struct FPGA_RxProfileRecord {
    uint8_t switch_a;
    uint8_t unused;
    uint8_t switch_b;
    uint8_t switch_c;
    uint8_t front_end;
    int16_t level_correction;
    SYNTH_Record synth;
};

// Transmit profile record, in this order.
struct FPGA_TxProfileRecord {
    uint8_t level_byte0;
    uint8_t level_byte1;
    uint8_t byte_a;
    uint8_t byte_b;
    uint16_t level;
    uint8_t ramp_bank;
    SYNTH_Record synth;
};

extern "C" {
// ---- module state
extern uint32_t FPGA_Shadow[FPGA_BANKS * FPGA_BANK_REGISTERS];
extern uint32_t FPGA_BankMap;
extern uint8_t FPGA_RxReady;
extern uint8_t FPGA_TxKeyingEnabled;
extern uint8_t FPGA_TuningHold;

// ---- banks and fields (1 done, 0 refused)
void FPGA_ResetBanks(void);
void FPGA_ReleaseAllBanks(void);
uint32_t FPGA_AllocBank(void);
void FPGA_FreeBank(uint32_t bank);
uint32_t FPGA_WriteBankRegister(uint32_t bank, uint32_t reg, uint32_t value);
uint32_t FPGA_WriteCommonRegister(uint32_t reg, uint32_t value);
uint32_t FPGA_ReadField(uint32_t bank, uint32_t reg, uint32_t width, uint32_t shift, uint32_t* out);
uint32_t FPGA_WriteField(uint32_t bank, uint32_t reg, uint32_t width, uint32_t shift, uint32_t value);
uint32_t FPGA_SetImageField(uint32_t bank, uint32_t reg, uint32_t width, uint32_t shift, uint32_t value,
                            FPGA_RegisterImage* image);
uint32_t FPGA_ExtractField(uint32_t word, uint32_t reg, uint32_t width, uint32_t shift);
uint32_t FPGA_InsertField(uint32_t word, uint32_t reg, uint32_t width, uint32_t shift, uint32_t value);
uint32_t FPGA_ReadStatusField(uint32_t n, uint32_t width, uint32_t shift);
void FPGA_WriteStatusField(uint32_t n, uint32_t width, uint32_t shift, uint32_t value);

// ---- profiles
uint32_t FPGA_RxSlotAlloc(uint32_t slot);
uint32_t FPGA_TxSlotAlloc(uint32_t slot);
uint32_t FPGA_RxSlotBank(uint32_t slot, uint32_t* bank);
uint32_t FPGA_TxSlotBank(uint32_t slot, uint32_t* bank);
uint32_t FPGA_RxSlotFree(uint32_t slot);
uint32_t FPGA_TxSlotFree(uint32_t slot);
void FPGA_RxSlotsInit(void);
void FPGA_TxSlotsInit(void);
void FPGA_RxSlotsRelease(void);
void FPGA_TxSlotsRelease(void);
uint32_t FPGA_BuildRxProfile(const FPGA_RxProfileRecord* record, FPGA_RegisterImage* image);
uint32_t FPGA_BuildTxProfile(const FPGA_TxProfileRecord* record, FPGA_RegisterImage* image);
uint32_t FPGA_CommitRxProfile(const FPGA_RegisterImage* image);
uint32_t FPGA_CommitTxProfile(const FPGA_RegisterImage* image);
// The active and standby slot numbers of each chain.
uint32_t FPGA_RxActiveSlot(void);
uint32_t FPGA_RxStandbySlot(void);
uint32_t FPGA_TxActiveSlot(void);
uint32_t FPGA_TxStandbySlot(void);
// Live change of the active profile: the field is written into the active
// bank and, when that succeeds, into the image (so the next commit keeps it).
// 0 when the bank write is refused or there is no active bank.
uint32_t FPGA_RxActiveWriteField(uint32_t reg, uint32_t width, uint32_t shift, uint32_t value,
                                 FPGA_RegisterImage* image);
uint32_t FPGA_TxActiveWriteField(uint32_t reg, uint32_t width, uint32_t shift, uint32_t value,
                                 FPGA_RegisterImage* image);
uint32_t FPGA_RxSetFrontEnd(uint32_t value, FPGA_RegisterImage* image);    // register 14 bits 0-7
uint32_t FPGA_RxSetSwitchA(uint32_t value, FPGA_RegisterImage* image);     // register 14 bit 16
uint32_t FPGA_RxSetImageSwitchC(uint32_t value, FPGA_RegisterImage* image);  // image register 14 bit 19
uint32_t FPGA_TxSetByteA(uint32_t value, FPGA_RegisterImage* image);       // register 12 bits 0-7
uint32_t FPGA_TxSetByteB(uint32_t value, FPGA_RegisterImage* image);       // register 12 bits 8-15
uint32_t FPGA_TxSetSwitch(uint32_t value, FPGA_RegisterImage* image);      // register 15 bit 21

// ---- hardware sequencing timers
uint32_t FPGA_SetHardwareTimer(uint32_t code, uint32_t us);
uint32_t FPGA_GetHardwareTimer(uint32_t code, int16_t* us);
uint32_t FPGA_SetTimerRow(uint32_t row, uint32_t us);
uint32_t FPGA_LoadDefaultTimers(void);
uint32_t FPGA_GetTimerByCode(uint32_t code, int16_t* us);
uint32_t FPGA_SetTimerByCode(uint32_t code, uint32_t us);
// Row table access (console): code, name, maximum and default of a row; null
// name for a bad row.
const char* FPGA_TimerRowName(uint32_t row);
uint32_t FPGA_TimerRowCode(uint32_t row);

// ---- DAC and analog controls
void FPGA_WriteDac(uint32_t channel, uint32_t ten_bit, uint32_t value);
uint32_t FPGA_SetAnalogControl(FPGA_AnalogControl control, uint32_t raw);
uint16_t FPGA_GetAnalogControl(FPGA_AnalogControl control);
uint32_t FPGA_AnalogToScaled(FPGA_AnalogControl control, uint32_t raw);
uint32_t FPGA_ScaledToAnalog(FPGA_AnalogControl control, uint32_t scaled);
uint32_t FPGA_GetAnalogScaled(FPGA_AnalogControl control);
uint32_t FPGA_SetAnalogScaled(FPGA_AnalogControl control, uint32_t scaled);

// ---- tuning words
void FPGA_HoldTuningWords(void);
void FPGA_ReleaseTuningWords(void);
uint32_t FPGA_TuningWordsFree(void);
uint32_t FPGA_SetFineOffsetHz(int32_t hz);
uint32_t FPGA_SetFineWord(uint16_t word);
uint32_t FPGA_SetDeviationWord(uint16_t word);
int16_t FPGA_GetFineOffsetHz(void);
uint16_t FPGA_GetFineWord(void);
int16_t FPGA_GetDeviationWord(void);
uint32_t FPGA_SetTuningWord32(uint32_t word);
uint32_t FPGA_GetTuningWord32(void);
uint32_t FPGA_TuningQueryZero(void);
uint32_t FPGA_RxQueryA(void);
uint32_t FPGA_RxQueryB(void);
uint32_t FPGA_FillSynthWords(const SYNTH_Record* record, FPGA_RegisterImage* image);

// ---- start, stop, mode, interrupt
void FPGA_Start(void);
void FPGA_Stop(void);
void FPGA_ConfigureRadio(void);
uint32_t FPGA_SetRfMode(uint32_t mode);
uint32_t FPGA_GetRfMode(void);
cyg_uint32 FPGA_Isr(cyg_vector_t vector, cyg_addrword_t data);
void FPGA_Dsr(cyg_vector_t vector, cyg_ucount32 count, cyg_addrword_t data);
void FPGA_ServiceRxStatus(void);
void FPGA_ServiceTxStatus(void);

// ---- thin control-register operations
void FPGA_RxClearBit1(void);
uint32_t FPGA_RxStart(void);
uint32_t FPGA_RxStop(void);
void FPGA_RxSetBit9(void);
uint32_t FPGA_RxState(void);
uint32_t FPGA_RxFlag4(void);
uint32_t FPGA_RxFlag5(void);
uint32_t FPGA_RxFlag6(void);
uint32_t FPGA_RxFlag7(void);
void FPGA_RxSelect1(void);
void FPGA_RxSelect2(void);
uint32_t FPGA_RxSelectSet(void);
void FPGA_RxBit24On(void);
void FPGA_RxBit24Off(void);
uint32_t FPGA_RxBit24Clear(void);
void FPGA_RxBit11On(void);
void FPGA_RxBit11Off(void);
uint32_t FPGA_RxBit11(void);
void FPGA_RxBit12On(void);
void FPGA_RxBit12Off(void);
uint32_t FPGA_RxBit12(void);
void FPGA_RxBit13Off(void);
void FPGA_RxSetAnalog6(uint32_t scaled);
uint32_t FPGA_Ctl11Read(void);
void FPGA_Ctl11Write(uint32_t value);
void FPGA_RxReset(void);
uint32_t FPGA_TxState(void);
uint32_t FPGA_TxFlag5(void);
uint32_t FPGA_TxFlag6(void);
void FPGA_TxSetBit9(void);
void FPGA_TxSetBit10(void);
void FPGA_TxSelectA1(void);
void FPGA_TxSelectA2(void);
uint32_t FPGA_TxSelectASet(void);
void FPGA_TxSelectB1(void);
void FPGA_TxSelectB2(void);
uint32_t FPGA_TxSelectBSet(void);
void FPGA_Pulse30(void);
void FPGA_Pulse31(void);

// ---- board wrappers
void FPGA_RfLineOn(void);
void FPGA_RfLineOff(void);
uint32_t FPGA_RfLineState(void);
void FPGA_RfSupplyRequest(void);
void FPGA_RfSupplyRelease(void);
uint32_t FPGA_RfSupplyActive(void);

// ---- transmitter keying steps (control register 1)
uint32_t FPGA_TxHoldAdd(uint32_t reasons);
uint32_t FPGA_TxHoldRemove(uint32_t reasons);
uint32_t FPGA_TxHoldReasons(void);
void FPGA_TxHoldExternalOn(void);
void FPGA_TxHoldExternalOff(void);
uint32_t FPGA_TxPrepare(void);
uint32_t FPGA_TxKey(uint32_t kind, uint32_t keep);
void FPGA_TxRelease(void);
uint32_t FPGA_TxDekey(void);

void FPGA_ResetForTest(void);
// Tests: the next write to this bank register is refused.
void FPGA_FailBankWriteForTest(uint32_t bank, uint32_t reg);
}
