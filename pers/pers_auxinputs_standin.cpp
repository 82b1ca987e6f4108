// Stand-in until the application module's second and third auxiliary inputs
// are built: input 1 is the accessory's data-link input; inputs 2 and 3 are
// unconfigured unless a test sets one (a test may set input 1 too).
#include "pers/accessory/acc_selector.h"
#include "pers/pers_auxinputs.h"

namespace {
struct AuxInput {
    bool configured;
    bool active;
};
AuxInput g_inputs[3];
bool Active(uint32_t i) { return g_inputs[i].configured && g_inputs[i].active; }
}  // namespace

extern "C" {
// Plain reads of the data-link input's state (no lock).
bool PERS_AuxInput1Configured(void) { return g_inputs[0].configured || PERS_AccLinkConfigured(); }
bool PERS_AuxInput1Active(void) { return g_inputs[0].configured ? Active(0) : PERS_AccLinkLineActive(); }
bool PERS_AuxInput2Configured(void) { return g_inputs[1].configured; }
bool PERS_AuxInput2Active(void) { return Active(1); }
bool PERS_AuxInput3Configured(void) { return g_inputs[2].configured; }
bool PERS_AuxInput3Active(void) { return Active(2); }

void PERS_AuxInputSetForTest(uint32_t n, bool configured, bool active) {
    if (n < 1 || n > 3) return;
    g_inputs[n - 1] = AuxInput{configured, active};
}

void PERS_AuxInputsResetForTest(void) {
    for (AuxInput& a : g_inputs) a = AuxInput{false, false};
}
}
