// Stand-in until the indication requests are built (see the header).
#include "mmi/standin_engine_display.h"

#include "mmi/uimmi_indreq.h"

extern "C" {
void UIMMI_EngineDisplayStandInResetForTest(void) {
    UIMMI_SetEngineStateForTest(UIMMI_ENGINE_STARTING);
    UIMMI_IndReqResetForTest();
}
}
