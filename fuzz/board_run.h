// Shared by the fuzz targets that run a driver on the board models: one boot
// of the kernel in virtual time with the drivers' RAM as at power-on, the
// heap, traps, timers, the task records (queues without threads) and the
// serial bus set up; the body runs on a kernel thread of priority 10.
#pragma once

#include <cstdint>
#include <cstdio>

#include <cyg/kernel/kapi.h>
#include "fuzz_support.h"
#include "system/os_msg.h"
#include "system/os_task.h"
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
            alignas(16) static uint8_t stack[65536];
            static cyg_thread thread;
            static cyg_handle_t handle;
            cyg_thread_create(
                10,
                [](cyg_addrword_t) {
                    g_board_body();
                    plat::RequestStop();
                },
                0, "fuzz", stack, sizeof stack, &handle, &thread);
            cyg_thread_resume(handle);
        },
        ms);
    if (end != plat::RunEnd::kStopped) {
        std::fprintf(stderr, "board run ended: %s\n", plat::RunEndName(end));
        Finding("the board run did not end normally");
    }
}

}  // namespace fuzz
