// The thread-usage sampler.
#include "system/os_threadusage.h"

#include <cyg/kernel/kapi.h>

#include "system/os_task.h"
#include "system/os_timer.h"

namespace {

// Turns one walk over the kernel's threads into a snapshot and keeps itself going through a timer
// that each sample restarts.
OS_ThreadUsage g_usage;
OS_Timer* g_timer;

}  // namespace

extern "C" {

void OS_SampleThreadUsage(void) {
    cyg_handle_t thread = 0;
    cyg_uint16 id = 0;
    uint32_t threads = 0, ready = 0;
    while (cyg_thread_get_next(&thread, &id)) {
        cyg_thread_info info{};
        // A thread that ended between the two calls can yield no information and is left out of
        // both counts.
        if (!cyg_thread_get_info(thread, id, &info)) continue;
        ++threads;
        if (info.state == CYG_THREAD_STATE_RUNNING) ++ready;
    }
    g_usage.threads = threads;
    g_usage.ready = ready;
    ++g_usage.samples;
    // Made on the first sample after a reset, then reused.
    if (g_timer == nullptr) g_timer = OS_TimerCreateEventForTask(OS_THREAD_USAGE_EVENT, OS_TASK_UILOW);
    OS_TimerStart(g_timer, OS_THREAD_USAGE_PERIOD_MS);
}

void OS_GetThreadUsage(OS_ThreadUsage* out) { *out = g_usage; }

void OS_ThreadUsageResetState(void) {
    g_usage = OS_ThreadUsage{};
    g_timer = nullptr;
}

}  // extern "C"
