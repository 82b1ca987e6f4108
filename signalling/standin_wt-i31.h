// Signalling calls of the receive-path control that the signalling side does
// not offer yet: the apply rule, SIBT receive, audio reset, type check and
// decoder preparation. A stand-in until those are built: each call is
// recorded through CP_Receive and the SIBT enable answer is settable.
#pragma once

#include <cstdint>

extern "C" {
void SIG_SetApplyRule(uint32_t rule);
uint8_t SIG_SibtGetEnable(void);
void SIG_SibtOpenRx(void);
void SIG_ResetAudio(void);
void SIG_CheckType(void);
void SIG_PrepareDecoder(void);
void SIG_StandInSetSibtEnable(uint8_t enabled);
}

// DTMF calls: whether any party of an analog data call is active.
extern "C" {
bool DCALL_AnyParty(void);
void DCALL_StandInSetAnyParty(bool any);
}
