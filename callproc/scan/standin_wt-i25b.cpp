// Stand-in until the conventional scan is built: a running idle scan.
#include "callproc/scan/standin_wt-i25b.h"

namespace {

CP_ScanStandInState Fresh() {
    CP_ScanStandInState s{};
    s.setup.scan_tune = 1;
    s.rx_setup = CP_ScanRxSetup{1, 1, 2, 1, 0, 0, 0, 0, 0};
    return s;
}

CP_ScanStandInState g = Fresh();

}  // namespace

CP_ScanStandInState& CP_ScanStandIn() { return g; }
void CP_ScanStandInReset() { g = Fresh(); }

extern "C" {

uint8_t CP_ScanPermitsActivation(void) { return g.permits_activation; }
bool CP_ScanIsActive(void) { return g.scan_active; }
bool CP_ScanAnyActive(void) { return g.any_active; }
bool CP_VoteModeIsActive(void) { return g.vote_mode; }
bool CP_SamplerIsActive(void) { return g.sampler_active; }
bool CP_SamplerIsHeld(void) { return g.sampler_held; }

void CP_ScanSetupTake(CP_ScanActivationSetup* destination) {
    *destination = g.setup;
    g.setup = CP_ScanActivationSetup{};
    g.setup.scan_tune = 1;
    ++g.setup_takes;
}

void CP_ScanRxSetupTake(CP_ScanRxSetup* destination) {
    *destination = g.rx_setup;
    g.rx_setup = Fresh().rx_setup;
    ++g.rx_setup_takes;
}

uint8_t CP_ScanTakeLandingFlag(void) {
    const uint8_t flag = g.landing_flag;
    g.landing_flag = 0;
    return flag;
}

void CP_TakeScanReceiveOverride(CP_ScanRxOverride* destination) {
    *destination = g.rx_override;
    g.rx_override = CP_ScanRxOverride{};
}

void CP_BuildChannelSignalling(uint16_t /*channel*/, uint16_t /*network*/, CP_ChannelSignalling* record) {
    *record = g.signalling;
}

}  // extern "C"
