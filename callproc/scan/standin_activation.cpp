// Stand-in until the channel signalling builder is built.
#include "callproc/scan/standin_activation.h"

#include "callproc/scan/cp_scan_support.h"

namespace {
CP_ScanStandInState g{};
}  // namespace

CP_ScanStandInState& CP_ScanStandIn() { return g; }
void CP_ScanStandInReset() { g = CP_ScanStandInState{}; }

extern "C" {

void CP_TakeScanReceiveOverride(CP_ScanRxOverride* destination) { CP_ScanOverrideTake(destination); }

void CP_BuildChannelSignalling(uint16_t /*channel*/, uint16_t /*network*/, CP_ChannelSignalling* record) {
    *record = g.signalling;
}

}  // extern "C"
