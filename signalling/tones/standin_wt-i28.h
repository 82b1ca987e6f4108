// Stand-in until the tone-sequence module and the SIBT tone signalling land:
// the operations the switchboard calls, recorded by name through the "CP
// task"'s receiver hook.
#pragma once

#include <cstdint>

#include "system/os_msg.h"

struct SIG_SendRecord;

extern "C" {
void TONESEQ_LoadParams(const void* block);
void TONESEQ_CloseCoders(void);
void TONESEQ_StopStep(void);
void TONESEQ_Open(void);
void TONESEQ_RegisterCallbacks(bool (*audio_check)(void), void (*scan_hold)(uint32_t), uint32_t (*rf_value)(void));
void TONESEQ_SelectEntry(uint16_t entry);
void TONESEQ_Start(uint32_t arg);
void TONESEQ_Enable(void);
void TONESEQ_Send(const SIG_SendRecord* record);
void TONESEQ_OnDigit(uint16_t value);
void TONESEQ_OnDigitEnd(void);
void TONESEQ_OnDigitLimitRequest(const OS_Message* msg);
void TONESEQ_ClearDspToneState(void);
// The digit period in ms (test hook: TONESEQ_SetDigitPeriodStandin).
uint32_t TONESEQ_GetDigitPeriod(void);
void TONESEQ_SetDigitPeriodStandin(uint32_t ms);
// The SIBT configuration's start value (u16 at 16) and second value (u16 at 18).
uint16_t SIG_SibtConfigValue16(void);
uint16_t SIG_SibtConfigValue18(void);
void SIG_SibtSetEncoderBits(uint32_t bits);
}
