// Stand-ins until their subsystems answer them: the neighbouring services the
// conventional emergency calls (status codes, call processing's fall-back
// and pending switch, the PERS mode flag and clock call, the serial command
// interface's emergency note). Each is recorded; each keeps what its callers
// can observe.
#pragma once

#include <cstdint>

typedef void PERS_ClockCallFunction(uint32_t word);

extern "C" {
// The radio's current status code (14: none).
void STAT_SetCode(uint32_t code);
void STAT_ClearCode(uint32_t code);
uint32_t STAT_LookupCode(uint16_t channel, uint32_t code);
uint32_t STAT_GetCodeForTest(void);

// Call processing's fall-back channel (0xFFFF: none) and its pending switch
// (no switch is ever pending: channel 0xFFFF, word 0). A switch transaction
// asked for anyway is answered at once with RDS_RevertAfterSwitch (posted).
uint16_t CP_GetFallbackChannel(void);
uint16_t CP_GetSwitchChannel(void);
uint16_t CP_GetSwitchWord(void);
void CP_StartSwitchTransaction(uint32_t node, uint32_t sub);

void PERS_ClearPendingNotice(void);
void PERS_SetModeFlag(uint8_t on);
uint8_t PERS_GetModeFlagForTest(void);
// Posts the call with its word to the "PERS task".
void PERS_PostClockCall(PERS_ClockCallFunction* function, uint32_t word);
void SCI_NoteEmergency(uint8_t option);
}
