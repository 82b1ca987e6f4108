// Stand-in until the conventional scan is built: its queries answer as a
// running idle scan (nothing scanning, nothing permitting activation), its
// hand-over takes leave the records as a fresh start has them, and tests
// can set every answer through CP_ScanStandIn().
#pragma once

#include <cstdint>

#include "callproc/scan/cp_scan_records.h"

struct CP_ScanStandInState {
    uint8_t permits_activation;  // CP_ScanPermitsActivation
    bool scan_active;            // CP_ScanIsActive
    bool any_active;             // CP_ScanAnyActive
    bool vote_mode;              // CP_VoteModeIsActive
    bool sampler_active, sampler_held;
    uint8_t landing_flag;
    CP_ScanActivationSetup setup;
    CP_ScanRxSetup rx_setup;
    CP_ScanRxOverride rx_override;
    CP_ChannelSignalling signalling;  // what CP_BuildChannelSignalling writes
    uint32_t setup_takes, rx_setup_takes, cache_clears;
};

CP_ScanStandInState& CP_ScanStandIn();
void CP_ScanStandInReset();

extern "C" {
uint8_t CP_ScanPermitsActivation(void);
bool CP_ScanIsActive(void);
bool CP_ScanAnyActive(void);
bool CP_VoteModeIsActive(void);
bool CP_SamplerIsActive(void);
bool CP_SamplerIsHeld(void);
void CP_ScanSetupTake(CP_ScanActivationSetup* destination);
void CP_ScanRxSetupTake(CP_ScanRxSetup* destination);
uint8_t CP_ScanTakeLandingFlag(void);
void CP_TakeScanReceiveOverride(CP_ScanRxOverride* destination);
void CP_BuildChannelSignalling(uint16_t channel, uint16_t network, CP_ChannelSignalling* record);
}
