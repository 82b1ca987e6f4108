// Stand-in until the conventional scan lands: no scan runs.
#include "callproc/scan/standin_signalling.h"

#include "callproc/core/cp_receivers.h"

extern "C" {
bool CP_ScanHoldsRadio(void) { return false; }
void CP_ScanHoldCurrent(void) { CP_Receive("CP_ScanHoldCurrent", nullptr); }
}
