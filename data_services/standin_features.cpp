// Stand-in: the radio data services' feature operations, recorded.
#include "data_services/standin_features.h"

#include "system/util_standin_log.h"

namespace {
struct State {
    uint32_t flag;
    uint32_t service;
    uint32_t fsm;
    uint32_t mode;
} g{};
}  // namespace

extern "C" {

void RDS_FeatureKind1Set(void) {
    g.flag = 1;
    STANDIN_Call("RDS_FeatureKind1Set", nullptr);
}
void RDS_FeatureKind1Reset(uint32_t one) {
    g.flag = 0;
    STANDIN_Call("RDS_FeatureKind1Reset", nullptr, one);
}
uint32_t RDS_GetServiceFlag(void) { return g.flag; }

void RDS_PostFeatureServiceEvent(void) {
    g.service = 1;
    STANDIN_Call("RDS_PostFeatureServiceEvent", nullptr);
}
uint32_t RDS_GetServiceState(void) { return g.service; }

void RDS_StartFeatureFsm(uint32_t a, uint32_t b, uint32_t c) {
    g.fsm = 1;
    STANDIN_Call("RDS_StartFeatureFsm", nullptr, a, b << 8 | c);
}
uint32_t RDS_GetFeatureFsmState(void) { return g.fsm; }

void RDS_SetFeatureMode(uint32_t on) {
    g.mode = on;
    STANDIN_Call("RDS_SetFeatureMode", nullptr, on);
}
uint32_t RDS_GetFeatureMode(void) { return g.mode; }
uint32_t RDS_GetRadioDataFlag(void) { return 0; }

void RDS_FeaturesResetForTest(void) { g = State{}; }
}
