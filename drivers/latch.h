// The output latch on the serial bus (device 5): four 4-bit registers kept
// as copies in RAM; a register is sent only when its value changes.
// Any task; takes the latch's mutex, so not from interrupt or alarm context.
#pragma once

#include <cstdint>

#include "system/sidata.h"

typedef void LATCH_WakeCallback(void);

extern "C" {
void LATCH_Init(void);
void LATCH_Write(uint32_t reg, uint32_t value, uint32_t mask);
void LATCH_SetBits(uint32_t reg, uint32_t bits, bool on);
uint32_t LATCH_TestBits(uint32_t reg, uint32_t bits);
uint8_t LATCH_GetCopy(uint32_t reg);

void LATCH_AudioAllOff(void);
void LATCH_AudioOutputsOff(void);
void LATCH_AudioSelect(bool speaker);
void LATCH_AudioSelectByBoard(bool speaker);
void LATCH_AudioPowerUp(void);

void LATCH_GpsPowerOn(void);
void LATCH_GpsPowerOff(void);
bool LATCH_IsGpsPowered(void);
void LATCH_SetAccessoryLine(uint32_t line, bool on);

void LATCH_IndicatorAOn(void);
void LATCH_IndicatorAOff(void);
void LATCH_IndicatorBColour1(bool on);
void LATCH_IndicatorBColour2(bool on);
void LATCH_IndicatorBBoth(bool on);

void LATCH_BtEnableOn(uint32_t line, LATCH_WakeCallback* callback);
void LATCH_BtEnableOff(uint32_t line);
void LATCH_BtControlOn(uint32_t line);
void LATCH_BtControlOff(uint32_t line);
void LATCH_BtInit(void);
void LATCH_BtPowerSequence(void);
// The wake forwarder of option-board status field 3 (posts to the "IO_HI task").
void LATCH_BtWakeForwarder(uint32_t* value);
// The Bluetooth module's lines under their board names: line A = enable,
// line B = control, and the power-up sequence.
inline void IO_BtLineAOn(uint32_t line, LATCH_WakeCallback* callback) { LATCH_BtEnableOn(line, callback); }
inline void IO_BtLineAOff(uint32_t line) { LATCH_BtEnableOff(line); }
inline void IO_BtLineBOn(uint32_t line) { LATCH_BtControlOn(line); }
inline void IO_BtLineBOff(uint32_t line) { LATCH_BtControlOff(line); }
inline void IO_BtPowerUpSequence(void) { LATCH_BtPowerSequence(); }

// Test commands 89 (indicator B), 91 / 252 (indicator A), 240 (accessory).
void LATCH_Cmd89(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
void LATCH_Cmd91(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
void LATCH_Cmd240(const SICCTM_Request* request, SICCTM_ReplyBody* reply);

void LATCH_ResetForTest(void);
}
