// Stand-in until call processing keeps the trunked-mode flag itself: the
// "CP task" keeps the last byte posted and counts the posts.
#include "callproc/standin_trunked_mode.h"

#include <cstring>

#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"

namespace {
uint8_t g_flag;
uint32_t g_taken;

// In the "CP task".
void TakeFlag(void* payload) {
    g_flag = *static_cast<const uint8_t*>(payload);
    ++g_taken;
    STANDIN_Call("CP_PostTrunkedModeFlag", nullptr, g_flag);
}
}  // namespace

extern "C" {
void CP_PostTrunkedModeFlag(uint8_t flag) {
    void* payload = OS_AllocCallMsg(OS_TASK_CP, &TakeFlag, 1);
    std::memcpy(payload, &flag, 1);
    OS_SendCallMsg(OS_TASK_CP);
}

uint8_t CP_GetTrunkedModeFlag(void) { return g_flag; }

uint32_t CP_TrunkedModeFlagsForTest(void) { return g_taken; }

void CP_TrunkedModeResetForTest(void) {
    g_flag = 0;
    g_taken = 0;
}
}
