// Serving the "PERS task"'s queue from a test on the board: the head link's
// events and the MMI engine's key path run there.
#pragma once

#include <cstdint>

#include <cyg/kernel/kapi.h>

#include "pers/pers_task.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace drvtest {

// The router of a radio that runs conventional: a test that has not chosen
// an application state routes as state 1 (the start-up state would hold
// every message until the board reports ready).
inline void RoutePers(OS_Message* msg) {
    if (PERS_GetAppState() == PERS_APP_STARTUP) PERS_SetAppStateForTest(PERS_APP_CONVENTIONAL);
    PERS_RouteMessage(msg);
}

// Runs what the "PERS task" has queued: call-messages and the router's messages.
inline void PumpPers() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
            OS_MsgDone(q, call->function);
        } else {
            RoutePers(msg);
            OS_MsgDone(q, msg->number);
        }
    }
}

// Virtual time passes in 10 ms steps with the "PERS task" served after each.
inline void RunFor(unsigned ms) {
    for (unsigned t = 0; t < ms; t += 10) {
        cyg_thread_delay(1);
        PumpPers();
    }
}

}  // namespace drvtest
