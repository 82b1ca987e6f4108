// Stand-in until the vote sampler is built.
#include "callproc/scan/standin_activation.h"


namespace {
CP_ScanStandInState g{};
}  // namespace

CP_ScanStandInState& CP_ScanStandIn() { return g; }
void CP_ScanStandInReset() { g = CP_ScanStandInState{}; }

extern "C" {

bool CP_SamplerIsActive(void) { return g.sampler_active; }
bool CP_SamplerIsHeld(void) { return g.sampler_held; }

}  // extern "C"
