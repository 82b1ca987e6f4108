// The radio data services' feature switches as the feature switchboard of
// the "PERS task" runs them: the data services switch (kind 1), the data
// service event and state (kind 9: the state is service 1's state word), the
// data services mode (kind 11) and the radio-data flag (kind 16). Each set
// or reset keeps what it was told; the queries answer it. "PERS task".
#pragma once

#include <cstdint>

extern "C" {
// Kind 1: set, reset (with 1), the service flag.
void RDS_FeatureKind1Set(void);
void RDS_FeatureKind1Reset(uint32_t one);
uint32_t RDS_GetServiceFlag(void);
// Kind 9: the data service event (set); the data-service state word.
void RDS_PostFeatureServiceEvent(void);
uint32_t RDS_GetServiceState(void);
// Kind 11: the data services mode (1 on, 0 off).
void RDS_SetFeatureMode(uint32_t on);
uint32_t RDS_GetFeatureMode(void);
// Kind 16: the radio-data flag (the indication mode's requests 0x2823 /
// 0x2824 go to the "PERS task"; nothing here sets it).
uint32_t RDS_GetRadioDataFlag(void);

// Tests and diagnostics: kind-9 events raised so far.
uint32_t RDS_GetFeatureServiceEvents(void);
void RDS_FeatureSwitchesResetForTest(void);
}
