// Stand-in until the transceiver controller is built.
#include "radio_hw/rf_standin_sender.h"

namespace {
IOTXRX_HandlerReportHook* g_hook;
uint32_t g_count;
}  // namespace

extern "C" {
void IOTXRX_HandlerReport(uint32_t slot, uint32_t event, uint32_t value) {
    // Counted before the hook runs, and also when no hook is set.
    ++g_count;
    if (g_hook != nullptr) g_hook(slot, event, value);
}

// Setting a hook, even null, also restarts the count from zero.
void IOTXRX_SetHandlerReportHookForTest(IOTXRX_HandlerReportHook* hook) {
    g_hook = hook;
    g_count = 0;
}

uint32_t IOTXRX_HandlerReportCountForTest(void) { return g_count; }
}
