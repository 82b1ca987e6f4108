// Stand-in until the conventional scan lands: what the switchboard asks of it
// (whether a scan runs: the channel activation's scan stand-in).
#pragma once

#include <cstdint>

extern "C" {
bool CP_ScanHoldsRadio(void);
void CP_ScanHoldCurrent(void);
void CP_ScanReleaseHold(void);
}
