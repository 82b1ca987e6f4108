// Helpers for the board-driver tests: one boot of the kernel in virtual time
// on the board models, with the drivers' RAM as at start, running the test
// body on a kernel thread and reporting a fatal stop.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

#include <cyg/kernel/kapi.h>
#include <gtest/gtest.h>

#include "platform/board/board_devices.h"
#include "system/os_msg.h"
#include "system/os_spine_support.h"
#include "system/os_task.h"
#include "tests/drivers/board_start.h"

namespace drvtest {

inline plat::BoardDevices& Board() { return plat::Board(); }

struct Result {
    plat::RunEnd end;
    bool fatal;
    uint32_t code;
    uint32_t info;
};

// Runs the call-messages queued for a task (the tests have no task threads);
// other messages queued among them (a handler's requests to its own task)
// are taken and dropped. Returns how many calls ran.
inline unsigned RunCalls(uint32_t task_id) {
    OS_Queue* q = OS_GetTaskQueue(task_id);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number != OS_MSG_CALL) {
            OS_MsgDone(q, msg->number);
            continue;
        }
        auto* call = reinterpret_cast<OS_CallMessage*>(msg);
        auto* fn = reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function));
        fn(call->payload.get());
        OS_MsgDone(q, call->function);
        ++n;
    }
    return n;
}

// Takes every message queued for a task (the tests have no task threads):
// call-messages are run, any other is passed to `other`; each is then done.
// Returns how many were taken.
template <typename Other>
inline unsigned TakeMessages(uint32_t task_id, Other&& other) {
    OS_Queue* q = OS_GetTaskQueue(task_id);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        const uint16_t number = msg->number;
        if (number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            auto* fn = reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function));
            fn(call->payload.get());
            OS_FreeMessage(q, msg);  // a payload on the heap too
        } else {
            other(msg);
            OS_MsgDone(q, number);
        }
        ++n;
    }
    return n;
}

inline std::function<void()>& Body() {
    static std::function<void()> body;
    return body;
}

inline void StartThread(void (*entry)(cyg_addrword_t), int slot, cyg_priority_t priority) {
    alignas(16) static uint8_t stacks[2][65536];
    static cyg_thread threads[2];
    static cyg_handle_t handles[2];
    cyg_thread_create(priority, entry, 0, slot == 0 ? "test" : "test2", stacks[slot], sizeof stacks[slot],
                      &handles[slot], &threads[slot]);
    cyg_thread_resume(handles[slot]);
}

// A boot with the heap, traps, timers, the task records (queues without
// threads), the supply and the serial bus set up; body runs on a kernel
// thread of priority 10. Every model and driver starts from power-on.
// A run that ends otherwise than by the body's return or a fatal stop is a
// failure unless it ends as `expected` says.
inline Result OnBoard(std::function<void()> body, uint64_t ms = 3600 * 1000,
                      plat::RunEnd expected = plat::RunEnd::kStopped) {
    boardstart::PowerOnBoard();
    Body() = std::move(body);
    const plat::RunEnd end = spine::Boot(
        [] {
            boardstart::StartDrivers();  // the tests run the tasks' calls with RunCalls
            StartThread(
                [](cyg_addrword_t) {
                    Body()();
                    plat::RequestStop();
                },
                0, 10);
        },
        ms);
    const SYSERR_CrashRecord& r = spine::Crash();
    const bool fatal = end == plat::RunEnd::kResetEntry && r.count == 1;
    if (!fatal && end != plat::RunEnd::kStopped && end != expected) {
        ADD_FAILURE() << "the boot ended: " << plat::RunEndName(end);
    }
    return Result{end, fatal, fatal ? r.code : 0, fatal ? r.info : 0};
}

inline bool Reported(uint32_t code) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

// How many of the recent error reports have this number and first value.
inline unsigned ReportsOf(uint32_t code, uint32_t aux1) {
    unsigned n = 0;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        const SYSERR_EarlyReport* r = SYSERR_RecentAt(i);
        if (r->code == code && r->aux1 == aux1) ++n;
    }
    return n;
}

inline SICCTM_Request IntsRequest(std::initializer_list<int32_t> values) {
    SICCTM_Request r;
    std::memset(&r, 0, sizeof r);
    sidata_Init(&r.params, sidata_FLAVOUR_INT_32S);
    for (int32_t v : values) sidata_AddInt32s(&r.params, v);
    return r;
}

inline SICCTM_Request LineRequest(const char* text) {
    SICCTM_Request r;
    std::memset(&r, 0, sizeof r);
    sidata_SetCommandLine(&r.params, text);
    return r;
}

}  // namespace drvtest
