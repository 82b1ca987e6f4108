// Stand-in until the conventional scan lands: what the switchboard asks of it
// (whether a scan runs and the release of its hold: the scan machine's).
#pragma once

#include <cstdint>

extern "C" {
bool CP_ScanHoldsRadio(void);
void CP_ScanHoldCurrent(void);
}
