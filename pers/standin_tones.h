// Stand-in until the host's tone-report gate (its gate flag and the permit
// byte of audio path A) is built: the permit the tone decoder asks before it
// reports a matched sequence, settable from tests.
// "PERS task".
#pragma once

#include <cstdint>

extern "C" {
bool PERS_ToneReportPermit(void);
void PERS_SetToneReportPermitForTest(bool permit);
}
