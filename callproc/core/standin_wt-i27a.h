// Stand-in until the channel activation lands: its record cache.
#pragma once

#include <cstdint>

extern "C" {
void CP_ClearRecordCache(void);
uint32_t CP_StandinRecordCacheClears(void);  // how many clears (tests)
}
