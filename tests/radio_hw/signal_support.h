// Helpers for the tests around the paced signalling sender: the owner
// task's queue drained as its handler would (timer events to the sender,
// call-messages run), once per tick of virtual time.
#pragma once

#include <cstdint>

#include <cyg/kernel/kapi.h>
#include <gtest/gtest.h>

#include "drivers/driver_support.h"
#include "radio_hw/signal_sender.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"

namespace sigtest {

inline void Drain(uint32_t task = OS_TASK_CP) {
    drvtest::TakeMessages(task, [](const OS_Message* msg) {
        EXPECT_TRUE(IOTXRX_SignalOnEvent(msg->number)) << std::hex << msg->number;
    });
}

// Lets ms of virtual time pass, one tick at a time, draining the task.
inline void Pass(uint32_t ms, uint32_t task = OS_TASK_CP) {
    for (uint32_t t = 0; t < ms; t += OS_TICK_MS) {
        cyg_thread_delay(1);
        Drain(task);
    }
}

}  // namespace sigtest
