/*
 * Keeps one listener registration and passes reported values to it: DS_SetValueListener copies the
 * registration into a call message, and Install overwrites the old one on the "PERS task", so a
 * change takes effect only when that task runs the call.
 */
#include "data_services/ds_value_listener.h"

#include <cstring>

#include "system/os_msg.h"
#include "system/os_task.h"

namespace {
DS_ValueListener g_listener{};

void Install(void* payload) { std::memcpy(&g_listener, payload, sizeof g_listener); }
}  // namespace

extern "C" {

void DS_SetValueListener(const DS_ValueListener* listener) {
    // A null pointer changes nothing; removal takes a structure whose callback is null.
    if (listener == nullptr) return;
    void* p = OS_AllocCallMsg(OS_TASK_PERS, Install, sizeof *listener);
    std::memcpy(p, listener, sizeof *listener);
    OS_SendCallMsg(OS_TASK_PERS);
}

void DS_ReportValue(uint32_t value) {
    if (g_listener.callback != nullptr) g_listener.callback(value);
}

DS_ValueListener DS_GetValueListenerForTest(void) { return g_listener; }
void DS_ValueListenerForgetForTest(void) { g_listener = DS_ValueListener{}; }
}
