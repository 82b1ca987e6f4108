// Signalling calls of the receive-path control that the signalling side does
// not offer yet: SIBT receive. A stand-in until the SIBT tone signalling is
// built: the open is recorded through CP_Receive and the enable answer is
// settable.
#pragma once

#include <cstdint>

extern "C" {
uint8_t SIG_SibtGetEnable(void);
void SIG_SibtOpenRx(void);
void SIG_StandInSetSibtEnable(uint8_t enabled);
}

// DTMF calls: whether any party of an analog data call is active.
extern "C" {
bool DCALL_AnyParty(void);
void DCALL_StandInSetAnyParty(bool any);
}
