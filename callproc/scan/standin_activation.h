// Stand-in until the vote sampler is built: tests set its answers through
// CP_ScanStandIn().
#pragma once

#include <cstdint>


struct CP_ScanStandInState {
    bool sampler_active, sampler_held;
};

CP_ScanStandInState& CP_ScanStandIn();
void CP_ScanStandInReset();

extern "C" {
bool CP_SamplerIsActive(void);
bool CP_SamplerIsHeld(void);
}
