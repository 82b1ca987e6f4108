// Stand-in until the conventional scan lands: what the switchboard asks of it.
#pragma once

#include <cstdint>

extern "C" {
bool CP_ScanIsActive(void);
bool CP_ScanHoldsRadio(void);
void CP_ScanHoldCurrent(void);
void CP_ScanReleaseHold(void);
}
