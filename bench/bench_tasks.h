// The radio's tasks without their threads, for benchmarks that drive them
// from the bench thread: call-messages are run in the calling thread, and
// the "BUSY_BEE task" hands each deferred function straight back (as it
// does once the system is idle).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "system/os_defer.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"

namespace bench {

// Opens the queues of the given tasks.
inline void OpenTaskQueues(std::initializer_list<uint32_t> tasks) {
    for (uint32_t id : tasks) {
        const OS_TaskRecord* row = OS_GetTaskRecord(id);
        OS_QueueInit(OS_GetTaskQueue(id), row->pool.get(), row->pool_units, 0, 0, 0);
    }
}

// Runs a task's call-messages; plain messages are taken unread.
inline unsigned RunTaskCalls(uint32_t task) {
    OS_Queue* q = OS_GetTaskQueue(task);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
        if (call->header.number == OS_MSG_CALL) {
            OS_U32ToPtr<OS_CallFunction>(call->function)(call->payload.get());
            ++n;
        }
        OS_FreeMessage(q, &call->header);
    }
    return n;
}

// Runs each function deferred to the "BUSY_BEE task" at once.
inline unsigned RunBusyBee() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_BUSY_BEE);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
        const OS_BusyBeePayload p = *static_cast<const OS_BusyBeePayload*>(call->payload.get());
        OS_MsgDone(q, call->function);
        OS_U32ToPtr<OS_DeferFunction>(p.fn)(p.arg);
        ++n;
    }
    return n;
}

// The tasks' calls and the deferred functions, in turn, until none is left
// (at most `rounds` rounds).
inline void RunTasksUntilIdle(std::initializer_list<uint32_t> tasks, int rounds = 50) {
    for (int i = 0; i < rounds; ++i) {
        unsigned n = RunBusyBee();
        for (uint32_t id : tasks) n += RunTaskCalls(id);
        if (n == 0) return;
    }
}

}  // namespace bench
