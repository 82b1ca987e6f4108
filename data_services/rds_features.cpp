// The radio data services' feature switches (see the header).
#include "data_services/rds_features.h"

#include "data_services/rds_outcall.h"

namespace {

// Keeps the feature switches as plain words that setters overwrite and queries return, while the
// service state is read from service 1 on each query and not stored here.
struct Features {
    uint32_t service_flag;
    uint32_t mode;
    uint32_t service_events;
} g{};

}  // namespace

extern "C" {

void RDS_FeatureKind1Set(void) { g.service_flag = 1; }
void RDS_FeatureKind1Reset(uint32_t) { g.service_flag = 0; }
uint32_t RDS_GetServiceFlag(void) { return g.service_flag; }

void RDS_PostFeatureServiceEvent(void) { g.service_events++; }
uint32_t RDS_GetServiceState(void) { return RDS_Service1GetState(); }

// Any nonzero value is stored as 1, so setting 5 reads back as 1.
void RDS_SetFeatureMode(uint32_t on) { g.mode = on != 0 ? 1 : 0; }
uint32_t RDS_GetFeatureMode(void) { return g.mode; }

uint32_t RDS_GetRadioDataFlag(void) { return 0; }

uint32_t RDS_GetFeatureServiceEvents(void) { return g.service_events; }
void RDS_FeatureSwitchesResetForTest(void) { g = Features{}; }

}  // extern "C"
