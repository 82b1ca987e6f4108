// Helpers for the tests around the paced signalling sender: the owner
// task's queue drained as its handler would (timer events to the sender,
// call-messages run), once per tick of virtual time.
#pragma once

#include <cstdint>

#include <cyg/kernel/kapi.h>
#include <gtest/gtest.h>

#include "radio_hw/signal_sender.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"

namespace sigtest {

inline void Drain(uint32_t task = OS_TASK_CP) {
    OS_Queue* q = OS_GetTaskQueue(task);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        const uint16_t number = msg->number;
        if (number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            auto* fn = reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function));
            fn(call->payload.get());
            OS_MsgDone(q, call->function);
            continue;
        }
        EXPECT_TRUE(IOTXRX_SignalOnEvent(number)) << std::hex << number;
        OS_MsgDone(q, number);
    }
}

// Lets ms of virtual time pass, one tick at a time, draining the task.
inline void Pass(uint32_t ms, uint32_t task = OS_TASK_CP) {
    for (uint32_t t = 0; t < ms; t += OS_TICK_MS) {
        cyg_thread_delay(1);
        Drain(task);
    }
}

}  // namespace sigtest
