// Kernel threads that the system takes for one of its tasks. The tuning
// path of the MPT1327 stack accepts only the calls of its own task, so the
// tests that tune, key or complete a tune run those calls on such threads.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include <cyg/kernel/kapi.h>

#include "system/os_task.h"

namespace mpttest {

// Starts entry on a thread with the task's identity; slots 0..2 are three
// threads of a boot.
inline void StartTaskThread(void (*entry)(cyg_addrword_t), uint32_t task, int slot, cyg_priority_t priority) {
    alignas(16) static uint8_t stacks[3][65536];
    static cyg_thread threads[3];
    static cyg_handle_t handles[3];
    const auto data = reinterpret_cast<cyg_addrword_t>(OS_GetTaskRecord(task));
    cyg_thread_create(priority, entry, data, "as-task", stacks[slot], sizeof stacks[slot], &handles[slot],
                      &threads[slot]);
    OS_GetTaskControl(task)->task_id = task;  // the identity the task table gives
    cyg_thread_resume(handles[slot]);
}

// Runs body as the task on a thread of the priority (slot 0); the calling
// thread waits until it returns.
inline void RunAsTask(uint32_t task, std::function<void()> body, cyg_priority_t priority) {
    static std::function<void()> run;
    static cyg_sem_t done;
    run = std::move(body);
    cyg_semaphore_init(&done, 0);
    StartTaskThread(
        [](cyg_addrword_t) {
            run();
            cyg_semaphore_post(&done);
        },
        task, 0, priority);
    cyg_semaphore_wait(&done);
}

}  // namespace mpttest
