// The stack monitor.
#include "system/os_stackmon.h"

#include <cstring>

#include <cyg/kernel/kapi.h>

#include "system/os_heap.h"
#include "system/os_timer.h"

namespace {

OS_StackMonitorEntry* g_table;
uint32_t g_count;
uint32_t g_index;
cyg_handle_t g_thread;  // thread iterator state
cyg_uint16 g_thread_id;
OS_Timer* g_timer;

void RestartIteration() {
    g_thread = 0;
    g_thread_id = 0;
    g_index = 0;
}

// A name pointer as a 32-bit field; names the kernel keeps outside the
// firmware's memory are left out.
const char* NameField(const char* name) {
    return reinterpret_cast<uintptr_t>(name) <= 0xFFFFFFFFu ? name : nullptr;
}

}  // namespace

extern "C" {

void OS_StackMonitorResetState(void) {
    g_table = nullptr;
    g_count = 0;
    g_timer = nullptr;
    RestartIteration();
}

void OS_StackMonitorStart(uint32_t n, uint16_t event_number, uint32_t task_id) {
    g_table = static_cast<OS_StackMonitorEntry*>(OS_Calloc(n, sizeof(OS_StackMonitorEntry)));
    g_count = n;
    RestartIteration();
    if (g_timer == nullptr) {
        g_timer = OS_TimerCreateEventForTask(event_number, task_id);
    }
    OS_TimerStart(g_timer, OS_STACKMON_FIRST_MS);
}

void OS_StackMonitorSample(void) {
    if (!cyg_thread_get_next(&g_thread, &g_thread_id) ||
        g_thread_id > OS_STACKMON_LAST_THREAD_ID) {
        RestartIteration();
        OS_TimerStart(g_timer, OS_STACKMON_PERIOD_MS);
        return;
    }
    cyg_thread_info info{};
    if (cyg_thread_get_info(g_thread, g_thread_id, &info) && g_index < g_count) {
        // The kernel's figure is the same scan of the same stack.
        const uint32_t used = info.stack_used;
        OS_StackMonitorEntry& e = g_table[g_index];
        if (used > e.used) {
            e.used = used;
            e.size = info.stack_size;
            e.thread_id = info.id;
            e.name = NameField(info.name);
        }
    }
    ++g_index;
    OS_TimerStart(g_timer, OS_STACKMON_PERIOD_MS);
}

void OS_StackMonitorClear(void) {
    if (g_table != nullptr) {
        std::memset(static_cast<void*>(g_table), 0, g_count * sizeof(OS_StackMonitorEntry));
    }
}

void OS_StackMonitorGet(const OS_StackMonitorEntry** table, uint32_t* n) {
    *table = g_table;
    *n = g_count;
}

// The scan reads another thread's stack, whose unused part may lie under a
// live frame's sanitizer red zones: it reads the words plainly.
__attribute__((no_sanitize_address)) uint32_t OS_StackUsedBytes(const void* base, uint32_t size) {
    if (base == nullptr) {
        return 0;
    }
    // The untouched part is zero: skip it 64 bytes at a time, then find the
    // first non-zero word in the block that ends it.
    const auto* bytes = static_cast<const uint8_t*>(base);
    uint32_t off = 0;
    while (off + 64 <= size) {
        uint64_t w[8];
        std::memcpy(w, bytes + off, sizeof w);
        if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) != 0) break;
        off += 64;
    }
    while (off + 4 <= size) {
        uint32_t w;
        std::memcpy(&w, bytes + off, sizeof w);
        if (w != 0) break;
        off += 4;
    }
    return size - off;
}

}  // extern "C"
