// Stand-in until the RF block's prepare inputs are built.
#include "radio_hw/standin_requests.h"

namespace {
bool g_prepare_inputs = false;
}

extern "C" {
bool RF_NoPrepareInputs(void) { return !g_prepare_inputs; }
void RF_StandInSetPrepareInputs(bool any_set) { g_prepare_inputs = any_set; }
}
