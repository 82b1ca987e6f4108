// Stand-in until the engine state machine and the indication requests are
// built (see the header).
#include "mmi/standin_engine_display.h"

namespace {
uint32_t g_state = 0;
uint32_t g_on5 = 0;
uint32_t g_on6 = 0;
}  // namespace

extern "C" {
uint32_t UIMMI_GetEngineState(void) { return g_state; }
void UIMMI_IndicationOn5(void) { ++g_on5; }
void UIMMI_IndicationOn6(void) { ++g_on6; }
void UIMMI_SetEngineStateForTest(uint32_t state) { g_state = state; }
uint32_t UIMMI_IndicationOnCountForTest(uint32_t indication) {
    return indication == 5 ? g_on5 : indication == 6 ? g_on6 : 0;
}
void UIMMI_EngineDisplayStandInResetForTest(void) { g_state = g_on5 = g_on6 = 0; }
}
