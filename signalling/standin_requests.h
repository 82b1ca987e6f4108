// The DTMF calls' test of an active analog data call party, as the location
// reporting asks it. A stand-in until the DTMF calls are built: the answer
// is settable.
#pragma once

extern "C" {
bool DCALL_AnyParty(void);
void DCALL_StandInSetAnyParty(bool any);
}
