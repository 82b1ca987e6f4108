// The DMR service adapters' hold flag (see the header).
#include "dmr/services/dmr_svc_hold.h"

#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

bool g_held = false;

void SetCall(void*) { g_held = true; }
void ClearCall(void*) { g_held = false; }

}  // namespace

extern "C" {

void DMR_SetServiceHold(void) { OS_PostCall(OS_TASK_CP, SetCall); }
void DMR_ClearServiceHold(void) { OS_PostCall(OS_TASK_CP, ClearCall); }
bool DMR_IsServiceHeld(void) { return g_held; }

}  // extern "C"
