// Stand-in: the trunked application's feature operations, recorded.
#include "trunked_app/standin_features.h"

#include "system/util_standin_log.h"

namespace {
struct State {
    uint32_t kind0;
    uint32_t bit2;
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

void TRKAPP_SetIndicationBit2(uint32_t value, uint32_t flag) {
    g.bit2 = value;
    STANDIN_Call("TRKAPP_SetIndicationBit2", nullptr, value, flag);
}
uint32_t TRKAPP_GetIndicationBit2(void) { return g.bit2; }
bool TRKAPP_IsIndicationForced(void) { return g.forced; }



void TRKAPP_SetIndicationForcedForTest(bool forced) { g.forced = forced; }
void TRKAPP_FeaturesResetForTest(void) { g = State{}; }
}
