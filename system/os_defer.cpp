// Deferral through the "BUSY_BEE task" and the system-idle wait.
#include "system/os_defer.h"

#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// The one task waiting for the system to go idle (its queue is registered
// with the message layer, which posts the semaphore when the last message
// of the other tasks is done).
cyg_sem_t g_idle_sem;
bool g_idle_waiting;

}  // namespace

extern "C" {

void OS_IdleWaitInit(void) {
    OS_SchedLock lock;
    g_idle_waiting = false;
    cyg_semaphore_init(&g_idle_sem, 0);
    OS_MsgSetIdleWaiter(nullptr, nullptr);
}

bool OS_DeferToBusyBee(OS_DeferFunction* fn, uint32_t arg) {
    OS_SchedLock lock;
    if (OS_GetQueuedMessageCount() <= 1) {
        return true;
    }
    const uint32_t task = OS_GetCurrentTaskId();
    auto* p = static_cast<OS_BusyBeePayload*>(
        OS_AllocCallMsg(OS_TASK_BUSY_BEE, &OS_BusyBeeRequest, sizeof(OS_BusyBeePayload)));
    *p = OS_BusyBeePayload{task, OS_FnToU32(fn), arg};
    OS_SendCallMsg(OS_TASK_BUSY_BEE);
    return false;
}

void OS_RunOrDefer(OS_DeferFunction* fn, uint32_t arg) {
    if (OS_DeferToBusyBee(fn, arg)) {
        fn(arg);
    }
}

void OS_BusyBeeRequest(void* payload) {
    const OS_BusyBeePayload request = *static_cast<const OS_BusyBeePayload*>(payload);
    OS_WaitSystemIdle(cyg_current_time() + 1);
    auto* p = static_cast<OS_DeferredPayload*>(
        OS_AllocCallMsg(request.task_id, &OS_RunDeferred, sizeof(OS_DeferredPayload)));
    *p = OS_DeferredPayload{request.fn, request.arg};
    OS_SendCallMsg(request.task_id);
}

void OS_RunDeferred(void* payload) {
    const OS_DeferredPayload d = *static_cast<const OS_DeferredPayload*>(payload);
    OS_U32ToPtr<OS_DeferFunction>(d.fn)(d.arg);
}

void OS_WaitSystemIdle(uint64_t deadline) {
    const uint32_t caller = SYSERR_CALLER();
    OS_SchedLock lock;
    if (g_idle_waiting) {
        SYSERR_Fatal(0, 0, caller);
    }
    g_idle_waiting = true;
    OS_Queue* own = OS_GetTaskQueue(OS_GetCurrentTaskId());
    OS_MsgSetIdleWaiter(own, &g_idle_sem);
    while (OS_GetQueuedMessageCount() > own->queued) {
        if (!cyg_semaphore_timed_wait(&g_idle_sem, deadline)) {
            break;  // the deadline passed
        }
    }
    OS_MsgSetIdleWaiter(nullptr, nullptr);
    g_idle_waiting = false;
}

}  // extern "C"
