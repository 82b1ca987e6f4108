// Stand-in until the receive path is built: records the stop and answers
// the digital byte a test sets.
#include "callproc/scan/standin_wt-i27b.h"

extern "C" {
void CP_RxPathStop(void) { CP_ScanStandInsNote("CP_RxPathStop"); }
uint8_t CP_RxPathGetOpenOnBusy(void) { return CP_ScanStandInsGet().open_on_busy; }
}
