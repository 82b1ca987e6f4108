// Stand-in until the conventional emergency's service machine is built: its
// start (feature kind 10 set), stop and state as the feature switchboard of
// the "PERS task" and the function launcher call them. Each call is recorded
// in the stand-ins' call log; the state getter answers what was set.
// "PERS task".
#pragma once

#include <cstdint>

extern "C" {
void RDS_StartFeatureFsm(uint32_t a, uint32_t b, uint32_t c);
uint32_t RDS_GetFeatureFsmState(void);

void RDS_FeaturesResetForTest(void);
}
