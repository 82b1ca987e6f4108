// Shared by tests, benchmarks and fuzz targets whose tasks have no threads:
// what was queued for a task is taken and marked done without being run,
// as if the task had handled it. No test framework here: benchmarks and
// fuzz targets include it too.
#pragma once

#include <cstdint>

#include "system/os_msg.h"
#include "system/os_task.h"

namespace spine {

// Empties the task's queue; returns how many of the messages were
// call-messages.
inline unsigned DropQueued(uint32_t task) {
    OS_Queue* q = OS_GetTaskQueue(task);
    unsigned calls = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == OS_MSG_CALL) {
            ++calls;
            OS_MsgDone(q, reinterpret_cast<OS_CallMessage*>(msg)->function);
        } else {
            OS_MsgDone(q, msg->number);
        }
    }
    return calls;
}

}  // namespace spine
