// Stand-in until the vote sampler is built.
#include "callproc/scan/standin_activation.h"


namespace {
CP_ScanStandInState g{};
}  // namespace

CP_ScanStandInState& CP_ScanStandIn() { return g; }
void CP_ScanStandInReset() { g = CP_ScanStandInState{}; }

extern "C" {


}  // extern "C"
