// Stand-in until the system's thread-usage sampler exists: counts samples.
#include "system/standin_thread_usage.h"

namespace {
uint32_t g_samples = 0;
}  // namespace

extern "C" {
void OS_SampleThreadUsage(void) { ++g_samples; }
uint32_t OS_ThreadUsageSamplesForTest(void) { return g_samples; }
void OS_ThreadUsageResetForTest(void) { g_samples = 0; }
}
