// Stand-in until the indication requests are built (see the header).
#include "mmi/standin_engine_display.h"

namespace {
uint32_t g_on5 = 0;
uint32_t g_on6 = 0;
}  // namespace

extern "C" {
void UIMMI_IndicationOn5(void) { ++g_on5; }
void UIMMI_IndicationOn6(void) { ++g_on6; }
uint32_t UIMMI_IndicationOnCountForTest(uint32_t indication) {
    return indication == 5 ? g_on5 : indication == 6 ? g_on6 : 0;
}
void UIMMI_EngineDisplayStandInResetForTest(void) {
    UIMMI_SetEngineStateForTest(UIMMI_ENGINE_STARTING);
    g_on5 = 0;
    g_on6 = 0;
}
}
