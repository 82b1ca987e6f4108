// Stand-in until the DMR layer's scan hooks are built: keeps the hooks.
#include "callproc/scan/standin_wt-i27b.h"

extern "C" {
void DMR_SetActivityHook(void (*hook)(void)) {
    CP_ScanStandInsGet().activity_hook = hook;
    CP_ScanStandInsNote(hook != nullptr ? "DMR_SetActivityHook" : "DMR_SetActivityHook(none)");
}
void DMR_SetLookBackHook(void (*hook)(void)) {
    CP_ScanStandInsGet().look_back_hook = hook;
    CP_ScanStandInsNote("DMR_SetLookBackHook");
}
void DMR_ClearLookBackHook(void) {
    CP_ScanStandInsGet().look_back_hook = nullptr;
    CP_ScanStandInsNote("DMR_ClearLookBackHook");
}
uint8_t DMR_IsBusyStateOne(void) { return CP_ScanStandInsGet().dmr_busy_one; }
}
