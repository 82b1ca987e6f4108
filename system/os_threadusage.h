// The thread-usage sampler: each sample walks the kernel's threads, counts
// them and those ready to run, and re-arms a 1000 ms timer that posts event
// 0x7808 to the "UILOW task", whose handler takes the next sample. Nothing
// posts the first event: the sampler runs once something does.
// Samples, reads and the reset run in the "UILOW task".
#pragma once

#include <cstdint>

inline constexpr uint16_t OS_THREAD_USAGE_EVENT = 0x7808;
inline constexpr uint32_t OS_THREAD_USAGE_PERIOD_MS = 1000;

struct OS_ThreadUsage {
    uint32_t samples;  // samples taken
    uint32_t threads;  // threads seen by the last sample
    uint32_t ready;    // of those, running or ready to run
};

extern "C" {
void OS_SampleThreadUsage(void);
void OS_GetThreadUsage(OS_ThreadUsage* out);
// A fresh start: no samples, no timer.
void OS_ThreadUsageResetState(void);
}
