// Board control lines, the switched peripheral supply, the option byte and
// the board variant queries.
// Any task (start-up, the "IO_HI task", the radio side, the monitor loop);
// the control register changes are not locked.
#pragma once

#include <cstdint>

#include "system/sidata.h"

inline constexpr uint32_t BOARD_CTRL_REGISTER = 0x80000198;
inline constexpr uint32_t BOARD_CTRL2_REGISTER = 0x800001B8;
inline constexpr uint32_t BOARD_INDIRECT_ADDRESS = 0x800001B0;
inline constexpr uint32_t BOARD_INDIRECT_DATA = 0x800001B4;
inline constexpr uint32_t BOARD_VERSION_REGISTER = 0x800001D8;

// Requester bits of the two supply masks.
inline constexpr uint32_t PWR_A_RF = 0x1;
inline constexpr uint32_t PWR_A_ADC = 0x4;
inline constexpr uint32_t PWR_A_SUPPLY_B = 0x8;
inline constexpr uint32_t PWR_B_GPS = 0x1;
inline constexpr uint32_t PWR_B_BLUETOOTH = 0x4;

extern "C" {
// ---- board control register
void BOARD_CtrlSetBits(uint32_t mask);
void BOARD_CtrlClearBits(uint32_t mask);
// A field of board control register `reg` (1: the board control register;
// others are not wired and ignored): read-modify-write, interrupts masked.
void IO_WriteControlField(uint32_t reg, uint32_t width, uint32_t shift, uint32_t value);
// True on board variant 2 (the variant number of the board code).
bool IO_IsBoardVariant2(void);
void BOARD_SetBit1(void);
void BOARD_ClearBit1(void);
void BOARD_SetBit8(void);
void BOARD_ClearBit8(void);
void BOARD_SetBit9(void);
void BOARD_ClearBit9(void);
uint32_t BOARD_ReadBit9(void);
void HAL_SetOutputLine9(void);    // = BOARD_SetBit9
void HAL_ClearOutputLine9(void);  // = BOARD_ClearBit9
void BOARD_SetBit13(void);
void BOARD_ClearBit13(void);
uint32_t BOARD_ReadBit13(void);
void BOARD_SetBit14(void);
void BOARD_ClearBit14(void);
uint32_t BOARD_ReadBit14(void);
uint32_t BOARD_ReadBit4(void);
uint32_t BOARD_ReadBit15(void);
// The console's control lines: 61 bit 9, 63 pin 5, 81 bit 13, 82 bit 14.
// Returns false for an unknown line id.
bool BOARD_ControlLineSet(uint32_t line_id);
bool BOARD_ControlLineClear(uint32_t line_id);
bool BOARD_ControlLineRead(uint32_t line_id, uint32_t* level);

// ---- control register 2 and the indirect port
void BOARD_Ctrl2Off(void);
void BOARD_Ctrl2On(void);
void BOARD_IndirectWrite(uint32_t reg, uint32_t value);
uint32_t BOARD_SetLevel37(uint32_t level);
uint32_t BOARD_IndirectRead(void);

// ---- fixed pins
void BOARD_Pin2Set(void);
void BOARD_Pin2Clear(void);
uint32_t BOARD_Pin2Latch(void);
void BOARD_Pin5Set(void);
void BOARD_Pin5Clear(void);
uint32_t BOARD_Pin5Latch(void);
void BOARD_InitPin5(void);
void BOARD_Pin10On(void);
void BOARD_Pin10Off(void);
void BOARD_Pin11Clear(void);
uint32_t BOARD_ReadPin1(void);

// ---- switched peripheral supply
void PWR_Init(void);
void PWR_Shutdown(void);
void PWR_RequestA(uint32_t bits);
void PWR_ReleaseA(uint32_t bits);
void PWR_RequestB(uint32_t bits);
void PWR_ReleaseB(uint32_t bits);
uint32_t PWR_GetMaskA(void);
uint32_t PWR_GetMaskB(void);
void PWR_AdcRequest(void);
bool PWR_AnyRequestA(void);
void PWR_RfRequest(void);
void PWR_RfRelease(void);
void PWR_Resume(void);
void PWR_Suspend(void);
void PWR_BluetoothRequest(void);
void PWR_BluetoothRelease(void);
void PWR_GpsRequest(void);
void PWR_GpsRelease(void);
// The Bluetooth user of supply B under its board names.
inline void IO_BtSupplyRequest(void) { PWR_RequestB(PWR_B_BLUETOOTH); }
inline void IO_BtSupplyRelease(void) { PWR_ReleaseB(PWR_B_BLUETOOTH); }

// ---- option byte and variant
uint32_t BOARD_GetOptionCode(void);
uint8_t BOARD_GetOptionBit0(void);
uint8_t BOARD_GetOptionBit1(void);
uint8_t BOARD_GetOptionFlag(void);
uint32_t BOARD_GetKind(void);
uint32_t BOARD_GetKindWord(void);
bool BOARD_IsVariant12(void);
// The board record's option byte for deferred activation of a release; 0
// (this board's record) makes every activation and rollback request type 0.
uint8_t HAL_GetDeferredActivationOption(void);
void HAL_SetDeferredActivationOptionForTest(uint8_t option);
uint32_t BOARD_GetRfClass(void);
uint32_t BOARD_RfCode(void);
uint32_t BOARD_AudioModuleCode(void);
uint32_t BOARD_PanelCode(void);
uint32_t BOARD_Identity(uint32_t value);
void BOARD_Nothing(void);
void BOARD_NoPinSet(void);
void BOARD_NoPinClear(void);
void BOARD_ClearAudioFlag(void);
uint8_t BOARD_ReadAudioFlag(void);

// Test commands 193 (board variant text) and 177 (accepted, no effect).
void BOARD_Cmd193(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
void BOARD_Cmd177(const SICCTM_Request* request, SICCTM_ReplyBody* reply);

void BOARD_ResetForTest(void);
}
