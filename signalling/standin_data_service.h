// Stand-in until the radio data service publishes its state: the value the
// receive-audio gate reads (0 unless a test sets it). Any task.
#pragma once

#include <cstdint>

extern "C" {
uint32_t SIG_GetDataServiceState(void);
void SIG_SetDataServiceStateForTest(uint32_t state);
}
