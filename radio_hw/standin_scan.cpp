// Stand-in until the receiver-status statistics and the controller's scan
// hook registry are built: records the calls.
#include "callproc/scan/standin_vote.h"

extern "C" {
void IOTXRX_CallScanHook(uint32_t value) { CP_ScanStandInsNote("IOTXRX_CallScanHook", value); }
}
