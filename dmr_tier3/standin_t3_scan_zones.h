// Stand-in until the Tier III layer takes the scan zone numbers: the
// trunked application hands them over after each scan-set message; the
// call is recorded (count and first number) and the numbers kept for tests.
#pragma once

#include <cstdint>

extern "C" {
void T3_SetScanZones(const uint16_t* numbers, uint32_t count);

// ---- tests: the numbers of the last call (at most max); their count
uint32_t T3_GetScanZonesForTest(uint16_t* numbers, uint32_t max);
void T3_ScanZonesResetForTest(void);
}
