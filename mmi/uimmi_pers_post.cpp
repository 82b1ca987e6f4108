// The MMI engine's round trip through the "PERS task" (see the header).
#include "mmi/uimmi_pers_post.h"

#include <cstring>

#include "system/os_msg.h"
#include "system/os_task.h"

namespace {
void RunPersCall(void* payload) {
    OS_Fn32<UIMMI_PersCallback> fn;
    static_assert(sizeof fn == sizeof(uint32_t));
    std::memcpy(&fn, payload, sizeof fn);
    if (UIMMI_PersCallback* f = fn.get()) f();
}
}  // namespace

extern "C" {
void UIMMI_PostToPersCallback(UIMMI_PersCallback* fn) {
    if (fn == nullptr) return;
    const OS_Fn32<UIMMI_PersCallback> word = fn;
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, RunPersCall, sizeof word);
    std::memcpy(payload, &word, sizeof word);
    OS_SendCallMsg(OS_TASK_PERS);
}
}
