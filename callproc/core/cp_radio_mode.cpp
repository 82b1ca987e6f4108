#include "callproc/core/cp_radio_mode.h"

#include "system/os_task.h"
#include "system/syserr.h"

namespace {

CP_RadioModeRecord g_record;
uint8_t g_changed;

// Timer callbacks and the DSP link's input context carry their own context
// ids, so they are reported like other tasks.
void CheckCaller(uint32_t caller) {
    const uint32_t id = OS_GetCurrentTaskId();
    if (id != OS_TASK_CP) SYSERR_Report(CP_ERR_RADIO_MODE_FOREIGN, caller, id, 0);
}

}  // namespace

extern "C" {

CP_RadioModeRecord* CP_GetRadioModeRecord(void) {
    CheckCaller(SYSERR_CALLER());
    return &g_record;
}

CP_RadioModeRecord* CP_ModifyRadioModeRecord(void) {
    CheckCaller(SYSERR_CALLER());
    g_changed = 1;
    return &g_record;
}

uint8_t CP_RadioModeChanged(void) { return g_changed; }

void CP_RadioModeResetForTest(void) {
    g_record = CP_RadioModeRecord{};
    g_changed = 0;
}

}  // extern "C"
