// Stand-in until the "CP task" audio and signal modules exist: the quality
// averages' sample intake, recorded in the stand-ins' call log (first,
// second) and kept for tests. "PERS task".
#pragma once

#include <cstdint>

extern "C" {
void PERS_AddSignalSample(uint16_t first, uint16_t second);
// Tests: samples since the reset; the last pair.
uint32_t PERS_SignalSamplesForTest(uint16_t* first, uint16_t* second);
void PERS_SignalSamplesResetForTest(void);
}
