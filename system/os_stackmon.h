// The stack monitor: samples the stack use of every kernel thread, one
// thread per second, into a table that the test commands read.
//
// It scans the stack each thread really runs on (zero-filled when the
// thread starts) from its base up to the first non-zero word. The figures
// are 32 bits wide, enough for the host's thread stacks.
// Samples run in the task OS_StackMonitorStart names (its timer posts there);
// nothing is locked, so start, clear and reads belong in that task too.
#pragma once

#include <cstdint>

#include "system/os_ptr32.h"

struct OS_StackMonitorEntry {
    uint32_t used;               // highest stack use seen, in bytes
    uint32_t size;               // the stack's size in bytes
    uint16_t thread_id;          // kernel thread id
    OS_Ptr32<const char> name;   // the thread's name (null when unknown)
};
static_assert(sizeof(OS_StackMonitorEntry) == 16);

inline constexpr uint32_t OS_STACKMON_FIRST_MS = 8000;
inline constexpr uint32_t OS_STACKMON_PERIOD_MS = 1000;
inline constexpr uint16_t OS_STACKMON_LAST_THREAD_ID = 22;

extern "C" {
// Allocates the zeroed n-entry table and (once) an event timer posting
// event_number to task_id, started for 8 s; the task calls
// OS_StackMonitorSample on that event.
void OS_StackMonitorStart(uint32_t n, uint16_t event_number, uint32_t task_id);
// One sampling step (the next thread); restarts the timer for 1 s.
void OS_StackMonitorSample(void);
void OS_StackMonitorClear(void);
void OS_StackMonitorGet(const OS_StackMonitorEntry** table, uint32_t* n);
// Bytes from the first non-zero word (counting up from base) to the top.
uint32_t OS_StackUsedBytes(const void* base, uint32_t size);
// A fresh start: no table, no timer.
void OS_StackMonitorResetState(void);
}
