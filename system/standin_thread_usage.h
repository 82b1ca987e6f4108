// Stand-in until the system's thread-usage sampler exists: the sample the
// "UILOW task" runs on event 0x7808, counted (it does not re-arm itself).
#pragma once

#include <cstdint>

extern "C" {
void OS_SampleThreadUsage(void);
uint32_t OS_ThreadUsageSamplesForTest(void);
void OS_ThreadUsageResetForTest(void);
}
