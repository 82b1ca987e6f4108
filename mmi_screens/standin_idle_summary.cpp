// Stand-in until the conventional idle screen's summary-shown flag lands
#include "mmi_screens/standin_idle_summary.h"

#include "system/util_standin_log.h"

namespace {

uint8_t g_shown = 0;

}  // namespace

extern "C" {

uint8_t UISCR_IsIdleSummaryShown(void) {
    STANDIN_Call("UISCR_IsIdleSummaryShown", nullptr);
    return g_shown;
}

void UISCR_IdleSummarySetForTest(uint8_t shown) { g_shown = shown; }

}  // extern "C"
