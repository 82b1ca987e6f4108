// The tone-pattern path, pattern records A and B and the CP data buffers as
// the transmit activities call them (a stand-in until those modules are
// built; each call is recorded through CP_TxStubCall).
#pragma once

#include <cstdint>

extern "C" {
void CP_TonePathAudioOn(void);
bool CP_MarkTonePathBusy(uint32_t mode);  // false: refused
void CP_HoldPatternA(void);
void CP_HoldPatternB(void);
void CP_OnPatternDoneA(void);
void CP_OnPatternDoneB(void);
void CP_OnTonePatternDone(void);
void CP_DataBuffersStop(void);
void CP_SetTonePathRefusedForTest(bool refused);
}
