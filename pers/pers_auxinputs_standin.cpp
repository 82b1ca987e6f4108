// Stand-in until the application module's auxiliary inputs are built: no
// input is configured unless a test sets one.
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
bool PERS_AuxInput1Configured(void) { return g_inputs[0].configured; }
bool PERS_AuxInput1Active(void) { return Active(0); }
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
