// Shared by the fuzz targets that run firmware inside a kernel boot in
// virtual time, the body on a kernel thread of priority 10:
// - RunOnBoard: a driver on the board models, with the drivers' RAM as at
//   power-on, the heap, traps, timers, the task records (queues without
//   threads) and the serial bus set up;
// - RunBare: the protocol layers without the board's drivers: the heap,
//   traps, timers, the task records and the queues the target names.
#pragma once

#include <cstdint>
#include <cstdio>

#include <cyg/kernel/kapi.h>
#include "fuzz_support.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_wdog.h"
#include "tests/drivers/board_start.h"
#include "tests/system/os_spine_support.h"

namespace fuzz {

// Runs the call-messages queued for a task (there are no task threads).
// Each message is then freed as the task's loop frees it: a payload too
// large to travel inside the message goes back to the heap.
inline unsigned RunCalls(uint32_t task_id) {
    OS_Queue* q = OS_GetTaskQueue(task_id);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
        if (call->header.number != OS_MSG_CALL) {  // a plain message (e.g. a console reply): taken unread
            OS_FreeMessage(q, &call->header);
            continue;
        }
        auto* fn = reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function));
        fn(call->payload.get());
        OS_FreeMessage(q, &call->header);
        ++n;
    }
    return n;
}

inline void (*g_board_body)() = nullptr;

// Starts the body's thread (priority 10); its end ends the run.
inline void StartBodyThread(const char* name) {
    alignas(16) static uint8_t stack[65536];
    static cyg_thread thread;
    static cyg_handle_t handle;
    cyg_thread_create(
        10,
        [](cyg_addrword_t) {
            g_board_body();
            plat::RequestStop();
        },
        0, const_cast<char*>(name), stack, sizeof stack, &handle, &thread);
    cyg_thread_resume(handle);
}

// One boot with body; queues of the n tasks in `queues` are set up beside
// those of the "IO_HI", "PERS" and "CP" tasks. A run that does not
// end with the body's end is a finding (a fatal stop aborts before).
inline void RunOnBoard(void (*body)(), const uint32_t* queues = nullptr, size_t n = 0,
                       uint64_t ms = 3600 * 1000) {
    static const uint32_t* extra;
    static size_t extra_count;
    extra = queues;
    extra_count = n;
    boardstart::PowerOnBoard();
    g_board_body = body;
    const plat::RunEnd end = spine::Boot(
        [] {
            boardstart::StartDrivers(extra, extra_count);
            StartBodyThread("fuzz");
        },
        ms);
    if (end != plat::RunEnd::kStopped) {
        std::fprintf(stderr, "board run ended: %s\n", plat::RunEndName(end));
        Finding("the board run did not end normally");
    }
}

// What a bare run sets up beside the heap, the traps, the timer service and
// the task records.
struct BareRun {
    const uint32_t* queues = nullptr;  // the tasks whose queues are set up (they have no threads)
    size_t queue_count = 0;
    bool time_base = true;                      // the kernel tick's time base
    bool watchdog = false;                      // the hardware watchdog, kicked through the timers' waits
    void (*beside)(cyg_addrword_t) = nullptr;  // a thread of priority 12, below the body (a task's stand-in)
    const char* name = "fuzz";                  // the body thread's name
};

// One boot with body and the set-up of `run`, on the configuration
// database as the target left it. A run that does not end with the body's
// end is a finding (a fatal stop aborts before).
inline void RunBare(void (*body)(), const BareRun& run) {
    static BareRun current;
    current = run;
    g_board_body = body;
    spine::ClearCrash();
    const plat::RunEnd end = spine::Boot(
        [] {
            spine::BareStart();
            if (current.time_base) OS_TimeBaseInit();
            OS_InitTaskSystem();
            if (current.watchdog) OS_WatchdogInit();
            for (size_t i = 0; i < current.queue_count; ++i) boardstart::InitTaskQueue(current.queues[i]);
            if (current.beside != nullptr) {
                alignas(16) static uint8_t stack[65536];
                static cyg_thread thread;
                static cyg_handle_t handle;
                cyg_thread_create(12, current.beside, 0, const_cast<char*>("beside"), stack, sizeof stack, &handle,
                                  &thread);
                cyg_thread_resume(handle);
            }
            StartBodyThread(current.name);
        },
        3600 * 1000);
    if (end != plat::RunEnd::kStopped) {
        std::fprintf(stderr, "==fuzz== run end: %s\n", plat::RunEndName(end));
        Finding("the run ended otherwise than by its end");
    }
}

}  // namespace fuzz
