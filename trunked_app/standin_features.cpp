// Least forms kept on purpose (see the header for why).
#include "trunked_app/standin_features.h"

#include "system/util_standin_log.h"

namespace {
struct State {
    uint32_t kind0;
    bool forced;
    uint32_t list_mode;
} g{};
}  // namespace

extern "C" {

void TRKAPP_FeatureKind0Set(void) {
    g.kind0 = 1;
    STANDIN_Call("TRKAPP_FeatureKind0Set", nullptr);
}
void TRKAPP_FeatureKind0Reset(uint32_t value_nonzero) {
    g.kind0 = 0;
    STANDIN_Call("TRKAPP_FeatureKind0Reset", nullptr, value_nonzero);
}
uint32_t TRKAPP_GetFeatureKind0Status(void) { return g.kind0; }

bool TRKAPP_IsIndicationForced(void) { return g.forced; }



void TRKAPP_SetIndicationForcedForTest(bool forced) { g.forced = forced; }
void TRKAPP_FeaturesResetForTest(void) { g = State{}; }
}
