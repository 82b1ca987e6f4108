// Stand-in until the radio data services' feature operations are built:
// the sets, resets and state getters of feature kinds 1, 9, 10, 11 and 16
// that the feature switchboard of the "PERS task" calls. Each call is
// recorded in the stand-ins' call log; the getters answer what was set.
// "PERS task".
#pragma once

#include <cstdint>

extern "C" {
void RDS_FeatureKind1Set(void);
void RDS_FeatureKind1Reset(uint32_t one);
uint32_t RDS_GetServiceFlag(void);
void RDS_PostFeatureServiceEvent(void);  // kind 9 set
uint32_t RDS_GetServiceState(void);
void RDS_StartFeatureFsm(uint32_t a, uint32_t b, uint32_t c);
uint32_t RDS_GetFeatureFsmState(void);
void RDS_SetFeatureMode(uint32_t on);
uint32_t RDS_GetFeatureMode(void);
uint32_t RDS_GetRadioDataFlag(void);

void RDS_FeaturesResetForTest(void);
}
