// Stand-in: the service machine's start, stop and state, recorded.
#include "data_services/standin_features.h"

#include "system/util_standin_log.h"

namespace {
struct State {
    uint32_t fsm;
} g{};
}  // namespace

extern "C" {

void RDS_StartFeatureFsm(uint32_t a, uint32_t b, uint32_t c) {
    g.fsm = 1;
    STANDIN_Call("RDS_StartFeatureFsm", nullptr, a, b << 8 | c);
}
uint32_t RDS_GetFeatureFsmState(void) { return g.fsm; }

void RDS_FeaturesResetForTest(void) { g = State{}; }
}
